/*
 * Sets up a fresh scratch copy of the sample board for one test: four files copied from
 * examples/board, a fixed door.cfg and a DOOR.SYS built for the given rate.
 */
#include "board_dir.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace linetest {
namespace {

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string DoorSys(const std::string& rate) {
  // The index is the line number in DOOR.SYS, so slot 0 goes unused; unset slots still go out as
  // bare CRLFs, keeping later fields in place.
  std::string lines[39];
  lines[1] = "COM1:";
  lines[2] = rate;
  lines[4] = "1";
  lines[10] = "Ann Example";
  lines[11] = "Springfield";
  lines[15] = "10";
  lines[19] = "60";
  lines[20] = "GR";
  lines[38] = "N";
  std::string bytes;
  for (int i = 1; i <= 38; ++i) bytes += lines[i] + "\r\n";
  return bytes;
}

}  // namespace

BoardDir::BoardDir(const std::string& rate) {
  const std::filesystem::path board = std::filesystem::path(SKRIB_SOURCE_DIR) / "examples" / "board";
  for (const char* name : {"skribset.cfg", "title.ans", "title.asc", "Skrib.dat"}) dir.Write(name, ReadFile(board / name));
  dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n0\r\n");
  dir.Write("DOOR.SYS", DoorSys(rate));
  entriesBefore = dir.Read("Skrib.dat");
}

}  // namespace linetest
