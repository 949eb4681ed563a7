#include "host/lines/charset_layer.h"

#include <algorithm>

#include "host/host.h"
#include "host/lines/utf8_filter.h"

namespace host {
namespace {

constexpr uint8_t kEsc = 0x1B;
// Translated input waiting for the door beyond this stays in the backend, which then
// stops reading: a caller who floods the line fills no memory here.
constexpr size_t kInputHoldLimit = 4096;
// A cursor-position report is at most ESC [ 4 digits ; 4 digits R.
constexpr size_t kLongestReport = 12;

std::vector<std::string>& Notes() {
  static std::vector<std::string> notes;
  return notes;
}

// What a prefix of input is to the matcher: no report, the start of one, or one whole.
enum class Report { kNone, kPartial, kWhole };

// ESC [ row ; column R (ECMA-48 CPR); an omitted parameter is 1.
Report ClassifyReport(const std::string& s, int& column) {
  if (s.empty() || static_cast<uint8_t>(s[0]) != kEsc || s.size() > kLongestReport) return Report::kNone;
  if (s.size() == 1) return Report::kPartial;
  if (s[1] != '[') return Report::kNone;
  size_t i = 2;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i - 2 > 4) return Report::kNone;
  if (i == s.size()) return Report::kPartial;
  if (s[i] != ';') return Report::kNone;
  const size_t digits = ++i;
  int value = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') value = value * 10 + (s[i++] - '0');
  if (i - digits > 4) return Report::kNone;
  if (i == s.size()) return Report::kPartial;
  if (s[i] != 'R' || i + 1 != s.size()) return Report::kNone;
  column = i == digits ? 1 : value;
  return Report::kWhole;
}

class CharsetLayer : public Line {
 public:
  CharsetLayer(std::unique_ptr<Line> inner, LineCharset charset)
      : inner_(std::move(inner)),
        charset_(charset),
        utf8Out_(charset == LineCharset::kUtf8),
        decodeIn_(charset != LineCharset::kCp437) {}

  bool Open(Host& host, std::string& error) override {
    if (!inner_->Open(host, error)) return false;
    host_ = &host;
    if (charset_ == LineCharset::kUtf8) Notes().push_back("charset utf8 (the line's setting)");
    if (charset_ == LineCharset::kAuto) Probe();
    return true;
  }
  void Close() override { inner_->Close(); }

  bool CanWrite() override { return inner_->CanWrite(); }
  size_t Room() override {
    const size_t room = inner_->Room();
    // A cp437 byte is up to three bytes of UTF-8; the backend's limit is a soft one.
    return utf8Out_ && room > 3 ? room / 3 : room;
  }
  void Write(uint8_t byte) override { WriteBytes(&byte, 1); }
  void WriteBytes(const uint8_t* bytes, size_t count) override {
    if (!utf8Out_) {
      inner_->WriteBytes(bytes, count);
      return;
    }
    out_.clear();
    for (size_t i = 0; i < count; ++i) Encode(bytes[i]);
    inner_->WriteBytes(reinterpret_cast<const uint8_t*>(out_.data()), out_.size());
  }
  Line& Sender() override { return utf8Out_ ? *this : inner_->Sender(); }
  void Flush() override { inner_->Flush(); }

  size_t Available() override {
    if (!Translating()) return inner_->Available();
    Fill();
    return in_.size() - inPos_;
  }
  size_t Read(uint8_t* dest, size_t max) override {
    if (!Translating()) return inner_->Read(dest, max);
    Fill();
    const size_t n = std::min(max, in_.size() - inPos_);
    std::copy_n(in_.data() + inPos_, n, dest);
    inPos_ += n;
    return n;
  }

  void SetModemControl(bool dtr, bool rts) override { inner_->SetModemControl(dtr, rts); }
  ModemStatus Status() override {
    ModemStatus s = inner_->Status();
    if (!s.dcd && Translating()) {
      // The caller is gone: what is held is all there will be. Input already taken in
      // still counts as carried, as the backends hold theirs.
      Fill();
      ReleaseReport();
      decoder_.Finish(in_);
      if (inPos_ < in_.size()) s.dcd = s.dsr = true;
    }
    return s;
  }
  void SetFormat(const LineSettings& settings) override { inner_->SetFormat(settings); }
  void Poll() override { inner_->Poll(); }
  int PollFd() const override { return inner_->PollFd(); }
  bool Settled() override {
    // Held bytes go to the door when their time is up: the UART must keep looking.
    if (Translating() && (inPos_ < in_.size() || !report_.empty() || decoder_.Holding())) return false;
    return inner_->Settled();
  }

 private:
  bool Translating() const { return decodeIn_ || watching_ || inPos_ < in_.size(); }

  // --- Output ------------------------------------------------------------------------

  void Encode(uint8_t byte) {
    if (byte == '\f') {  // the plain caller's clear
      out_ += "\x1B[2J\x1B[H";
      clearSeen_ = 0;
      return;
    }
    Utf8Filter::Encode(byte, out_);
    // ESC [ 2 J homes the cursor on a BBS terminal, not on an xterm-class one (ECMA-48
    // leaves the cursor where it is).
    static constexpr char kClear[] = "\x1B[2J";
    if (static_cast<char>(byte) == kClear[clearSeen_]) {
      if (++clearSeen_ == 4) {
        out_ += "\x1B[H";
        clearSeen_ = 0;
      }
    } else {
      clearSeen_ = byte == kEsc ? 1 : 0;
    }
  }

