// A line backend as named on the command line: KIND:TARGET[,FLAG...].
#pragma once

#include <memory>
#include <string>

#include "host/lines/line.h"

namespace host {

// How long a socket or pipe caller may take nothing while output waits: longer than any
// slow link or paused terminal, well inside the door's inactivity limit.
inline constexpr int kDefaultStallSeconds = 60;

// The caller's character set: code page 437 as the door writes it, UTF-8, or found out
// when the line opens (see charset_layer.h).
enum class LineCharset { kCp437, kUtf8, kAuto };

struct LineConfig {
  enum class Kind { kTty, kTcp, kListen, kFd, kStdio, kUnix };
  Kind kind = Kind::kTty;
  std::string text;     // as given, for messages
  std::string device;   // tty: the device path; unix: the socket path
  std::string address;  // tcp: the host to connect to; listen: the address to bind
  std::string port;     // tcp, listen: service or port number
  int fd = -1;          // fd: the descriptor
  bool telnet = false;  // ,telnet: the caller speaks telnet
  bool noCts = false;   // ,nocts: a three-wire cable, CTS is not wired
  LineCharset charset = LineCharset::kCp437;  // ,charset=cp437|utf8|auto; ,utf8 is charset=utf8
  int irq = 0;          // ,irq=N: the IRQ line the port's card drives; 0 the standard one
  int stallSeconds = kDefaultStallSeconds;  // ,stall=N: sockets and stdio only
};

// False with a one-line reason when the text names no backend or a flag does not fit it.
bool ParseLineConfig(const std::string& text, LineConfig& config, std::string& error);

// One factory per backend file.
std::unique_ptr<Line> CreateTtyLine(const LineConfig& config);
std::unique_ptr<Line> CreateTcpLine(const LineConfig& config);
std::unique_ptr<Line> CreateListenLine(const LineConfig& config);
std::unique_ptr<Line> CreateFdLine(const LineConfig& config);
std::unique_ptr<Line> CreateStdioLine(const LineConfig& config);
std::unique_ptr<Line> CreateUnixLine(const LineConfig& config);

}  // namespace host
