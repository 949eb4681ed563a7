// tty:DEVICE[,nocts] — a serial device through termios: raw, the rate from the divisor,
// the format from the line control register, DTR and RTS out, DCD and CTS in. HUPCL is
// cleared so the modem keeps the call when the door ends; CLOCAL lets the door open and
// read the device whatever DCD says (the door tests DCD itself). A pseudo-terminal has
// no modem lines: there DCD is "the other end is open" and DTR off is the B0 rate.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/lines/line_config.h"
#include "host/lines/stream_line.h"

namespace host {
namespace {

struct Speed {
  int32_t rate;
  speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},   {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400}, {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

// The standard rate nearest the divisor's (a divisor of 7 gives 16457: 19200).
speed_t NearestSpeed(int32_t rate) {
  const Speed* best = &kSpeeds[0];
  for (const Speed& s : kSpeeds)
    if (std::abs(s.rate - rate) < std::abs(best->rate - rate)) best = &s;
  return best->code;
}

class TtyLine : public StreamLine {
 public:
  explicit TtyLine(const LineConfig& config) : StreamLine(config.text, false), config_(config) {}

  bool Open(Host& host, std::string& error) override {
    fd_ = ::open(config_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
      error = "cannot open " + config_.device + ": " + std::strerror(errno);
      return false;
    }
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) {
      error = config_.device + " is not a terminal device: " + std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~(HUPCL | CRTSCTS);
    t.c_iflag &= ~(IXON | IXOFF | IXANY);  // the door does XON/XOFF itself
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_ = ::cfgetospeed(&t);
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
      error = "cannot set up " + config_.device + ": " + std::strerror(errno);
      ::close(fd_);
      fd_ = -1;
      return false;
    }
    int bits = 0;
    modemLines_ = ::ioctl(fd_, TIOCMGET, &bits) == 0;
    modemBits_ = bits;
    Start(host, fd_, fd_, true);
    return true;
  }

  void SetFormat(const LineSettings& s) override {
    if (fd_ < 0) return;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return;
    if (s.rate > 0) speed_ = NearestSpeed(s.rate);  // divisor 0: the rate stays as it is
    if (dtr_) {
      ::cfsetospeed(&t, speed_);
      ::cfsetispeed(&t, speed_);
    }
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= s.dataBits == 5 ? CS5 : s.dataBits == 6 ? CS6 : s.dataBits == 7 ? CS7 : CS8;
    if (s.parity != 'N') t.c_cflag |= PARENB;
    if (s.parity == 'O' || s.parity == 'M') t.c_cflag |= PARODD;
    if (s.parity == 'M' || s.parity == 'S') t.c_cflag |= CMSPAR;
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    ::tcsetattr(fd_, TCSADRAIN, &t);
    if (s.sendingBreak != breaking_) {
      breaking_ = s.sendingBreak;
      ::ioctl(fd_, breaking_ ? TIOCSBRK : TIOCCBRK);
    }
  }

  void SetModemControl(bool dtr, bool rts) override {
    if (fd_ < 0) return;
    const bool dtrChanged = dtr != dtr_;
    dtr_ = dtr;
    if (modemLines_) {
      int bits = 0;
      ::ioctl(fd_, TIOCMGET, &bits);
      bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
      bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
      ::ioctl(fd_, TIOCMSET, &bits);
      return;
    }
    if (!dtrChanged) return;
    // No modem lines: DTR is the B0 rate (POSIX "hang up"), back to the rate when raised.
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return;
    ::cfsetospeed(&t, dtr ? speed_ : B0);
    if (dtr) ::cfsetispeed(&t, speed_);
    ::tcsetattr(fd_, TCSADRAIN, &t);
  }

  ModemStatus Status() override {
    ModemStatus s;
    if (modemLines_) {
      s.dcd = (modemBits_ & TIOCM_CAR) != 0;
      s.dsr = (modemBits_ & TIOCM_DSR) != 0;
      s.ri = (modemBits_ & TIOCM_RNG) != 0;
      s.cts = (config_.noCts || (modemBits_ & TIOCM_CTS)) && OutputRoom();
    } else {
      s.dcd = StillCarrying();
      s.dsr = s.dcd;
      s.cts = OutputRoom();
    }
    return s;
  }

 protected:
  void PollMore() override {
    int bits = 0;
    if (modemLines_ && ::ioctl(fd_, TIOCMGET, &bits) == 0) modemBits_ = bits;
  }

 private:
  LineConfig config_;
  int fd_ = -1;
  bool modemLines_ = false;
  int modemBits_ = 0;
  speed_t speed_ = B9600;
  bool dtr_ = true;  // as the device was found: the kernel raises DTR on open
  bool breaking_ = false;
};

}  // namespace

std::unique_ptr<Line> CreateTtyLine(const LineConfig& config) { return std::make_unique<TtyLine>(config); }

}  // namespace host