  // --- The probe ---------------------------------------------------------------------

  void Probe() {
    const std::string probe = kCharsetProbe;
    inner_->WriteBytes(reinterpret_cast<const uint8_t*>(probe.data()), probe.size());
    inner_->Flush();
    watching_ = true;
    probing_ = true;
    const int64_t start = host_->NowMicros();
    lateUntil_ = start + kCharsetLateMicros;
    const int64_t deadline = start + kCharsetProbeMicros;
    for (;;) {
      inner_->Poll();
      Fill();
      if (answered_ || !inner_->Status().dcd) break;
      const int64_t now = host_->NowMicros();
      if (now >= deadline) break;
      host_->WaitUntil(deadline);
      // A waiting local key ends every wait at once: pace the loop instead of spinning.
      if (host_->KeyAvailable()) host_->Delay(std::min<int64_t>(10'000, std::max<int64_t>(deadline - now, 1)));
    }
    probing_ = false;
    const std::string erase = answered_ ? kCharsetEraseAnswered : kCharsetEraseSilent;
    inner_->WriteBytes(reinterpret_cast<const uint8_t*>(erase.data()), erase.size());
    inner_->Flush();
    if (answered_) {
      utf8Out_ = column_ == 2;
      Notes().push_back(std::string("charset ") + (utf8Out_ ? "utf8" : "cp437") +
                        ": the terminal answered the probe at column " + std::to_string(column_));
    } else {
      Notes().push_back("charset cp437: no answer to the probe within a second");
    }
  }

  // --- Input -------------------------------------------------------------------------

  void Fill() {
    if (inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    uint8_t buf[1024];
    while (in_.size() - inPos_ < kInputHoldLimit && inner_->Available() > 0) {
      const size_t n = inner_->Read(buf, sizeof buf);
      if (n == 0) break;
      for (size_t i = 0; i < n; ++i) Take(buf[i]);
    }
    ReleaseStale();
  }

  void Take(uint8_t b) {
    if (watching_ && report_.empty() && b == kEsc && !probing_ && Now() >= lateUntil_) watching_ = false;
    if (!watching_) {
      Pass(b);
      return;
    }
    if (report_.empty() && b != kEsc) {
      Pass(b);
      return;
    }
    report_.push_back(static_cast<char>(b));
    int column = 0;
    switch (ClassifyReport(report_, column)) {
      case Report::kPartial:
        if (report_.size() == 1) reportSince_ = Now();
        return;
      case Report::kWhole:
        report_.clear();
        watching_ = false;  // one request, one answer: the door's own come through
        if (probing_) {
          answered_ = true;
          column_ = column;
        }
        return;
      case Report::kNone: {
        // No answer after all: the bytes go on, and the last may start one.
        report_.pop_back();
        ReleaseReport();
        Take(b);
        return;
      }
    }
  }

  void Pass(uint8_t b) {
    if (!decodeIn_) {
      in_.push_back(static_cast<char>(b));
      return;
    }
    const bool wasHolding = decoder_.Holding();
    const size_t before = in_.size();
    decoder_.Decode(&b, 1, in_);
    // Held with bytes let go on the way: the held sequence broke and this byte began
    // another, whose moment starts now.
    if (decoder_.Holding() && (!wasHolding || in_.size() != before)) decoderSince_ = Now();
  }

  void ReleaseReport() {
    std::string held;
    held.swap(report_);
    for (char c : held) Pass(static_cast<uint8_t>(c));
  }

  // The start of a sequence whose rest has not come in time is the caller's own typing
  // (an Esc key, a code page 437 letter that happens to be a UTF-8 lead byte).
  void ReleaseStale() {
    if (probing_ || !host_ || (report_.empty() && !decoder_.Holding())) return;
    const int64_t now = host_->NowMicros();
    if (!report_.empty() && now - reportSince_ >= kCharsetHoldMicros) ReleaseReport();
    if (report_.empty() && decoder_.Holding() && now - decoderSince_ >= kCharsetHoldMicros) decoder_.Finish(in_);
  }

  int64_t Now() { return host_ ? host_->NowMicros() : 0; }

  std::unique_ptr<Line> inner_;
  const LineCharset charset_;
  Host* host_ = nullptr;
  bool utf8Out_;
  const bool decodeIn_;
  std::string out_;
  int clearSeen_ = 0;  // bytes of ESC [ 2 J written so far

  bool watching_ = false;  // a report may still come and is taken out of the input
  bool probing_ = false;
  bool answered_ = false;
  int column_ = 0;
  int64_t lateUntil_ = 0;
  std::string report_;  // the start of a report, held
  int64_t reportSince_ = 0;

  Utf8Filter decoder_;
  int64_t decoderSince_ = 0;
  std::string in_;
  size_t inPos_ = 0;
};

}  // namespace

std::unique_ptr<Line> CharsetLine(std::unique_ptr<Line> inner, LineCharset charset) {
  if (!inner) return inner;
  return std::make_unique<CharsetLayer>(std::move(inner), charset);
}

std::vector<std::string> TakeCharsetNotes() {
  std::vector<std::string> notes;
  notes.swap(Notes());
  return notes;
}

}  // namespace host
