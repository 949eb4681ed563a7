// The caller's character set, laid over a line backend. Code page 437 passes every byte
// unchanged. UTF-8 sends the door's bytes as UTF-8 and supplies what a UTF-8 terminal
// does not do by itself but a BBS terminal does: the cursor-home after "ESC[2J", and a
// form feed cleared as "ESC[2J" and home. Both UTF-8 and found-out lines take the caller's
// typing through Utf8Filter, so UTF-8 and code page 437 terminals both type correctly.
//
// Found out (auto): when the line opens, before the door's first byte, the layer sends a
// carriage return, one two-byte UTF-8 character and the cursor-position request (ECMA-48
// DSR 6). A UTF-8 terminal draws one glyph and answers column 2, a code page 437 one draws
// two and answers column 3; then the probe is erased. No answer within a second is code
// page 437. The answer never reaches the door, not even one that comes late, so the
// door's own ANSI probe finds the terminal as it would have.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/lines/line.h"
#include "host/lines/line_config.h"

namespace host {

// What the probe sends: CR, "ä" as UTF-8, ESC[6n.
inline constexpr char kCharsetProbe[] = "\r\xC3\xA4\x1B[6n";
// What erases it: over the one or two glyphs of a terminal that answered, and over a
// request printed as text ("^[[6n") by one that did not.
inline constexpr char kCharsetEraseAnswered[] = "\r  \r";
inline constexpr char kCharsetEraseSilent[] = "\r        \r";
// How long the probe waits for the answer.
inline constexpr int64_t kCharsetProbeMicros = 1'000'000;
// How long after the probe a late answer is still taken out of the input.
inline constexpr int64_t kCharsetLateMicros = 30'000'000;
// How long the start of a sequence (UTF-8, or an answer) is held for the rest of it
// before it goes to the door as it is.
inline constexpr int64_t kCharsetHoldMicros = 250'000;

std::unique_ptr<Line> CharsetLine(std::unique_ptr<Line> inner, LineCharset charset);

// What the layers have found out since the last call, one line of text each, for the
// event log.
std::vector<std::string> TakeCharsetNotes();

}  // namespace host
