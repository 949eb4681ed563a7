// Telnet for a caller's line (RFC 854), on libtelnet: the server side a door needs. We
// offer to echo (RFC 857) and to suppress go-ahead (RFC 858) so the caller's client sends
// each key as typed, and binary both ways (RFC 856) so cp437 bytes pass unchanged. IAC is
// doubled both ways; CR NUL and CR LF from the caller read as CR, DEL as backspace. Every
// other option is refused. Options are negotiated by libtelnet's RFC 1143 "Q method", so
// a request for the state an option already has gets no answer and two sides never loop.
//
// An option that has come into force eight times on one side is refused from then on, so
// that two sides never answer each other for ever, whatever requests were slipped in.
//
// Subnegotiations never reach libtelnet: none of our options has one (RFC 855 allows them
// only for an option in force), and libtelnet acts on some by itself (a COMPRESS2 one
// would have it inflate everything the caller sends after it) and keeps up to 16 KiB of
// each before handing the rest over as the caller's data. Here one is skipped to its
// IAC SE, holding none of its bytes, however long it runs.
//
// The state is of fixed size and survives sequences split across reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include <libtelnet.h>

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
  TelnetCodec();
  ~TelnetCodec();
  TelnetCodec(const TelnetCodec&) = delete;
  TelnetCodec& operator=(const TelnetCodec&) = delete;

  // The opening offers: WILL ECHO, WILL SUPPRESS-GO-AHEAD, WILL BINARY, DO BINARY.
  std::string Greeting();

  // Bytes from the caller: data for the door goes to `data`, answers to `replies`. Taking
  // stops before a command byte (anything of an IAC sequence or a subnegotiation) once
  // `commandBudget` of them have been taken, which is decreased by those taken; returns
  // how many bytes of `in` were taken. The answers never outgrow the bytes taken: over
  // any run of calls, at most one byte of answer per byte of command.
  size_t Decode(const uint8_t* in, size_t n, std::string& data, std::string& replies, size_t& commandBudget);
  void Decode(const uint8_t* in, size_t n, std::string& data, std::string& replies) {
    size_t unlimited = std::numeric_limits<size_t>::max();
    (void)Decode(in, n, data, replies, unlimited);
  }

  // Bytes from the door, as they go on the wire.
  void Encode(uint8_t byte, std::string& wire);
  void Encode(const uint8_t* bytes, size_t n, std::string& wire);

  // An option we offered counts as ours until the caller refuses it.
  bool WeWill(uint8_t option) const { return us_[option]; }
  bool TheyWill(uint8_t option) const { return him_[option]; }

 private:
  // Where the lexer in front of libtelnet stands: which bytes are data, which belong to a
  // command, and which to a subnegotiation that is being skipped.
  enum class Lex : uint8_t { kData, kIac, kOption, kSubOption, kSub, kSubIac };

  static void OnEvent(telnet_t* telnet, telnet_event_t* event, void* self);
  void CameIntoForce(uint8_t option, bool ours);
  void TakeData(const char* bytes, size_t n);
  void Pass(const uint8_t* bytes, size_t n);

  std::array<telnet_telopt_t, 4> options_{};  // ours, to refuse an option later
  telnet_t* telnet_ = nullptr;
  Lex lex_ = Lex::kData;
  uint8_t verb_ = 0;  // of the negotiation being read
  bool afterCr_ = false;
  std::string* data_ = nullptr;  // where libtelnet's events go during a call
  std::string* sent_ = nullptr;
  std::array<bool, 256> us_{};   // options in force on our side
  std::array<bool, 256> him_{};  // ... and on the caller's
  std::array<uint8_t, 256> usTimes_{};  // how often each came into force
  std::array<uint8_t, 256> himTimes_{};
};

}  // namespace host
