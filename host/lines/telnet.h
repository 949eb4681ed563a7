// Telnet for a caller's line (RFC 854): the server side a door needs. We offer to echo
// (RFC 857) and to suppress go-ahead (RFC 858) so the caller's client sends each key as
// typed, and binary both ways (RFC 856) so cp437 bytes pass unchanged. IAC is doubled
// both ways; CR NUL and CR LF from the caller read as CR, DEL as backspace. Every other
// option is refused, and a request for the state an option already has gets no answer, so
// two sides never loop. The state machine survives sequences split across reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

inline constexpr uint8_t kTelnetIac = 255;
inline constexpr uint8_t kTelnetDont = 254;
inline constexpr uint8_t kTelnetDo = 253;
inline constexpr uint8_t kTelnetWont = 252;
inline constexpr uint8_t kTelnetWill = 251;
inline constexpr uint8_t kTelnetSb = 250;
inline constexpr uint8_t kTelnetSe = 240;
inline constexpr uint8_t kTelnetOptBinary = 0;
inline constexpr uint8_t kTelnetOptEcho = 1;
inline constexpr uint8_t kTelnetOptSga = 3;

class TelnetCodec {
 public:
  // The opening offers: WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY.
  std::string Greeting();
  // Bytes from the caller: data for the door goes to `data`, answers to `replies`.
  void Decode(const uint8_t* in, size_t n, std::string& data, std::string& replies);
  // A byte from the door, as it goes on the wire.
  void Encode(uint8_t byte, std::string& wire) const;

  bool WeWill(uint8_t option) const { return us_[option]; }
  bool TheyWill(uint8_t option) const { return him_[option]; }

 private:
  enum class State { kData, kIac, kOption, kSub, kSubIac };
  void Negotiate(uint8_t verb, uint8_t option, std::string& replies);
  static void Send(std::string& out, uint8_t verb, uint8_t option);

  State state_ = State::kData;
  uint8_t verb_ = 0;
  bool afterCr_ = false;
  std::array<bool, 256> us_{};       // options in force on our side
  std::array<bool, 256> him_{};      // ... and on the caller's
  std::array<bool, 256> usAsked_{};  // we sent WILL/WONT and wait for the answer
  std::array<bool, 256> himAsked_{}; // we sent DO/DONT ...
};

}  // namespace host
