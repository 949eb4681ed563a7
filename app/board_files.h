// The board's files: the data file "Skrib.dat" and the settings file "skribset.cfg".
// Shared by the door and the sysop tool; every operation answers 0 or a DOS error number
// and leaves ending the program to its caller.
//
// The data file is text with CR LF line ends, oldest entry first, two lines an entry (its
// Text, then its Name), no header. Reading follows the door's text rules: a line ends at
// CR (an LF right after it belongs to the line end, a lone LF is text), Ctrl-Z ends the
// file, a line is taken up to 80 characters, and a file of an odd number of lines ends in
// an entry with an empty Name.
//
// Nodes that share a board (one directory) agree through BoardLock (board_lock.h):
// reading holds it shared, every change exclusive. A change writes the whole new board
// to "skrib.new" beside the old one, flushes it and renames it over "Skrib.dat", so a
// crash at any moment leaves the old board or the new one, never a torn one. A data file
// that is a symbolic link is changed at its target (the lock and the new file are beside
// the target; the link stays); one without write permission bits is read-only (5).
// A change that waited the lock's whole bound in vain answers kLockViolation and changes
// nothing; reading then reads the board without the lock.
//
// `boardDir` is the DOS path of the board's directory; empty means the current one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/state/bounded_text.h"

inline constexpr char kBoardDataFile[] = "Skrib.dat";
inline constexpr char kBoardNewFile[] = "skrib.new";
inline constexpr char kBoardSettingsFile[] = "skribset.cfg";
inline constexpr int kKeptEntries = 7;
inline constexpr size_t kEntryLineRead = 80;   // a line is read back up to this length
inline constexpr size_t kEntryLineWrite = 79;  // and written with at most this many

struct SkribEntry {
  BoundedText<kEntryLineRead> Text;
  BoundedText<kEntryLineRead> Name;
};

struct SkribSettingsRecord {
  int16_t TextColour = 9;    // light blue: entry text and the caller's typing
  int16_t NameColour = 11;   // light cyan
  int16_t RuleColour = 13;   // light magenta
  int16_t MinSecurity = 0;   // lowest SecurityLevel that may add
  BoundedText<12> AnsiTitleFile = "title.ans";
  BoundedText<12> PlainTitleFile = "title.asc";
  // Line 7, "1": "|00" to "|23" in an entry's text colour it when the board is shown.
  bool ColourCodes = false;
};

// Six lines: four numbers (low 16 bits kept), two file names cut to 12 characters; then
// a seventh that turns the colour codes on when it holds "1" (a file of six lines, as
// every older one is, leaves them off). Bare LF line ends are allowed. A missing file gives the defaults and 0; a number that is no
// number gives 106.
int ReadSettings(SkribSettingsRecord& settings, std::string_view boardDir = {});

// Every entry in file order, under the shared lock. A missing data file is an empty board
// (0, and `exists` false).
int ReadBoard(std::vector<SkribEntry>& entries, bool* exists = nullptr, std::string_view boardDir = {});

// Save one entry, under the exclusive lock: the entry goes last, its two lines written
// without bytes below 32 and 127 and cut to 79 characters. `countBefore` is the number of
// entries the board held, counted under the same lock; when it was exactly seven the
// oldest entry goes, so the newest seven stay (a board made longer by hand is not cut).
// Anything after a Ctrl-Z is dropped, an unfinished last line or entry is completed
// first, and every other byte of the board stays as it was.
int AppendEntry(const SkribEntry& entry, int& countBefore, std::string_view boardDir = {});

// Keep the newest seven entries, whatever the board holds, under the exclusive lock.
// A board of seven or fewer is left as it is.
int TrimBoard(std::string_view boardDir = {});

// Change the board under the exclusive lock: `edit` gets the entries in file order and
// may change, drop or reorder them; it answers false to leave the board untouched.
// Otherwise the board is written anew from the entries (a missing board is created).
int EditBoard(const std::function<bool(std::vector<SkribEntry>&)>& edit, std::string_view boardDir = {});

// A caller's line as it is stored: bytes below 32 and byte 127 left out.
std::string CleanEntryLine(std::string_view line);
