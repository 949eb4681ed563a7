// tty:COM3 (or tty:\\.\COM10) — a real serial port on Windows: the rate and format the
// door programs go into the port's DCB, DTR and RTS out (EscapeCommFunction), DCD, CTS,
// DSR and RI in (GetCommModemStatus). No flow control of the port's own: the door does
// its own, from CTS and with XON/XOFF; DTR is left as the door set it when the door ends,
// so the modem keeps the call.
//
// The handle is opened for overlapped I/O, so that three threads of the line's own can
// read, write and wait for modem-line changes at once; each sets the line's event
// (line_events.h) when there is something for the door, which never blocks or polls.
//
// A port whose modem lines cannot be read (GetCommModemStatus fails: a virtual port, or
// under wine a COM port that is a Linux pseudo-terminal) is treated as a pty is on Linux:
// DCD and DSR mean "the port still reads", CTS "there is room", and DTR and RTS go
// nowhere.
#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "host/lines/line_config.h"
#include "host/win/line_events.h"

namespace host {
namespace {

constexpr size_t kOutputBuffer = 4096;
constexpr size_t kInputHoldLimit = 64 * 1024;
constexpr int32_t kRates[] = {50, 75, 110, 134, 150, 200, 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200};

// The standard rate nearest the divisor's (a divisor of 7 gives 16457: 19200), as on Linux.
DWORD NearestRate(int32_t rate) {
  int32_t best = kRates[0];
  for (int32_t r : kRates)
    if (std::abs(r - rate) < std::abs(best - rate)) best = r;
  return static_cast<DWORD>(best);
}

std::wstring DeviceName(const std::string& device) {
  std::wstring name(device.begin(), device.end());
  // COM10 and above are reachable only through the device namespace; so is every port.
  if (name.rfind(L"\\\\.\\", 0) != 0) name = L"\\\\.\\" + name;
  return name;
}

struct Port {
  Port() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Port() {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    CloseHandle(event);
  }
  HANDLE handle = INVALID_HANDLE_VALUE;
  HANDLE event;  // for the host's waits
  std::mutex mutex;
  std::condition_variable changed;
  std::string in;
  std::string out;
  bool stopping = false;
  bool broken = false;     // a write failed
  bool readEnded = false;  // a read failed: the port is gone, or its other end closed
};

// One overlapped call, waited for; false when it failed or was cancelled.
bool Finish(HANDLE handle, OVERLAPPED& o, BOOL started, DWORD& done) {
  if (!started && GetLastError() != ERROR_IO_PENDING) return false;
  return GetOverlappedResult(handle, &o, &done, TRUE) != 0;
}

void ReaderLoop(std::shared_ptr<Port> p) {
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  char buf[4096];
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(p->mutex);
      p->changed.wait(lock, [&] { return p->stopping || p->in.size() < kInputHoldLimit; });
      if (p->stopping) break;
    }
    DWORD got = 0;
    ResetEvent(o.hEvent);
    // With no total timeout a read ends only with a byte: none means the end of the port
    // (a pty whose other end closed reads as the end of a file under wine).
    if (!Finish(p->handle, o, ReadFile(p->handle, buf, sizeof buf, nullptr, &o), got) || got == 0) {
      std::lock_guard<std::mutex> lock(p->mutex);
      p->readEnded = !p->stopping;
      SetEvent(p->event);
      break;
    }
    std::lock_guard<std::mutex> lock(p->mutex);
    p->in.append(buf, got);
    SetEvent(p->event);
  }
  CloseHandle(o.hEvent);
}

void ModemLoop(std::shared_ptr<Port> p) {
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (;;) {
    DWORD mask = 0, done = 0;
    ResetEvent(o.hEvent);
    if (!Finish(p->handle, o, WaitCommEvent(p->handle, &mask, &o), done)) break;
    {
      std::lock_guard<std::mutex> lock(p->mutex);
      if (p->stopping) break;
    }
    SetEvent(p->event);  // the door reads the lines' new state in Status
  }
  CloseHandle(o.hEvent);
}

void WriterLoop(std::shared_ptr<Port> p) {
  OVERLAPPED o{};
  o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::unique_lock<std::mutex> lock(p->mutex);
  for (;;) {
    p->changed.wait(lock, [&] { return p->stopping || (!p->out.empty() && !p->broken); });
    if (p->out.empty() || p->broken) break;
    std::string burst;
    burst.swap(p->out);
    lock.unlock();
    DWORD done = 0;
    ResetEvent(o.hEvent);
    const bool ok =
        Finish(p->handle, o, WriteFile(p->handle, burst.data(), static_cast<DWORD>(burst.size()), nullptr, &o), done);
    lock.lock();
    if (!ok) p->broken = true;
    p->changed.notify_all();
    SetEvent(p->event);
  }
  CloseHandle(o.hEvent);
}

class WinComLine : public Line {
 public:
  explicit WinComLine(const LineConfig& config) : config_(config), port_(std::make_shared<Port>()) {}
  ~WinComLine() override { Close(); }

