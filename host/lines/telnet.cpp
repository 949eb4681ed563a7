#include "host/lines/telnet.h"

namespace host {
namespace {

bool WeOffer(uint8_t option) {
  return option == kTelnetOptEcho || option == kTelnetOptSga || option == kTelnetOptBinary;
}
bool WeAccept(uint8_t option) { return option == kTelnetOptBinary || option == kTelnetOptSga; }

}  // namespace

void TelnetCodec::Send(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kTelnetIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

std::string TelnetCodec::Greeting() {
  std::string out;
  for (uint8_t option : {kTelnetOptEcho, kTelnetOptSga, kTelnetOptBinary}) {
    us_[option] = true;
    usAsked_[option] = true;
    Send(out, kTelnetWill, option);
  }
  him_[kTelnetOptBinary] = true;
  himAsked_[kTelnetOptBinary] = true;
  Send(out, kTelnetDo, kTelnetOptBinary);
  return out;
}

void TelnetCodec::Negotiate(uint8_t verb, uint8_t option, std::string& replies) {
  switch (verb) {
    case kTelnetDo:
      if (usAsked_[option]) {
        usAsked_[option] = false;
        us_[option] = WeOffer(option);  // the answer to our WILL
      } else if (!us_[option]) {
        us_[option] = WeOffer(option);
        Send(replies, us_[option] ? kTelnetWill : kTelnetWont, option);
      }
      break;
    case kTelnetDont:
      if (usAsked_[option]) {
        usAsked_[option] = false;
        us_[option] = false;
      } else if (us_[option]) {
        us_[option] = false;
        Send(replies, kTelnetWont, option);
      }
      break;
    case kTelnetWill:
      if (himAsked_[option]) {
        himAsked_[option] = false;
        him_[option] = WeAccept(option);
      } else if (!him_[option]) {
        him_[option] = WeAccept(option);
        Send(replies, him_[option] ? kTelnetDo : kTelnetDont, option);
      }
      break;
    case kTelnetWont:
      if (himAsked_[option]) {
        himAsked_[option] = false;
        him_[option] = false;
      } else if (him_[option]) {
        him_[option] = false;
        Send(replies, kTelnetDont, option);
      }
      break;
    default:
      break;
  }
}

namespace {
constexpr uint8_t kDelete = 127;
constexpr uint8_t kBackspace = 8;
}  // namespace

void TelnetCodec::Decode(const uint8_t* in, size_t n, std::string& data, std::string& replies) {
  for (size_t i = 0; i < n; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kTelnetIac) {
          state_ = State::kIac;
          break;
        }
        if (afterCr_) {
          afterCr_ = false;
          if (b == 0 || b == '\n') break;  // CR NUL and CR LF are one CR
        }
        if (b == '\r') afterCr_ = true;
        // Telnet clients send DEL for the Backspace key; the door's line input and chat
        // know backspace as byte 8, as a PC terminal sent it.
        data.push_back(static_cast<char>(b == kDelete ? kBackspace : b));
        break;
      case State::kIac:
        if (b == kTelnetIac) {  // an escaped 255 is data
          afterCr_ = false;
          data.push_back(static_cast<char>(b));
          state_ = State::kData;
        } else if (b >= kTelnetWill && b <= kTelnetDont) {
          verb_ = b;
          state_ = State::kOption;
        } else if (b == kTelnetSb) {
          state_ = State::kSub;
        } else {
          state_ = State::kData;  // NOP, GA, AYT, BRK, IP ... are ignored
        }
        break;
      case State::kOption:
        Negotiate(verb_, b, replies);
        state_ = State::kData;
        break;
      case State::kSub:  // we asked for no subnegotiation: skip to IAC SE
        if (b == kTelnetIac) state_ = State::kSubIac;
        break;
      case State::kSubIac:
        state_ = b == kTelnetSe ? State::kData : State::kSub;
        break;
    }
  }
}

void TelnetCodec::Encode(uint8_t byte, std::string& wire) const {
  wire.push_back(static_cast<char>(byte));
  if (byte == kTelnetIac) wire.push_back(static_cast<char>(kTelnetIac));
  // Outside binary mode a bare CR is written CR NUL (RFC 854).
  if (byte == '\r' && !us_[kTelnetOptBinary]) wire.push_back('\0');
}

}  // namespace host
