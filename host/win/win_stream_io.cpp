// Two threads per line move the bytes with blocking calls: the reader takes what the far
// side sends into a block-sized buffer and wakes the host's wait (the line's own event,
// line_events.h); the writer sends the burst the stream line hands it. "Room for output"
// is a writer with nothing in hand, so the stream line's burst, CTS and stall rule see
// the same as they do on a socket's send buffer on Linux.
//
// An inherited handle under wine: its Winsock does not know a socket that the parent
// process created, so send and getsockopt on it fail with WSAENOTSOCK, while recv,
// ReadFile and WriteFile on the same handle work. The writer falls back to WriteFile on
// that error, so the line works on Windows (Winsock throughout) and under wine alike.
#include "host/win/win_stream_io.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/win/line_events.h"

namespace host {
namespace {

constexpr size_t kBlock = 4096;  // the reader holds at most this much before the line takes it
constexpr auto kFinalSend = std::chrono::seconds(3);

// What the two threads and the door's thread share. Held by a shared pointer, so that a
// thread still blocked in recv or send when the line goes (a BBS's socket is not closed
// by the door) touches nothing freed.
struct Shared {
  Shared() : event(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~Shared() { CloseHandle(event); }
  HANDLE event;  // set by the threads: the host's wait ends
  std::mutex mutex;
  std::condition_variable changed;
  SOCKET socket = INVALID_SOCKET;
  HANDLE input = nullptr;  // pipes in place of the socket
  HANDLE output = nullptr;
  std::string in;           // received, not yet taken by the line
  bool inputEnded = false;  // the far side's end, or a reset
  std::string out;          // the burst in the writer's hands
  bool sending = false;
  bool broken = false;      // a send failed, or the far side was given up on
  bool stopping = false;
  bool writerDone = false;
};

void Signal(Shared& s) {
  s.changed.notify_all();
  SetEvent(s.event);
}

void ReaderLoop(std::shared_ptr<Shared> s) {
  char buf[kBlock];
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(s->mutex);
      s->changed.wait(lock, [&] { return s->stopping || s->in.size() < kBlock; });
      if (s->stopping) return;
    }
    int n = -1;
    if (s->input) {
      DWORD got = 0;
      n = ReadFile(s->input, buf, sizeof buf, &got, nullptr) ? static_cast<int>(got) : -1;  // 0: the end
    } else {
      n = recv(s->socket, buf, sizeof buf, 0);
    }
    std::lock_guard<std::mutex> lock(s->mutex);
    if (n > 0) s->in.append(buf, static_cast<size_t>(n));
    else s->inputEnded = true;  // an orderly end (0) or a reset
    Signal(*s);
    if (n <= 0) return;
  }
}

// send, or WriteFile where Winsock does not know the handle (see the top of the file).
bool SendAll(SOCKET socket, const char* data, size_t size, bool& useWriteFile) {
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(size, 64 * 1024));
    int put = -1;
    if (!useWriteFile) {
      put = send(socket, data, chunk, 0);
      if (put < 0 && WSAGetLastError() == WSAENOTSOCK) useWriteFile = true;
    }
    if (useWriteFile) {
      DWORD written = 0;
      put = WriteFile(reinterpret_cast<HANDLE>(socket), data, static_cast<DWORD>(chunk), &written, nullptr)
                ? static_cast<int>(written)
                : -1;
    }
    if (put <= 0) return false;
    data += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

void WriterLoop(std::shared_ptr<Shared> s) {
  bool useWriteFile = s->output != nullptr;
  const SOCKET to = s->output ? reinterpret_cast<SOCKET>(s->output) : s->socket;
  std::unique_lock<std::mutex> lock(s->mutex);
  for (;;) {
    s->changed.wait(lock, [&] { return s->stopping || s->sending; });
    if (!s->sending) break;  // stopping with nothing left to send
    std::string burst;
    burst.swap(s->out);
    lock.unlock();
    const bool ok = SendAll(to, burst.data(), burst.size(), useWriteFile);
    lock.lock();
    s->sending = false;
    if (!ok) s->broken = true;
    Signal(*s);
  }
  s->writerDone = true;
  s->changed.notify_all();
}

class WinStreamIo : public StreamIo {
 public:
  WinStreamIo(SOCKET socket, HANDLE input, HANDLE output, bool own)
      : shared_(std::make_shared<Shared>()), own_(own) {
    shared_->socket = socket;
    shared_->input = input;
    shared_->output = output;
    std::thread(ReaderLoop, shared_).detach();
    std::thread(WriterLoop, shared_).detach();
  }

  ~WinStreamIo() override {
    WatchLineEvent(shared_->event, false);
    {
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->stopping = true;
      shared_->changed.notify_all();
      // What the door wrote last goes out, for a while at most.
      shared_->changed.wait_for(lock, kFinalSend, [&] { return shared_->writerDone || shared_->broken; });
    }
    if (own_) {
      shutdown(shared_->socket, SD_BOTH);
      closesocket(shared_->socket);  // ends a recv or send still blocked in the threads
    }
  }

  ssize_t ReadSome(char* buf, size_t n) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (!shared_->in.empty()) {
      const size_t k = std::min(n, shared_->in.size());
      std::memcpy(buf, shared_->in.data(), k);
      shared_->in.erase(0, k);
      shared_->changed.notify_all();  // the reader has room again
      return static_cast<ssize_t>(k);
    }
    if (shared_->inputEnded) return 0;
    errno = EAGAIN;
    return -1;
  }

  ssize_t WriteSome(const char* buf, size_t n) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->broken) {
      errno = EPIPE;
      return -1;
    }
    if (shared_->sending || n == 0) {
      errno = EAGAIN;
      return -1;
    }
    shared_->out.assign(buf, n);
    shared_->sending = true;
    shared_->changed.notify_all();
    return static_cast<ssize_t>(n);
  }

  bool InputEnded() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->inputEnded && shared_->in.empty();
  }

  // As poll(2) answers: input (or its end) when it was asked for, room when it was asked
  // for, a failed connection always.
  Ready Wait(bool input, bool output, int millis) override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    Ready ready;
    const auto look = [&] {
      ready.input = input && (!shared_->in.empty() || shared_->inputEnded);
      ready.output = output && (!shared_->sending || shared_->broken);
      ready.hangUp = shared_->broken;
      return ready.input || ready.output || ready.hangUp;
    };
    if (millis > 0) shared_->changed.wait_for(lock, std::chrono::milliseconds(millis), look);
    else look();
    return ready;
  }

  void WaitForRoom(int millis) override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->changed.wait_for(lock, std::chrono::milliseconds(millis),
                              [&] { return !shared_->sending || shared_->broken; });
  }

  void GiveUp() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->broken = true;
    shared_->out.clear();
  }

  void Watch(Host&, bool on) override { WatchLineEvent(shared_->event, on); }

 private:
  std::shared_ptr<Shared> shared_;
  bool own_;
};

}  // namespace

std::unique_ptr<StreamIo> MakeSocketIo(SOCKET socket, bool own) {
  return std::make_unique<WinStreamIo>(socket, nullptr, nullptr, own);
}

std::unique_ptr<StreamIo> MakePipeIo(HANDLE input, HANDLE output) {
  return std::make_unique<WinStreamIo>(INVALID_SOCKET, input, output, false);
}

}  // namespace host
