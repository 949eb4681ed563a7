// The message format that InterBBS oneliner walls share: one echomail message per post,
// To "IBBS1LINE", Subject "InterBBS Oneliner", From the poster; the body holds
// "Author: <name>", "Source: <BBS name>" and one or more "Oneliner: <text>" lines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/ibbs/ftn_address.h"

namespace ibbs {

inline constexpr char kOnelinerTo[] = "IBBS1LINE";
inline constexpr char kOnelinerSubject[] = "InterBBS Oneliner";
inline constexpr char kTearLine[] = "--- Skrib " SKRIB_VERSION;
inline constexpr size_t kOnelinerLinesMax = 32;  // Oneliner: lines joined, at most

// One message as a message base holds it. `text` has CR line ends and the kludges as
// ^A lines (a JAM base's kludge subfields are given the same form).
struct StoredMessage {
  uint32_t number = 0;
  std::string fromName;
  std::string toName;
  std::string subject;
  std::string text;
};

// A post read from a message, before it is made into board lines: the values as the
// message holds them (mapped to code page 437 when its CHRS kludge says UTF-8 or
// Latin-1; any other character set is taken as code page 437).
struct Oneliner {
  std::string author;
  std::string source;
  std::string text;   // the Oneliner: lines joined by a blank
  std::string msgid;  // the MSGID kludge's value; empty without one
};

// The text of an exported post's message: AREA line, MSGID and CHRS kludges, the three
// body lines, the tear line and the origin line (cut so that it fits 79 characters).
std::string OnelinerMessageText(const std::string& area, const FtnAddress& ours, uint32_t serial,
                                const std::string& author, const std::string& source, const std::string& text,
                                const std::string& origin);
// The MSGID value export gives a post: "21:1/100 0000abcd".
std::string MsgIdValue(const FtnAddress& ours, uint32_t serial);

// False when the message is not a post of this format (To or Subject differ, Author or
// Source missing or empty, no Oneliner: line).
bool ParseOneliner(const StoredMessage& message, Oneliner& post);

// A value as the board stores a line: ESC with the rest of its sequence and every other
// control byte left out, pipe colour codes (|00 to |99) kept or left out, blanks at the
// ends trimmed, cut to `max` characters.
std::string BoardLine(std::string_view value, bool colourCodes, size_t max);

// Whether a MSGID value was given at `address` (its first word, any @domain aside).
bool MsgIdFrom(std::string_view msgid, const FtnAddress& address);

// What the dupe list keeps of a post: its MSGID (blanks and letter case aside), or
// without one a hash of its author, source and text.
std::string SeenKey(const Oneliner& post);

}  // namespace ibbs
