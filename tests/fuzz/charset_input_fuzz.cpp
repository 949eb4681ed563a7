// The caller's bytes through the charset layer over a simulated line: the probe's
// cursor-report matcher on a charset=auto line, the UTF-8 decoder on a utf8 one, the
// plain path on cp437. Whatever the caller sends, and however it is cut: a cp437 line
// passes it unchanged, a utf8 line gives what Utf8Filter gives, an auto line gives that
// too when no ESC came (no report to take out) and no character was begun before the
// probe's second of waiting (a start held that long is let go as code page 437), and no
// line gives more bytes than came.
//
// Input: the charset (0 cp437, 1 utf8, 2 auto, modulo 3), the bytes that have arrived
// before the line opens (the probe's answer, if any), a count N, N piece lengths (1 to
// 256 each) for the rest, then all the caller's bytes; the carrier drops at the end.
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "host/lines/charset_layer.h"
#include "host/lines/sim_line.h"
#include "host/lines/utf8_filter.h"

namespace {

void ReadAll(host::Line& line, std::string& out) {
  uint8_t buf[256];
  while (line.Available() > 0) {
    const size_t n = line.Read(buf, sizeof buf);
    if (n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), n);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // One host for the process: the layer reads only its clock, which only goes on.
  static skribtest::SimMachine& m = skribfuzz::FreshMachine();
  const auto charset = static_cast<host::LineCharset>(data[0] % 3);
  const size_t pieces = std::min<size_t>(data[2], size - 3);
  const uint8_t* lengths = data + 3;
  const std::string_view bytes(reinterpret_cast<const char*>(lengths + pieces), size - 3 - pieces);
  const size_t early = std::min<size_t>(data[1], bytes.size());

  auto owned = std::make_unique<host::SimLine>(m.sim);
  host::SimLine& sim = *owned;
  const std::unique_ptr<host::Line> line = host::CharsetLine(std::move(owned), charset);
  sim.CallerSends(bytes.substr(0, early));
  std::string error;
  skribfuzz::Check(line->Open(m.sim, error), "the layer did not open");
  std::string got;
  size_t at = early;
  for (size_t i = 0; i < pieces && at < bytes.size(); ++i) {
    const size_t n = std::min<size_t>(lengths[i] + 1u, bytes.size() - at);
    sim.CallerSends(bytes.substr(at, n));
    line->Poll();
    ReadAll(*line, got);
    at += n;
  }
  sim.CallerSends(bytes.substr(at));
  line->Poll();
  ReadAll(*line, got);
  sim.SetCarrier(false);
  (void)line->Status();  // the caller is gone: what is held comes out
  ReadAll(*line, got);
  (void)host::TakeCharsetNotes();

  skribfuzz::Check(got.size() <= bytes.size(), "more bytes to the door than the caller sent");
  if (charset == host::LineCharset::kCp437) {
    skribfuzz::Check(got == bytes, "a cp437 line changed the caller's bytes");
    return 0;
  }
  std::string decoded;
  host::Utf8Filter filter;
  filter.Decode(reinterpret_cast<const uint8_t*>(bytes.data()), early, decoded);
  const bool heldOverTheProbe = filter.Holding();
  if (charset == host::LineCharset::kUtf8 || (bytes.find('\x1B') == std::string_view::npos && !heldOverTheProbe)) {
    filter.Decode(reinterpret_cast<const uint8_t*>(bytes.data()) + early, bytes.size() - early, decoded);
    filter.Finish(decoded);
    skribfuzz::Check(got == decoded, "the layer's input is not the decoder's");
  }
  return 0;
}
