// The far end of a real line in the tests: a caller's terminal on a socket or a
// pseudo-terminal, read on its own thread with every wait bounded.
#pragma once

#include <string>

#include "processes.h"

namespace linetest {

class FarEnd {
 public:
  // `telnet`: answer the door's negotiation as a client does and keep IAC sequences out
  // of text(); `closeFd`: the descriptor is ours to close.
  FarEnd(int fd, bool telnet, bool closeFd = true);
  ~FarEnd();

  // Read until `needle` has appeared in text() after the mark; false on time-out or EOF.
  bool WaitFor(const std::string& needle, int timeoutMillis = 10000);
  // Read until the door closes the line (or the time-out).
  bool WaitForEnd(int timeoutMillis = 10000);
  void Send(const std::string& bytes);
  // Send the last bytes and hang up at once (both go out in one segment on TCP).
  void SendAndHangUp(const std::string& bytes);
  void Close();

  const std::string& raw() const { return raw_; }    // every byte as it came
  const std::string& text() const { return text_; }  // without telnet commands
  std::string negotiationSeen() const { return negotiation_; }
  int fd() const { return fd_; }

 private:
  bool ReadSome(int timeoutMillis);
  void Take(const char* data, size_t n);

  int fd_;
  bool telnet_;
  bool closeFd_;
  std::string raw_, text_, negotiation_;
  size_t mark_ = 0;
  int state_ = 0;
  unsigned char verb_ = 0;
};

// The text a terminal shows for a byte stream: ANSI sequences and controls other than
// CR and LF dropped, CR LF as one line break.
std::string PrintedText(const std::string& bytes);

// A loopback port that was free a moment ago.
using skribtest::FreeLoopbackPort;

}  // namespace linetest
