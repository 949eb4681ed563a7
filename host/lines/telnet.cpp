#include "host/lines/telnet.h"

#include <algorithm>
#include <cstddef>  // libtelnet.h uses size_t without it
#include <iterator>
#include <new>

#include <libtelnet.h>

namespace host {
namespace {

// What we do ourselves (us) and let the caller do (him); everything else is refused.
constexpr telnet_telopt_t kOptions[] = {
    {kTelnetOptEcho, TELNET_WILL, TELNET_DONT},
    {kTelnetOptSga, TELNET_WILL, TELNET_DO},
    {kTelnetOptBinary, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};
static_assert(std::size(kOptions) == 4);

// How often an option may come into force on one side. The Q method ends every exchange
// that the two sides' own requests start; but requests that one side's state does not
// account for (a client's user typing them, say) can leave two such sides turning an
// option off and on for each other for ever, each answering the other's answer. An option
// that has come on this often is refused from then on, which ends any such exchange.
constexpr uint8_t kTimesInForce = 8;

constexpr uint8_t kDelete = 127;
constexpr uint8_t kBackspace = 8;

bool IsVerb(uint8_t b) { return b >= kTelnetWill && b <= kTelnetDont; }

}  // namespace

TelnetCodec::TelnetCodec() {
  // libtelnet reads the table at every request, so an entry changed later takes effect.
  std::copy(std::begin(kOptions), std::end(kOptions), options_.begin());
  telnet_ = telnet_init(options_.data(), &TelnetCodec::OnEvent, 0, this);
  if (!telnet_) throw std::bad_alloc();
}

TelnetCodec::~TelnetCodec() { telnet_free(telnet_); }

void TelnetCodec::CameIntoForce(uint8_t option, bool ours) {
  uint8_t& times = (ours ? usTimes_ : himTimes_)[option];
  if (times < kTimesInForce) ++times;
  if (times < kTimesInForce) return;
  for (telnet_telopt_t& entry : options_) {
    if (entry.telopt != option) continue;
    if (ours) entry.us = TELNET_WONT;
    else entry.him = TELNET_DONT;
  }
}

void TelnetCodec::OnEvent(telnet_t*, telnet_event_t* event, void* self) {
  auto& codec = *static_cast<TelnetCodec*>(self);
  switch (event->type) {
    case TELNET_EV_DATA: codec.TakeData(event->data.buffer, event->data.size); break;
    case TELNET_EV_SEND:
      if (codec.sent_) codec.sent_->append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_DO:
      codec.us_[event->neg.telopt] = true;
      codec.CameIntoForce(event->neg.telopt, true);
      break;
    case TELNET_EV_DONT: codec.us_[event->neg.telopt] = false; break;
    case TELNET_EV_WILL:
      codec.him_[event->neg.telopt] = true;
      codec.CameIntoForce(event->neg.telopt, false);
      break;
    case TELNET_EV_WONT: codec.him_[event->neg.telopt] = false; break;
    default: break;  // NOP, GA, AYT, BRK, IP ... are ignored; no subnegotiation gets here
  }
}

void TelnetCodec::TakeData(const char* bytes, size_t n) {
  if (!data_) return;
  for (size_t i = 0; i < n; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (afterCr_) {
      afterCr_ = false;
      if (b == 0 || b == '\n') continue;  // CR NUL and CR LF are one CR
    }
    if (b == '\r') afterCr_ = true;
    // Telnet clients send DEL for the Backspace key; the door's line input and chat know
    // backspace as byte 8, as a PC terminal sent it.
    data_->push_back(static_cast<char>(b == kDelete ? kBackspace : b));
  }
}

void TelnetCodec::Pass(const uint8_t* bytes, size_t n) {
  if (n > 0) telnet_recv(telnet_, reinterpret_cast<const char*>(bytes), n);
}

std::string TelnetCodec::Greeting() {
  std::string out;
  sent_ = &out;
  for (uint8_t option : {kTelnetOptEcho, kTelnetOptSga, kTelnetOptBinary}) {
    us_[option] = true;
    telnet_negotiate(telnet_, TELNET_WILL, option);
  }
  him_[kTelnetOptBinary] = true;
  telnet_negotiate(telnet_, TELNET_DO, kTelnetOptBinary);
  sent_ = nullptr;
  return out;
}

size_t TelnetCodec::Decode(const uint8_t* in, size_t n, std::string& data, std::string& replies,
                           size_t& commandBudget) {
  data_ = &data;
  sent_ = &replies;
  // Runs of bytes that libtelnet is to see go through in one call; an IAC is held back
  // until the byte after it shows whether a subnegotiation begins.
  size_t runStart = 0;
  size_t i = 0;
  static constexpr uint8_t kIacByte[1] = {kTelnetIac};
  for (; i < n; ++i) {
    const uint8_t b = in[i];
    if (lex_ != Lex::kData || b == kTelnetIac) {
      if (commandBudget == 0) break;
      --commandBudget;
    }
    switch (lex_) {
      case Lex::kData:
        if (b == kTelnetIac) {
          Pass(in + runStart, i - runStart);
          runStart = i + 1;
          lex_ = Lex::kIac;
        }
        break;
      case Lex::kSubIac:
        if (b == kTelnetSe || b == kTelnetIac) {  // the end, or an escaped 255 inside
          lex_ = b == kTelnetSe ? Lex::kData : Lex::kSub;
          runStart = i + 1;
          break;
        }
        // An IAC and a command in the middle: the subnegotiation was never ended, and
        // what follows is read as libtelnet would, as a command.
        [[fallthrough]];
      case Lex::kIac:
        if (b == kTelnetSb) {
          lex_ = Lex::kSubOption;
          runStart = i + 1;
          break;
        }
        Pass(kIacByte, 1);
        runStart = i;
        lex_ = IsVerb(b) ? Lex::kOption : Lex::kData;
        verb_ = b;
        break;
      case Lex::kOption:
        // libtelnet tells of an option that comes into force or goes out of it, but not of
        // a refusal of one we offered: a DONT or WONT always leaves the option off.
        if (verb_ == kTelnetDont) us_[b] = false;
        if (verb_ == kTelnetWont) him_[b] = false;
        lex_ = Lex::kData;
        break;
      case Lex::kSubOption:
        lex_ = Lex::kSub;
        runStart = i + 1;
        break;
      case Lex::kSub:
        if (b == kTelnetIac) lex_ = Lex::kSubIac;
        runStart = i + 1;
        break;
    }
  }
  if (lex_ == Lex::kData || lex_ == Lex::kOption) Pass(in + runStart, i - runStart);
  data_ = nullptr;
  sent_ = nullptr;
  return i;
}

void TelnetCodec::Encode(uint8_t byte, std::string& wire) { Encode(&byte, 1, wire); }

void TelnetCodec::Encode(const uint8_t* bytes, size_t n, std::string& wire) {
  sent_ = &wire;
  if (us_[kTelnetOptBinary]) {
    telnet_send(telnet_, reinterpret_cast<const char*>(bytes), n);
  } else {
    // Outside binary mode a bare CR is written CR NUL (RFC 854).
    size_t from = 0;
    for (size_t i = 0; i < n; ++i) {
      if (bytes[i] != '\r') continue;
      telnet_send(telnet_, reinterpret_cast<const char*>(bytes + from), i + 1 - from);
      wire.push_back('\0');
      from = i + 1;
    }
    if (from < n) telnet_send(telnet_, reinterpret_cast<const char*>(bytes + from), n - from);
  }
  sent_ = nullptr;
}

}  // namespace host
