// PCB: the 128-byte PCBOARD.SYS record and the caller's 400-byte record in USERS.
#include <cstring>

#include "door/config/door_config.h"
#include "door/config/text_file.h"
#include "door/dropfiles/drop_file.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"
#include "pc/dos_files.h"

namespace {

// Each size is both the buffer length and the amount ReadRecordAt must deliver; the USERS size is
// also the distance between records.
constexpr size_t kPcBoardRecordSize = 128;
constexpr size_t kUsersRecordSize = 400;

// PcBoardRecord offsets
constexpr size_t kErrorCorrectedAt = 10;  // second character of the flag
constexpr size_t kGraphicsAt = 11;
constexpr size_t kRateAt = 18, kRateSize = 5;
constexpr size_t kUserRecordAt = 23;
constexpr size_t kNameAt = 84, kNameSize = 25;
constexpr size_t kMinutesAt = 109;
constexpr size_t kNodeAt = 111;
constexpr size_t kPortAt = 125;

// UsersRecord offsets
constexpr size_t kCityAt = 25, kCitySize = 24;
constexpr size_t kPhoneAt = 61, kPhoneSize = 13;
constexpr size_t kSecurityAt = 107;

// Bytes 2C 01 give 300, and FF FF gives -1. The offset must leave room for two bytes in the
// record.
int16_t Signed16At(const uint8_t* record, size_t offset) {  // little-endian
  return static_cast<int16_t>(static_cast<uint16_t>(record[offset] | (record[offset + 1] << 8)));
}

// The fields have a fixed width and are padded, so the size, not a terminator, ends the text.
std::string TextAt(const uint8_t* record, size_t offset, size_t size) {
  return TrimSpaces(std::string_view(reinterpret_cast<const char*>(record + offset), size));
}

// Seek to `offset` and read the whole record; false on any error or a short read.
bool ReadRecordAt(pc::dos::Handle h, int64_t offset, uint8_t* record, size_t size) {
  int64_t position = 0;
  if (pc::dos::Seek(h, offset, SEEK_SET, position) != 0 || position != offset) return false;
  size_t total = 0;
  // A read may deliver less than asked, so the loop goes on from where it stopped; zero bytes
  // means the file ended inside the record, which counts as failure.
  while (total < size) {
    size_t got = 0;
    if (pc::dos::Read(h, record + total, size - total, got) != 0) return false;
    if (got == 0) return false;
    total += got;
  }
  return true;
}

}  // namespace

// Text of blanks only gives an empty string: the first loop moves b up to e, and the second then
// has nothing to do.
std::string TrimSpaces(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}

// PCBOARD.SYS is read first because it holds the number that locates the caller's record in USERS.
// DoorState is filled only after both records have been read whole, so a failure leaves these
// fields untouched.
void ReadPcBoard() {
  RequireDropFile("pcboard.sys", "PCBOARD.SYS");
  RequireDropFile("USERS", "USERS");  // both known to be there before either is opened

  uint8_t board[kPcBoardRecordSize];
  pc::dos::Handle h;
  if (pc::dos::Open(DropFileName("pcboard.sys"), pc::dos::OpenMode::kRead, h) != 0) DropFileOpenFailed("PCBOARD.SYS");
  bool ok = ReadRecordAt(h, 0, board, sizeof board);
  // The handle is closed before any error is reported, and h is then free for the second file.
  if (pc::dos::Close(h) != 0) ok = false;
  if (!ok) FatalStartUpError(DropFileMessage("\xFE ERROR reading from file: ", "PCBOARD.SYS!"));

  const int16_t userRecordNumber = Signed16At(board, kUserRecordAt);  // counted from 1
  uint8_t user[kUsersRecordSize];
  if (pc::dos::Open(DropFileName("users"), pc::dos::OpenMode::kRead, h) != 0) DropFileOpenFailed("USERS");
  // Record 1 starts at offset 0 and record 3 at 800. A number below 1 would give a negative
  // offset, so it skips the read and ends with the USERS message.
  ok = userRecordNumber >= 1 &&
       ReadRecordAt(h, static_cast<int64_t>(userRecordNumber - 1) * kUsersRecordSize, user, sizeof user);
  if (pc::dos::Close(h) != 0) ok = false;
  if (!ok) FatalStartUpError(DropFileMessage("\xFE ERROR reading from file: ", "USERS!"));

  // The port is stored as a character: '2' gives 2 and '0' gives 0.
  DoorState.ComPort = static_cast<int16_t>(board[kPortAt] - '0');
  DoorState.ErrorCorrected = board[kErrorCorrectedAt] == '1';
  DoorState.NodeNumber = board[kNodeAt];
  DoorState.BaudRate = TextToNumber(TextAt(board, kRateAt, kRateSize));  // "Local" gives 0
  DoorState.UserName = TextAt(board, kNameAt, kNameSize);
  DoorState.UserAlias = DoorState.UserName;
  DoorState.UserCity = TextAt(user, kCityAt, kCitySize);
  DoorState.AnsiGraphics = board[kGraphicsAt] == 'Y';
  // One unsigned byte, so the level lies between 0 and 255, as the node number does.
  DoorState.SecurityLevel = user[kSecurityAt];
  DoorState.MinutesAllowed = Signed16At(board, kMinutesAt);
  DoorState.UserPhone = TextAt(user, kPhoneAt, kPhoneSize);
}