  bool Open(Host&, std::string& error) override {
    port_->handle = CreateFileW(DeviceName(config_.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port_->handle == INVALID_HANDLE_VALUE) {
      error = "cannot open " + config_.device + " (Windows error " + std::to_string(GetLastError()) + ")";
      return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_->handle, &dcb)) {
      error = config_.device + " is not a serial port (Windows error " + std::to_string(GetLastError()) + ")";
      CloseHandle(port_->handle);
      port_->handle = INVALID_HANDLE_VALUE;
      return false;
    }
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;  // the door watches CTS itself
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;  // and does XON/XOFF itself
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    SetCommState(port_->handle, &dcb);
    // A read waits for the first byte, then returns once 2 ms pass without another (Close
    // cancels it at once). The documented "return as soon as a byte is there" setting
    // (MAXDWORD, MAXDWORD, N) is not kept by wine 8, whose read then waits for the whole
    // buffer; an interval timeout alone works the same on both.
    COMMTIMEOUTS timeouts{2, 0, 0, 0, 0};
    SetCommTimeouts(port_->handle, &timeouts);
    SetCommMask(port_->handle, EV_RLSD | EV_CTS | EV_DSR | EV_RING);
    DWORD bits = 0;
    modemLines_ = GetCommModemStatus(port_->handle, &bits) != 0;
    WatchLineEvent(port_->event, true);
    reader_ = std::thread(ReaderLoop, port_);
    modem_ = std::thread(ModemLoop, port_);
    writer_ = std::thread(WriterLoop, port_);
    open_ = true;
    return true;
  }

  void Close() override {
    if (!open_) return;
    open_ = false;
    Flush();
    {
      std::lock_guard<std::mutex> lock(port_->mutex);
      port_->stopping = true;
      port_->changed.notify_all();
    }
    writer_.join();  // what the door wrote last goes out first
    SetCommMask(port_->handle, 0);  // ends WaitCommEvent
    CancelIoEx(port_->handle, nullptr);
    reader_.join();
    modem_.join();
    WatchLineEvent(port_->event, false);
  }

  bool CanWrite() override { return Room() > 0; }
  size_t Room() override {
    std::lock_guard<std::mutex> lock(port_->mutex);
    if (port_->broken) return kOutputBuffer;
    const size_t held = port_->out.size() + pending_.size();
    return held >= kOutputBuffer ? 0 : kOutputBuffer - held;
  }
  void Write(uint8_t byte) override {
    pending_.push_back(static_cast<char>(byte));
    if (pending_.size() >= kOutputBuffer) Flush();
  }
  void Flush() override {
    std::lock_guard<std::mutex> lock(port_->mutex);
    if (!port_->broken && !pending_.empty()) {
      port_->out.append(pending_);
      port_->changed.notify_all();
    }
    pending_.clear();
  }
  size_t Available() override {
    TakeInput();
    return in_.size() - inPos_;
  }
  size_t Read(uint8_t* dest, size_t max) override {
    TakeInput();
    size_t n = 0;
    while (n < max && inPos_ < in_.size()) dest[n++] = static_cast<uint8_t>(in_[inPos_++]);
    if (inPos_ == in_.size()) {
      in_.clear();
      inPos_ = 0;
    }
    return n;
  }
  void SetModemControl(bool dtr, bool rts) override {
    if (!open_ || !modemLines_) return;
    EscapeCommFunction(port_->handle, dtr ? SETDTR : CLRDTR);
    EscapeCommFunction(port_->handle, rts ? SETRTS : CLRRTS);
  }
  ModemStatus Status() override {
    ModemStatus s;
    if (!open_) return s;
    if (!modemLines_) {
      {
        std::lock_guard<std::mutex> lock(port_->mutex);
        s.dcd = !port_->readEnded;
      }
      s.dsr = s.dcd;
      s.cts = Room() > 0;
      return s;
    }
    DWORD bits = 0;
    if (!GetCommModemStatus(port_->handle, &bits)) return s;
    s.dcd = (bits & MS_RLSD_ON) != 0;
    s.dsr = (bits & MS_DSR_ON) != 0;
    s.ri = (bits & MS_RING_ON) != 0;
    s.cts = (config_.noCts || (bits & MS_CTS_ON)) && Room() > 0;
    return s;
  }
  void SetFormat(const LineSettings& settings) override {
    if (!open_) return;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port_->handle, &dcb)) return;
    if (settings.rate > 0) dcb.BaudRate = NearestRate(settings.rate);  // divisor 0: as it is
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = settings.parity == 'O'   ? ODDPARITY
                 : settings.parity == 'E' ? EVENPARITY
                 : settings.parity == 'M' ? MARKPARITY
                 : settings.parity == 'S' ? SPACEPARITY
                                          : NOPARITY;
    dcb.fParity = dcb.Parity != NOPARITY;
    dcb.StopBits = settings.stopBits == 2 ? (settings.dataBits == 5 ? ONE5STOPBITS : TWOSTOPBITS) : ONESTOPBIT;
    SetCommState(port_->handle, &dcb);
    if (settings.sendingBreak != breaking_) {
      breaking_ = settings.sendingBreak;
      if (breaking_)
        SetCommBreak(port_->handle);
      else
        ClearCommBreak(port_->handle);
    }
  }

 private:
  void TakeInput() {
    std::lock_guard<std::mutex> lock(port_->mutex);
    if (port_->in.empty()) return;
    in_ += port_->in;
    port_->in.clear();
    port_->changed.notify_all();
  }

  LineConfig config_;
  std::shared_ptr<Port> port_;
  bool open_ = false;
  bool modemLines_ = false;
  bool breaking_ = false;
  std::string pending_;
  std::string in_;
  size_t inPos_ = 0;
  std::thread reader_;
  std::thread modem_;
  std::thread writer_;
};

}  // namespace

std::unique_ptr<Line> CreateTtyLine(const LineConfig& config) { return std::make_unique<WinComLine>(config); }

}  // namespace host
