#include "app/board_files.h"

#include "app/board_lock.h"
#include "app/ibbs/outbox.h"
#include "door/config/text_file.h"
#include "pc/dos_files.h"

namespace {

constexpr char kCtrlZ = 26;
constexpr char kLineEnd[] = "\r\n";

// The entries as the view reads them; the caller holds the lock.
int ReadEntries(std::string_view boardDir, std::vector<SkribEntry>& entries, bool& exists) {
  entries.clear();
  exists = false;
  TextFile f;
  if (int err = TextOpen(f, BoardFilePath(boardDir, kBoardDataFile), LineEnds::kCrOnly)) {
    return err == pc::dos::kFileNotFound ? 0 : err;
  }
  exists = true;
  // The end test comes only before a Text line: an odd last line is an entry without a Name.
  while (!TextEof(f)) {
    SkribEntry e;
    e.Text = TextReadLine(f, kEntryLineRead);
    e.Name = TextReadLine(f, kEntryLineRead);
    entries.push_back(e);
  }
  const int readErr = TextIOResult(f);
  const int closeErr = TextClose(f);
  return readErr ? readErr : closeErr;
}

// The data file's bytes as they stand; empty when it does not exist.
int ReadBytes(std::string_view boardDir, std::string& bytes) {
  bytes.clear();
  pc::dos::Handle h;
  if (int err = pc::dos::Open(BoardFilePath(boardDir, kBoardDataFile), pc::dos::OpenMode::kRead, h)) {
    return err == pc::dos::kFileNotFound ? 0 : err;
  }
  char buffer[4096];
  for (;;) {
    size_t got = 0;
    if (int err = pc::dos::Read(h, buffer, sizeof buffer, got)) {
      pc::dos::Close(h);
      return err;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return pc::dos::Close(h);
}

// The new board beside the old one (beside its target, when the data file is a link),
// flushed, then renamed over it: a crash leaves one of the two whole.
int ReplaceBoard(const pc::dos::FilePlace& board, const std::string& bytes) {
  return pc::dos::ReplaceFile(board, kBoardNewFile, bytes);
}

// Where the data file lives, and its lock taken for a change.
int LockForChange(std::string_view boardDir, BoardLock& lock, pc::dos::FilePlace& board) {
  if (int err = pc::dos::LocateFile(BoardFilePath(boardDir, kBoardDataFile), board)) return err;
  return lock.Acquire(board, true);
}

void AddLines(std::string& bytes, std::string_view text, std::string_view name) {
  bytes.append(text).append(kLineEnd).append(name).append(kLineEnd);
}

std::string EntriesAsBytes(const std::vector<SkribEntry>& entries, size_t first) {
  std::string bytes;
  for (size_t i = first; i < entries.size(); ++i) AddLines(bytes, entries[i].Text, entries[i].Name);
  return bytes;
}

// Nothing after the first Ctrl-Z is ever read, so an entry written behind one would be
// lost; a last line or entry left unfinished by hand would swallow the new one's lines.
void PrepareForAppend(std::string& bytes) {
  const size_t ctrlZ = bytes.find(kCtrlZ);
  if (ctrlZ != std::string::npos) bytes.resize(ctrlZ);
  size_t lines = 0;
  size_t lineStart = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\r') continue;
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    ++lines;
    lineStart = i + 1;
  }
  if (lineStart < bytes.size()) {
    bytes.append(kLineEnd);
    ++lines;
  }
  if (lines % 2 != 0) bytes.append(kLineEnd);  // the missing Name of the last entry
}

}  // namespace

std::string CleanEntryLine(std::string_view line) {
  std::string clean;
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b != 127) clean.push_back(c);
  }
  return clean;
}

