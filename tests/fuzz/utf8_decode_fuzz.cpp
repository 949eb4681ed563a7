// The caller's typing on a UTF-8 line: Utf8Filter::Decode. Fed in pieces cut where the
// input says, it gives what it gives fed at once; no byte in gives more than one out; and
// text without bytes above 7Fh passes unchanged.
//
// Input: a count N, N piece lengths (1 to 256 each; the rest is one last piece), then
// the caller's bytes.
#include <algorithm>
#include <string>

#include "fuzz_support.h"
#include "host/lines/utf8_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pieces = std::min<size_t>(data[0], size - 1);
  const uint8_t* lengths = data + 1;
  const uint8_t* text = lengths + pieces;
  const size_t n = size - 1 - pieces;

  std::string whole;
  host::Utf8Filter once;
  once.Decode(text, n, whole);
  const bool held = once.Holding();
  once.Finish(whole);
  skribfuzz::Check(!once.Holding(), "a sequence still held after Finish");
  skribfuzz::Check(whole.size() <= n, "more bytes out than in");

  std::string cut;
  host::Utf8Filter split;
  size_t at = 0;
  for (size_t i = 0; i < pieces && at < n; ++i) {
    const size_t len = std::min<size_t>(lengths[i] + 1u, n - at);
    split.Decode(text + at, len, cut);
    at += len;
  }
  if (at < n) split.Decode(text + at, n - at, cut);
  skribfuzz::Check(split.Holding() == held, "held otherwise in pieces");
  split.Finish(cut);
  skribfuzz::Check(cut == whole, "decoded otherwise in pieces");

  if (std::all_of(text, text + n, [](uint8_t b) { return b < 0x80; })) {
    skribfuzz::Check(whole == std::string(reinterpret_cast<const char*>(text), n), "plain ASCII changed");
  }
  return 0;
}
