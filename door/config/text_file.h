// The one reader of the door's text files: the DoorConfig file, the drop files, the
// board's settings, data and title files.
//
//  1. A line ends at CR; an LF right after the CR belongs to that line end. In the
//     kCrOrLf mode a lone LF also ends a line (files written on Linux); in kCrOnly it is
//     an ordinary byte. Ctrl-Z (26) ends the file: reading stops in front of it.
//  2. A text value is the rest of the line, cut at its bound; the rest of the line is
//     skipped. Nothing is trimmed.
//  3. Skipping a line reads up to and past its line end.
//  4. A number: bytes of 32 or less are passed over (line ends too, not Ctrl-Z), then a
//     token of at most 32 bytes above 32 is taken and the rest of its line is skipped.
//     "+"/"-" and decimal digits, or "$" and hex digits, as a 32-bit signed value; an
//     empty token is 0; anything else is error 106 and gives 0.
//  5. At the end of the file a text is empty and a number 0, without error.
//  6. After the first error every read does nothing until TextIOResult is asked.
//  7. A whole text as a number: TextToNumber, below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos_files.h"

enum class LineEnds { kCrOnly, kCrOrLf };

struct TextFile {
  pc::dos::Handle handle = pc::dos::kNoHandle;
  bool isOpen = false;
  LineEnds lineEnds = LineEnds::kCrOnly;
  int error = 0;  // the first error since TextIOResult was last asked
  std::vector<uint8_t> buffer;
  size_t position = 0;
  size_t filled = 0;
  bool physicalEnd = false;
};

// Open for reading: 0 or the DOS error; on an error the file stays closed (later reads
// record 104, "not open for input").
int TextOpen(TextFile& file, std::string_view dosPath, LineEnds lineEnds);
// Close: 0 or the DOS error (103 when it was not open).
int TextClose(TextFile& file);

std::string TextReadLine(TextFile& file, size_t maxLength = 255);
void TextSkipLine(TextFile& file);
void TextSkipLines(TextFile& file, int count);
int32_t TextReadNumber(TextFile& file);
// The same token rules with another conversion of the token (a reader whose BBS writes
// a number its own way); a false answer is the read error.
using TokenConversion = bool (*)(std::string_view token, int32_t& value);
int32_t TextReadNumber(TextFile& file, TokenConversion convert);
// True at the physical end or in front of a Ctrl-Z.
bool TextEof(TextFile& file);
// The error state, cleared by asking.
int TextIOResult(TextFile& file);

// Rule 7: a whole text as a number. Leading blanks are passed over; the rest must be a
// sign and digits (or "$" and hex digits) with nothing after them; else 0.
int32_t TextToNumber(std::string_view text);
// The token conversion of rule 4: false for a text that is no number or out of range.
bool ParseNumberToken(std::string_view token, int32_t& value);
