// An InterBBS oneliner message as the importer reads it: ParseOneliner on the message,
// then BoardLine on each value, as import makes board lines of a post. Whatever the
// message holds, a post has its author and source (an empty Oneliner: line is still
// one), a board line is at most its bound with no control byte and no blank at its start
// (nor at its end, unless cut there), and the dupe key is never empty.
//
// Input: a flag byte (bit 0: To and Subject of the format, else taken from the input;
// bit 1: colour codes on), then From, To and Subject as NUL-ended fields, then the text.
#include <string>
#include <string_view>

#include "app/board_files.h"
#include "app/ibbs/oneliner.h"
#include "fuzz_support.h"

namespace {

std::string_view Field(std::string_view& rest) {
  const size_t end = rest.find('\0');
  const std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return field;
}

void CheckBoardLine(std::string_view value, bool colourCodes) {
  const std::string line = ibbs::BoardLine(value, colourCodes, kEntryLineWrite);
  skribfuzz::Check(line.size() <= kEntryLineWrite, "a board line past its bound");
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    skribfuzz::Check(b >= 32 && b != 127, "a control byte in a board line");
  }
  // Trimmed, then cut: the cut may end on a blank.
  skribfuzz::Check(line.empty() || line.front() != ' ', "a board line not trimmed");
  skribfuzz::Check(line.empty() || line.size() == kEntryLineWrite || line.back() != ' ', "a board line not trimmed at its end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  ibbs::StoredMessage m;
  m.number = 1;
  m.fromName = Field(rest);
  const std::string_view to = Field(rest), subject = Field(rest);
  m.toName = (flags & 1) ? std::string(ibbs::kOnelinerTo) : std::string(to);
  m.subject = (flags & 1) ? std::string(ibbs::kOnelinerSubject) : std::string(subject);
  m.text = rest;

  ibbs::Oneliner post;
  if (!ibbs::ParseOneliner(m, post)) return 0;
  skribfuzz::Check(!post.author.empty() && !post.source.empty(), "a post without its author or source");
  skribfuzz::Check(post.msgid.size() <= 128, "a MSGID past 128 bytes");
  const bool colourCodes = flags & 2;
  CheckBoardLine(post.author, colourCodes);
  CheckBoardLine(post.source, colourCodes);
  CheckBoardLine(post.text, colourCodes);
  skribfuzz::Check(!ibbs::SeenKey(post).empty(), "an empty dupe key");
  ibbs::FtnAddress ours;
  ours.zone = 21, ours.net = 1, ours.node = 100;
  (void)ibbs::MsgIdFrom(post.msgid, ours);
  return 0;
}
