// The operating system's side of a stream line (stream_line.h): the few calls that move
// bytes to and from the far side and wait for it. StreamLine keeps everything else (the
// bursts, CTS, the stall rule, telnet, the bounds), so every system runs the same rules:
// descriptors and poll on Linux (fd_io.cpp), a reader and a writer thread with blocking
// calls on Windows (host/win/win_stream_io.cpp).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace host {

class Host;

class StreamIo {
 public:
  StreamIo() = default;
  StreamIo(const StreamIo&) = delete;
  StreamIo& operator=(const StreamIo&) = delete;
  // Lets go of the connection: a backend's own is closed, one the BBS handed down is left
  // open. What was accepted by WriteSome is given a few seconds to go out first.
  virtual ~StreamIo() = default;

  // Neither call blocks. Bytes moved (> 0); 0 from ReadSome: the far side's input has
  // ended; -1 with errno: EAGAIN or EWOULDBLOCK for "not now", EINTR to try again, any
  // other error for a connection that is gone.
  virtual ssize_t ReadSome(char* buf, size_t n) = 0;
  virtual ssize_t WriteSome(const char* buf, size_t n) = 0;
  // The far side's input has ended right behind what was read, without taking a byte.
  virtual bool InputEnded() = 0;

  struct Ready {
    bool input = false;   // something to read, or the input's end or an error
    bool output = false;  // the output takes more
    bool hangUp = false;  // either direction has failed or ended
  };
  // Waits up to `millis` (0: only a look) for input when `input` is set and for room for
  // output when `output` is set; the input's end or an error ends the wait either way.
  virtual Ready Wait(bool input, bool output, int millis) = 0;
  // Waits up to `millis` for room for output alone (or its failure).
  virtual void WaitForRoom(int millis) = 0;

  // The far side has been given up on: what waits to go out need not be waited for.
  virtual void GiveUp() {}

  // The host's blocking waits end when input or its end arrives, while `on`.
  virtual void Watch(Host& host, bool on) = 0;
  // A descriptor whose readiness means input or a hang-up; -1 when there is none.
  virtual int PollFd() const { return -1; }
};

}  // namespace host
