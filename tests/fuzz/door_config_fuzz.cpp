// The DoorConfig file named on the command line, read by door start-up. Every drop file
// it may name is there and well formed, so a good type and path lead on into a reader.
#include "fuzz_support.h"

#include "door/state/startup.h"

namespace {

void WriteGoodDropFiles() {
  using skribfuzz::WriteFile;
  WriteFile("DOOR.SYS", "COM1:\r\n2400\r\n8\r\n1\r\n19200\r\nY\r\nY\r\nY\r\nY\r\nJOHN SMITH\r\nTOWN\r\n"
                        "555\r\n555\r\nPW\r\n50\r\n1\r\n01/01/90\r\n3600\r\n60\r\nGR\r\n23\r\nY\r\n");
  WriteFile("DORINFO1.DEF", "BBS\r\nSYS\r\nOP\r\nCOM1\r\n2400 BAUD,N,8,1\r\n0\r\nJOHN\r\nSMITH\r\nTOWN\r\n1\r\n50\r\n60\r\n");
  WriteFile("CHAIN.TXT", "1\r\nalias\r\nJOHN SMITH\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n50\r\n\r\n\r\n1\r\n\r\n3600\r\n\r\n\r\n\r\n2400\r\n1\r\n");
  WriteFile("TRIBBS.SYS", "1\r\nJOHN SMITH\r\n\r\n50\r\n\r\nY\r\n60\r\n\r\n\r\n\r\n1\r\n1\r\n2400\r\n\r\n\r\nY\r\n\r\n\r\nalias\r\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (WriteGoodDropFiles(), true);
  (void)ready;
  skribtest::SimMachine& m = skribfuzz::FreshMachine();
  skribfuzz::ConfineToWorkDir();
  skribfuzz::WriteReadOnlyFile("door.cfg", {reinterpret_cast<const char*>(data), size});
  m.SetParams({"door.cfg"});
  const int code = m.Run([] { DoorStartUp(); });
  skribfuzz::Check(code == 0, "start-up on a DoorConfig ended with a non-zero exit code");
  skribfuzz::Check(skribfuzz::StatusRowsWiped(), "status rows not wiped at the end");
  return 0;
}
