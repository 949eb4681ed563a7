/*
 * Puts the modelled PC into a known state, runs door code on it and reads the screen back from its
 * text memory. Much of that state lies outside SimMachine, in the pc::dos and door library
 * functions called here, so Reset has to restore each part and two machines cannot be used side by
 * side. ScratchDir changes the working directory of the whole process while it lives.
 */
#include "sim_machine.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "door/platform/console.h"
#include "door/state/reset.h"
#include "pc/bios.h"
#include "pc/dos.h"
#include "pc/dos_files.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace skribtest {

SimMachine::SimMachine() { Reset(); }

void SimMachine::Reset(const std::function<void(host::SimHost&)>& setUp) {
  sim = host::SimHost{};
  if (setUp) setUp(sim);
  pc::dos::SetRootDirectory("/");
  // An injector set by an earlier test would otherwise outlive it; the destructor clears it for
  // the same reason.
  pc::dos::SetFaultInjector(nullptr);
  pc::PowerOn(sim);
  ConsoleInit();
  ResetDoorLibrary();
  pc::dos::SetCommandLine({"SKRIB.EXE"});
  pc::dos::SetEnvironment({});
}

SimMachine::~SimMachine() { pc::dos::SetFaultInjector(nullptr); }

void SimMachine::SetParams(const std::vector<std::string>& params) {
  std::vector<std::string> all{"SKRIB.EXE"};
  all.insert(all.end(), params.begin(), params.end());
  pc::dos::SetCommandLine(all);
}

// A body that returns is ended with Halt(0) inside the try, so both ways out arrive as
// ProgramEnded. Other exceptions pass through to the test.
int SimMachine::Run(const std::function<void()>& body) {
  try {
    body();
    pc::dos::Halt(0);
  } catch (const pc::dos::ProgramEnded& ended) {
    return ended.code;
  }
}

// A row takes 160 bytes, a character and an attribute for each column. Column 3 of row 2 is at 160
// + 4 = 164, its attribute at 165.
uint8_t SimMachine::Char(int column, int row) const {
  return pc::MemoryBase()[pc::Linear(pc::TextSegment(), 0) + (row - 1) * 160 + (column - 1) * 2];
}

uint8_t SimMachine::Attr(int column, int row) const {
  return pc::MemoryBase()[pc::Linear(pc::TextSegment(), 0) + (row - 1) * 160 + (column - 1) * 2 + 1];
}

std::string SimMachine::Row(int row) const {
  std::string text;
  for (int c = 1; c <= 80; ++c) text.push_back(static_cast<char>(Char(c, row)));
  return text;
}

std::string SimMachine::RowText(int row) const {
  std::string text = Row(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

ScratchDir::ScratchDir() {
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd)) previous_ = cwd;
  std::string pattern = (std::filesystem::temp_directory_path() / "skribtest.XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  if (::chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

ScratchDir::~ScratchDir() {
  // Leaves the directory before it is removed. previous_ is empty if getcwd failed.
  if (!previous_.empty()) (void)::chdir(previous_.c_str());
  std::error_code ec;
  // A test may have taken away its own write permission on the directory, which would stop the
  // removal.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

void ScratchDir::Write(const std::string& name, const std::string& bytes) const {
  const std::filesystem::path p = std::filesystem::path(path_) / name;
  // Allows names with subdirectories, such as "a/b.txt".
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

std::string ScratchDir::Read(const std::string& name) const {
  std::ifstream in(std::filesystem::path(path_) / name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool ScratchDir::Exists(const std::string& name) const {
  return std::filesystem::exists(std::filesystem::path(path_) / name);
}

}  // namespace skribtest
