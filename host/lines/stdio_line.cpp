// stdio — the caller on standard input and output (a BBS that pipes the call through,
// or a socket as inetd hands it over). A terminal on stdin is put in raw mode for the
// run and restored after.
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include "host/lines/line_config.h"
#include "host/lines/stream_line.h"

namespace host {
namespace {

class StdioLine : public StreamLine {
 public:
  explicit StdioLine(const LineConfig& config) : StreamLine(config) {}
  ~StdioLine() override { Restore(); }

  bool Open(Host& host, std::string& error) override {
    (void)error;
    ::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a hang-up, not the end of the door
    if (::isatty(0) && ::tcgetattr(0, &saved_) == 0) {
      termios raw = saved_;
      ::cfmakeraw(&raw);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      restore_ = ::tcsetattr(0, TCSANOW, &raw) == 0;
    }
    Start(host, 0, 1, false);
    return true;
  }
  void Close() override {
    StreamLine::Close();
    Restore();
  }

 private:
  void Restore() {
    if (restore_) ::tcsetattr(0, TCSADRAIN, &saved_);
    restore_ = false;
  }
  termios saved_{};
  bool restore_ = false;
};

}  // namespace

std::unique_ptr<Line> CreateStdioLine(const LineConfig& config) { return std::make_unique<StdioLine>(config); }

}  // namespace host
