// The line behind one COM port, as the UART's line side sees it: bytes out, bytes in,
// DTR/RTS out, DCD/CTS in, the rate and format the door programmed. One backend per
// kind of line (serial device, socket, standard I/O, the tests' simulated line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

class Host;

// Rate and character format as the divisor latch and the line control register give them.
struct LineSettings {
  uint16_t divisor = 12;  // 1.8432 MHz / 16 / divisor
  int32_t rate = 9600;    // 115200 / divisor; 0 when the divisor is 0 (no valid rate)
  int dataBits = 8;       // 5 to 8
  char parity = 'N';      // N, E, O, M (mark), S (space)
  int stopBits = 1;       // 1 or 2 (1.5 for five data bits is reported as 2)
  bool sendingBreak = false;
};

struct ModemStatus {
  bool dcd = false;  // carrier: the call (or the connection) is up
  bool cts = false;  // clear to send: the far side can take more
  bool dsr = false;
  bool ri = false;
};

class Line {
 public:
  Line() = default;
  Line(const Line&) = delete;
  Line& operator=(const Line&) = delete;
  virtual ~Line();  // detaches the line from any COM port it is wired to

  // Make the connection, once, when the door first uses the port. False with a reason.
  virtual bool Open(Host& host, std::string& error) {
    (void)host;
    (void)error;
    return true;
  }
  // Hand the connection back (the port's machine is powered off or rewired).
  virtual void Close() {}

  // Transmit: false while the line cannot take another byte (the UART then reports its
  // holding register busy). Bytes collect and go out per burst.
  virtual bool CanWrite() = 0;
  // How many more bytes the line takes now, so a UART need not ask before each one; a
  // line that can only say yes or no answers 1 or 0.
  virtual size_t Room() { return CanWrite() ? 1 : 0; }
  virtual void Write(uint8_t byte) = 0;
  // Several bytes at once, as Write of each in turn.
  virtual void WriteBytes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) Write(bytes[i]);
  }
  // The line that takes the bytes written here: a layer that passes them on unchanged
  // names the one below, so a UART can hand each byte straight to it.
  virtual Line& Sender() { return *this; }
  // Push collected output out now (before a wait, when the buffer fills, at the end).
  virtual void Flush() {}

  // Receive: bytes that have arrived and wait to be taken; never blocks.
  virtual size_t Available() = 0;
  virtual size_t Read(uint8_t* dest, size_t max) = 0;

  // Modem control out and modem status in.
  virtual void SetModemControl(bool dtr, bool rts) = 0;
  virtual ModemStatus Status() = 0;

  // The rate and format changed (a divisor or line control write).
  virtual void SetFormat(const LineSettings& settings) { (void)settings; }

  // Take in what the far side sent (called whenever the machine looks at its devices).
  virtual void Poll() {}
  // A descriptor whose readiness means input or a hang-up; -1 when there is none.
  virtual int PollFd() const { return -1; }
  // True only when nothing waits to be read and Status() would answer what it answered
  // last, so the UART may skip its poll; a line that cannot tell says false.
  virtual bool Settled() { return false; }
};

namespace detail {
inline uint32_t wiringGeneration = 0;
}
// Changes whenever any port's wiring does (an attachment, a line opened or closed), so a
// UART that keeps its line at hand knows when to ask again.
inline uint32_t LineWiringGeneration() { return detail::wiringGeneration; }

// Wire COMn (1 to 4) of the machine to a line; nullptr takes the wiring away again (the
// port then gets its configured backend). A line is unwired when it is destroyed.
void AttachLine(int port, Line* line);
void DetachLine(Line* line);

// The line behind COMn for the UART: the attached one, else the configured backend,
// created and opened on first use (an open that fails is reported once through the
// host's diagnostic line and leaves a line without carrier). On the simulated host an
// unattached port has no carrier.
Line& LineForPort(int port, Host& host);

// Close and forget the backends opened so far (at power-on); attachments stay.
void ResetLines();

}  // namespace host
