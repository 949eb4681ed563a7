// Shared by the fuzz targets: door code on a powered-on simulated PC, one machine per
// process reset to its power-on state for each input, files in a scratch directory that
// lives as long as the fuzzing process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "sim_machine.h"

namespace skribfuzz {

// The process's one machine, reset (as a new SimMachine would be) for this input;
// `setUp` sets the host's answers before the power-on (see SimMachine::Reset).
skribtest::SimMachine& FreshMachine(const std::function<void(host::SimHost&)>& setUp = nullptr);

// The process's scratch directory (created on first use, removed at exit); the working
// directory is moved there, so door code finds its files by relative DOS names. (So a
// target is given its corpus directories as absolute paths; run_fuzz.sh does.)
const std::string& WorkDir();
void WriteFile(const std::string& name, std::string_view bytes);
// The same for a file the door only reads: written only when its bytes differ from what
// the last call for the name wrote (a mutation often changes one file of two, a fixture
// none).
void WriteReadOnlyFile(const std::string& name, std::string_view bytes);
void RemoveFile(const std::string& name);
std::string ReadFile(const std::string& name);
bool FileThere(const std::string& name);

// A machine whose DOS root is the scratch directory too, so that no fuzzed path reaches
// outside it.
void ConfineToWorkDir();

// A crash the engine reports, with a reason on stderr.
[[noreturn]] void Fail(const char* what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The input split in two at a position its first byte chooses (seeds carry that byte).
struct TwoParts {
  std::string_view first, second;
};
TwoParts SplitInput(const uint8_t* data, size_t size);

// The 320 bytes of screen rows 24 and 25.
std::string StatusRows();

// A DoorConfig naming a BBS type; drop files are looked for in the working directory.
void WriteDoorConfig(std::string_view bbsType);

// The five-line DoorConfig of a remote call with the drop file in the DOS root.
void WriteDoorConfigFor(std::string_view bbsType);

// True when rows 24 and 25 are blanks in attribute 7, as the exit handler leaves them.
bool StatusRowsWiped();
// After a run-time error: row 24 holds its one-line report, row 25 is blank.
bool StatusRowsHoldRunErrorReport(int code);

// Every cell of rows 24 and 25 in the status bar's attribute 70h.
bool StatusRowsInBarColour();

// Parameters, DoorConfig and the typed name for a local logon, so that DoorStartUp run
// inside m.Run starts the door as a sysop at the keyboard would.
void PrepareLocalLogon(skribtest::SimMachine& m, std::string_view name = "Fuzz Caller");

// Door start-up of a remote call reading the given drop files (name, bytes) for
// `bbsType`: whatever the files hold, start-up ends with exit code 0 (a fatal report or
// the normal end) and the exit handler leaves the status rows blank.
struct DropFile {
  const char* name;
  std::string_view bytes;
};
void FuzzDropFiles(std::string_view bbsType, std::initializer_list<DropFile> files);

}  // namespace skribfuzz
