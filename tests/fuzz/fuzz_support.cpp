#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "door/state/door_state.h"
#include "door/state/startup.h"
#include "pc/dos.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace skribfuzz {

namespace {

std::string MakeWorkDir() {
  // Memory-backed when there is one: the board flushes every save to the disk.
  std::error_code ec;
  const std::filesystem::path base =
      std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? "/dev/shm"
                                                                                      : std::filesystem::temp_directory_path();
  std::string pattern = (base / "skribfuzz.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) Fail("mkdtemp");
  if (::chdir(pattern.c_str()) != 0) Fail("chdir");
  static std::string removeAtExit;
  removeAtExit = pattern;
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(removeAtExit, ec);
  });
  return pattern;
}

// What WriteReadOnlyFile wrote; any other write or removal of the name forgets it.
std::map<std::string, std::string>& ReadOnlyFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

}  // namespace

skribtest::SimMachine& FreshMachine(const std::function<void(host::SimHost&)>& setUp) {
  // Made once and never destroyed: targets may still run at exit.
  static skribtest::SimMachine* machine = new skribtest::SimMachine;
  machine->Reset(setUp);
  return *machine;
}

const std::string& WorkDir() {
  static const std::string dir = MakeWorkDir();
  return dir;
}

void WriteFile(const std::string& name, std::string_view bytes) {
  ReadOnlyFiles().erase(name);
  std::ofstream out(std::filesystem::path(WorkDir()) / name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("cannot write a fixture file");
}

void WriteReadOnlyFile(const std::string& name, std::string_view bytes) {
  auto& written = ReadOnlyFiles();
  const auto it = written.find(name);
  if (it != written.end() && it->second == bytes) return;
  WriteFile(name, bytes);
  written[name] = std::string(bytes);
}

void RemoveFile(const std::string& name) {
  ReadOnlyFiles().erase(name);
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(WorkDir()) / name, ec);
}

std::string ReadFile(const std::string& name) {
  std::ifstream in(std::filesystem::path(WorkDir()) / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool FileThere(const std::string& name) { return std::filesystem::exists(std::filesystem::path(WorkDir()) / name); }

void ConfineToWorkDir() { pc::dos::SetRootDirectory(WorkDir()); }

void WriteDoorConfigFor(std::string_view bbsType) {
  std::string config(bbsType);
  config += "\r\n\\\r\nline three\r\nline four\r\n0\r\n";
  WriteReadOnlyFile("door.cfg", config);
}

bool StatusRowsWiped() {
  const std::string rows = StatusRows();
  for (size_t i = 0; i < rows.size(); i += 2)
    if (rows[i] != ' ' || rows[i + 1] != 7) return false;
  return true;
}

bool StatusRowsHoldRunErrorReport(int code) {
  const std::string rows = StatusRows();
  const std::string report = "Runtime error " + std::to_string(code);
  for (size_t i = 0; i < report.size(); ++i)
    if (rows[i * 2] != report[i]) return false;
  for (size_t i = 160; i < rows.size(); i += 2)
    if (rows[i] != ' ') return false;
  return true;
}

bool StatusRowsInBarColour() {
  // Read in place: a whole visit asks once a simulated second.
  const uint8_t* rows = pc::MemoryBase() + pc::Linear(pc::TextSegment(), 23 * 160);
  for (size_t i = 1; i < 2 * 160; i += 2)
    if (rows[i] != 0x70) return false;
  return true;
}

void Fail(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

TwoParts SplitInput(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte picks the split in steps of 4 bytes: room for a whole 128-byte record.
  const size_t at = std::min<size_t>(static_cast<size_t>(data[0]) * 4, rest.size());
  return {rest.substr(0, at), rest.substr(at)};
}

std::string StatusRows() {
  const uint8_t* screen = pc::MemoryBase() + pc::Linear(pc::TextSegment(), 0);
  return std::string(reinterpret_cast<const char*>(screen) + 23 * 160, 2 * 160);
}

void WriteDoorConfig(std::string_view bbsType) {
  std::string config(bbsType);
  config += "\r\n.\r\nline three\r\nline four\r\n0\r\n";
  WriteReadOnlyFile("door.cfg", config);
}

void PrepareLocalLogon(skribtest::SimMachine& m, std::string_view name) {
  (void)WorkDir();
  WriteDoorConfig("GAP");
  m.SetParams({"door.cfg", "/L"});
  std::string keys(name);
  keys += '\r';
  m.sim.TypeKeys(keys);
}

void FuzzDropFiles(std::string_view bbsType, std::initializer_list<DropFile> files) {
  skribtest::SimMachine& m = FreshMachine();
  ConfineToWorkDir();
  WriteDoorConfigFor(bbsType);
  for (const DropFile& f : files) WriteReadOnlyFile(f.name, f.bytes);
  m.SetParams({"door.cfg"});
  const int code = m.Run([&] {
    DoorStartUp();
    const std::string& path = DoorState.DropFilePath.str();
    Check(!path.empty() && path.back() == '\\', "DropFilePath without its trailing backslash");
    const std::string& name = DoorState.UserName.str();
    Check(name.compare(0, DoorState.UserFirstName.str().size(), DoorState.UserFirstName.str()) == 0,
          "UserFirstName is no prefix of UserName");
    Check(StatusRowsInBarColour(), "status bar not drawn in 70h after start-up");
  });
  Check(code == 0, "start-up on a drop file ended with a non-zero exit code");
  Check(StatusRowsWiped(), "status rows not wiped at the end");
}

}  // namespace skribfuzz

// The first input a target runs moves the working directory into the scratch directory, and
// libFuzzer reads its seed files and writes new corpus units and crash inputs after that: a
// relative corpus directory or artifact prefix would then name a place inside the scratch
// directory, so the seeds went unread ("no interesting inputs") and new units and crashes
// were removed with it at exit. Every path the engine is given is made absolute here, before
// it parses them.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static const char* const kPathFlags[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                           "-merge_control_file=", "-features_dir=", "-mutation_graph_file="};
  auto absolute = [](std::string_view path) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
    return ec ? std::string(path) : p.string();
  };
  // Kept for the process's life: argv points at them.
  auto keep = [](const std::string& text) { return ::strdup(text.c_str()); };
  for (int i = 1; i < *argc; ++i) {
    const std::string_view arg((*argv)[i]);
    if (arg.empty()) continue;
    if (arg[0] != '-') {
      if (arg[0] != '/') (*argv)[i] = keep(absolute(arg));
      continue;
    }
    for (const char* flag : kPathFlags) {
      const std::string_view f(flag);
      if (arg.substr(0, f.size()) != f || arg.size() == f.size() || arg[f.size()] == '/') continue;
      (*argv)[i] = keep(std::string(f) + absolute(arg.substr(f.size())));
    }
  }
  return 0;
}