int ReadSettings(SkribSettingsRecord& settings, std::string_view boardDir) {
  TextFile f;
  if (int err = TextOpen(f, BoardFilePath(boardDir, kBoardSettingsFile), LineEnds::kCrOrLf)) {
    if (err != pc::dos::kFileNotFound) return err;
    settings = SkribSettingsRecord{};
    return 0;
  }
  int16_t* const numbers[] = {&settings.TextColour, &settings.NameColour, &settings.RuleColour, &settings.MinSecurity};
  for (int16_t* field : numbers) {
    const int32_t value = TextReadNumber(f);
    if (int err = TextIOResult(f)) {
      TextClose(f);
      return err;
    }
    *field = static_cast<int16_t>(static_cast<uint16_t>(value));  // the low 16 bits
  }
  settings.AnsiTitleFile = TextReadLine(f, 12);
  settings.PlainTitleFile = TextReadLine(f, 12);
  // Anything but "1" leaves the codes off: a file whose later lines hold notes of the
  // sysop's own reads as it always did.
  const std::string codes = TextReadLine(f, 12);
  const size_t first = codes.find_first_not_of(" \t");
  settings.ColourCodes = first != std::string::npos && codes[first] == '1' &&
                         codes.find_first_not_of(" \t", first + 1) == std::string::npos;
  const int readErr = TextIOResult(f);
  const int closeErr = TextClose(f);
  return readErr ? readErr : closeErr;
}

int ReadBoard(std::vector<SkribEntry>& entries, bool* exists, std::string_view boardDir) {
  // A link that a save would not follow is not read through either.
  pc::dos::FilePlace board;
  if (int err = pc::dos::LocateFile(BoardFilePath(boardDir, kBoardDataFile), board)) return err;
  BoardLock lock;
  const int lockErr = lock.Acquire(board, false);
  // A board in a directory this node may not write to cannot change under it either; and
  // one held by another process past the wait is read as it stands, which is whole,
  // since every change renames a whole new board into place.
  if (lockErr && lockErr != pc::dos::kAccessDenied && lockErr != pc::dos::kLockViolation) return lockErr;
  bool found = false;
  const int err = ReadEntries(boardDir, entries, found);
  if (exists) *exists = found;
  return err;
}

int AppendEntry(const SkribEntry& entry, int& countBefore, std::string_view boardDir) {
  countBefore = 0;
  BoardLock lock;
  pc::dos::FilePlace board;
  if (int err = LockForChange(boardDir, lock, board)) return err;
  std::vector<SkribEntry> entries;
  bool exists = false;
  if (int err = ReadEntries(boardDir, entries, exists)) return err;
  countBefore = static_cast<int>(entries.size());
  const std::string text = CleanEntryLine(entry.Text).substr(0, kEntryLineWrite);
  const std::string name = CleanEntryLine(entry.Name).substr(0, kEntryLineWrite);
  std::string bytes;
  if (countBefore == kKeptEntries) {
    bytes = EntriesAsBytes(entries, 1);  // the cut-back: each kept line as it was read
  } else {
    if (int err = ReadBytes(boardDir, bytes)) return err;
    PrepareForAppend(bytes);
  }
  AddLines(bytes, text, name);
  const int err = ReplaceBoard(board, bytes);
  if (!err) ibbs::AppendToOutbox(boardDir, text, name);  // a shared wall's outbox; never fails the save
  return err;
}

int TrimBoard(std::string_view boardDir) {
  BoardLock lock;
  pc::dos::FilePlace board;
  if (int err = LockForChange(boardDir, lock, board)) return err;
  std::vector<SkribEntry> entries;
  bool exists = false;
  if (int err = ReadEntries(boardDir, entries, exists)) return err;
  if (entries.size() <= static_cast<size_t>(kKeptEntries)) return 0;
  return ReplaceBoard(board, EntriesAsBytes(entries, entries.size() - kKeptEntries));
}

int EditBoard(const std::function<bool(std::vector<SkribEntry>&)>& edit, std::string_view boardDir) {
  BoardLock lock;
  pc::dos::FilePlace board;
  if (int err = LockForChange(boardDir, lock, board)) return err;
  std::vector<SkribEntry> entries;
  bool exists = false;
  if (int err = ReadEntries(boardDir, entries, exists)) return err;
  if (!edit(entries)) return 0;
  return ReplaceBoard(board, EntriesAsBytes(entries, 0));
}
