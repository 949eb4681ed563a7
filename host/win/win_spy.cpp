// The watchers' connections on Windows: a named pipe, one instance per watcher. wine 8's
// Winsock has no AF_UNIX (socket() answers WSAEAFNOSUPPORT), while its named pipes work,
// so the door offers its screen on \\.\pipe\NAME: the pipe is owned by the door's user
// and grants that user alone, remote clients are refused (PIPE_REJECT_REMOTE_CLIENTS),
// and each client's user SID is checked as the Linux socket checks the peer's uid.
//
// Everything is overlapped I/O whose events the host's one wait includes (line_events.h),
// looked at without blocking by Service(): an idle door sleeps until a watcher connects,
// types or takes what was sent.
#include <windows.h>

#include <initializer_list>
#include <map>
#include <memory>

#include "host/spy/spy_host.h"
#include "host/win/line_events.h"
#include "host/win/win_pipe_owner.h"

namespace host {
namespace {

// More than this waiting for one watcher means it has stopped reading: it is let go.
constexpr size_t kWatcherBacklogLimit = 1 << 20;
// Each watcher is a pipe instance and two events in the host's wait.
constexpr DWORD kMaxWatchers = 8;
constexpr DWORD kPipeBuffer = 64 * 1024;

struct Overlapped {
  OVERLAPPED ov{};
  bool busy = false;
  Overlapped() { ov.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
  ~Overlapped() { CloseHandle(ov.hEvent); }
  Overlapped(const Overlapped&) = delete;
  Overlapped& operator=(const Overlapped&) = delete;
  // The event, not the OVERLAPPED's status word: wine fills that in only as the thread
  // next calls into its server, while the event is set when the I/O ends.
  bool Done() const { return busy && WaitForSingleObject(ov.hEvent, 0) == WAIT_OBJECT_0; }
};

// Cancels what is under way on `pipe` and waits for it to end, so that no buffer or
// OVERLAPPED is freed while the system may still write to it.
void CancelAndWait(HANDLE pipe, std::initializer_list<Overlapped*> operations) {
  CancelIoEx(pipe, nullptr);
  for (Overlapped* o : operations) {
    if (!o->busy) continue;
    DWORD n = 0;
    GetOverlappedResult(pipe, &o->ov, &n, TRUE);
    o->busy = false;
  }
}

struct Pipe {
  HANDLE handle = INVALID_HANDLE_VALUE;
  Overlapped read;
  char readBuffer[256];
  Overlapped write;
  std::string writing;  // the bytes of the write under way

  explicit Pipe(HANDLE h) : handle(h) {
    WatchLineEvent(read.ov.hEvent, true);
    WatchLineEvent(write.ov.hEvent, true);
  }
  ~Pipe() {
    CancelAndWait(handle, {&read, &write});
    WatchLineEvent(read.ov.hEvent, false);
    WatchLineEvent(write.ov.hEvent, false);
    CloseHandle(handle);
  }
  // False when the client has gone.
  bool StartRead() {
    if (read.busy) return true;
    if (!ReadFile(handle, readBuffer, sizeof readBuffer, nullptr, &read.ov) && GetLastError() != ERROR_IO_PENDING)
      return false;
    read.busy = true;
    return true;
  }
};

// Writes one byte to a client that is being sent away, waiting a moment at most.
void TellAndClose(HANDLE pipe, char message) {
  Overlapped o;
  DWORD n = 0;
  if (WriteFile(pipe, &message, 1, nullptr, &o.ov) || GetLastError() == ERROR_IO_PENDING) {
    o.busy = true;
    if (WaitForSingleObject(o.ov.hEvent, 100) != WAIT_OBJECT_0) CancelIoEx(pipe, &o.ov);
    GetOverlappedResult(pipe, &o.ov, &n, TRUE);
  }
  // Closed, not disconnected: a disconnect would throw away the byte before it is read.
  CloseHandle(pipe);
}

}  // namespace

struct SpyHost::Endpoint {
  std::wstring name;
  winpipe::Sid doorUser;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  HANDLE listening = INVALID_HANDLE_VALUE;  // the instance waiting for the next watcher
  Overlapped connect;
  std::map<int, std::unique_ptr<Pipe>> pipes;  // by watcher id

  Endpoint() { WatchLineEvent(connect.ov.hEvent, true); }
  ~Endpoint() {
    StopListening();
    pipes.clear();
    WatchLineEvent(connect.ov.hEvent, false);
    if (descriptor) LocalFree(descriptor);
  }
  void StopListening() {
    if (listening == INVALID_HANDLE_VALUE) return;
    CancelAndWait(listening, {&connect});
    CloseHandle(listening);
    listening = INVALID_HANDLE_VALUE;
  }
  // A new instance waits for the next client; false when none can be made (as many
  // watchers as the pipe takes, or the error in `error`).
  bool Listen(bool first, std::string* error) {
    if (listening != INVALID_HANDLE_VALUE) return true;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const DWORD openMode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    listening = CreateNamedPipeW(name.c_str(), openMode, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 kMaxWatchers, kPipeBuffer, 4096, 0, &attributes);
    if (listening == INVALID_HANDLE_VALUE) {
      if (error) *error = "error " + std::to_string(GetLastError());
      return false;
    }
    ResetEvent(connect.ov.hEvent);
    if (ConnectNamedPipe(listening, &connect.ov) || GetLastError() == ERROR_IO_PENDING) {
      connect.busy = true;
    } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
      connect.busy = false;
      SetEvent(connect.ov.hEvent);  // a client came between the two calls
    } else {
      if (error) *error = "error " + std::to_string(GetLastError());
      CloseHandle(listening);
      listening = INVALID_HANDLE_VALUE;
      return false;
    }
    return true;
  }
  // The instance a client has connected to, or INVALID_HANDLE_VALUE.
  HANDLE TakeConnected() {
    if (listening == INVALID_HANDLE_VALUE) return INVALID_HANDLE_VALUE;
    if (connect.busy) {
      if (!connect.Done()) return INVALID_HANDLE_VALUE;
      DWORD n = 0;
      const bool ok = GetOverlappedResult(listening, &connect.ov, &n, FALSE);
      if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) return INVALID_HANDLE_VALUE;
      connect.busy = false;
      if (!ok) {  // gone before it was seen
        DisconnectNamedPipe(listening);
        CloseHandle(listening);
        listening = INVALID_HANDLE_VALUE;
        return INVALID_HANDLE_VALUE;
      }
    } else if (WaitForSingleObject(connect.ov.hEvent, 0) != WAIT_OBJECT_0) {
      return INVALID_HANDLE_VALUE;
    }
    ResetEvent(connect.ov.hEvent);
    const HANDLE h = listening;
    listening = INVALID_HANDLE_VALUE;
    return h;
  }
};

SpyHost::SpyHost(Host& inner, std::string path, std::unique_ptr<Endpoint> endpoint)
    : inner_(inner), path_(std::move(path)), endpoint_(std::move(endpoint)) {}

std::unique_ptr<SpyHost> SpyHost::Open(Host& inner, const std::string& path, std::string& error) {
  auto endpoint = std::make_unique<Endpoint>();
  endpoint->name = winpipe::PipeName(path, error);
  if (endpoint->name.empty()) return nullptr;
  // A pipe of that name already there: another door's (or a stranger's, waiting for a
  // sysop's keys). FILE_FLAG_FIRST_PIPE_INSTANCE says so on Windows; wine 8 does not
  // enforce that flag, so the name is tried first.
  const HANDLE probe = CreateFileW(endpoint->name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
  const DWORD probeError = GetLastError();
  if (probe != INVALID_HANDLE_VALUE) CloseHandle(probe);
  if (probe != INVALID_HANDLE_VALUE || probeError != ERROR_FILE_NOT_FOUND) {
    error = "a pipe named '" + path + "' is already offered (by a door, or by someone else); it is left alone";
    return nullptr;
  }
  endpoint->doorUser = winpipe::OwnUserSid();
  endpoint->descriptor = winpipe::OwnerOnlyDescriptor(endpoint->doorUser);
  if (!endpoint->descriptor) {
    error = "cannot make the pipe's security descriptor (error " + std::to_string(GetLastError()) + ")";
    return nullptr;
  }
  std::string why;
  if (!endpoint->Listen(true, &why)) {
    error = GetLastError() == ERROR_ACCESS_DENIED ? "a pipe named '" + path + "' is already offered; it is left alone"
                                                  : "cannot offer the screen at '" + path + "': " + why;
    return nullptr;
  }
  return std::unique_ptr<SpyHost>(new SpyHost(inner, path, std::move(endpoint)));
}

SpyHost::~SpyHost() {
  for (Watcher& w : watchers_) {
    Flush(w);
    auto it = endpoint_->pipes.find(w.id);
    if (w.fd < 0 || it == endpoint_->pipes.end()) continue;
    Pipe& pipe = *it->second;
    if (w.out.empty() && !pipe.write.busy) {
      // The end, as the last thing the watcher reads; closing keeps it readable.
      CancelAndWait(pipe.handle, {&pipe.read});
      const HANDLE h = pipe.handle;
      pipe.handle = INVALID_HANDLE_VALUE;
      endpoint_->pipes.erase(it);
      TellAndClose(h, spy::kDoorEnded);
    }
  }
  endpoint_.reset();  // every pipe closed, the name gone with the last handle
}

void SpyHost::Service() {
  Accept();
  for (Watcher& w : watchers_) {
    ReadKeys(w);
    Flush(w);
  }
  for (size_t i = watchers_.size(); i-- > 0;)
    if (watchers_[i].fd < 0) Drop(i);
  if (watchers_.size() < kMaxWatchers) endpoint_->Listen(false, nullptr);
}

void SpyHost::Accept() {
  for (;;) {
    const HANDLE h = endpoint_->TakeConnected();
    if (h == INVALID_HANDLE_VALUE) return;
    std::string why;
    const winpipe::Sid peer = winpipe::ClientUserSid(h, why);
    if (!winpipe::PeerMayWatch(peer, endpoint_->doorUser)) {
      TellAndClose(h, spy::kNotOwner);
    } else {
      Watcher w;
      w.fd = 0;
      w.id = nextId_++;
      auto pipe = std::make_unique<Pipe>(h);
      const bool reading = pipe->StartRead();
      endpoint_->pipes.emplace(w.id, std::move(pipe));
      if (!reading) w.fd = -1;
      watchers_.push_back(std::move(w));
      Send(watchers_.back(), spy::HelloMessage());
      if (haveScreen_) Send(watchers_.back(), spy::ScreenMessage(screen_));
    }
    if (watchers_.size() >= kMaxWatchers || !endpoint_->Listen(false, nullptr)) return;
  }
}

void SpyHost::ReadKeys(Watcher& w) {
  auto it = endpoint_->pipes.find(w.id);
  if (w.fd < 0 || it == endpoint_->pipes.end()) return;
  Pipe& pipe = *it->second;
  // A bounded number of reads a look: a flood of keys is dropped by the key queue anyway.
  for (int i = 0; i < 16 && pipe.read.Done(); ++i) {
    DWORD n = 0;
    const bool ok = GetOverlappedResult(pipe.handle, &pipe.read.ov, &n, FALSE);
    if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) return;
    pipe.read.busy = false;
    if (!ok) {
      w.fd = -1;  // detached; dropped after this service
      return;
    }
    FeedKeys(w, pipe.readBuffer, n);
    if (w.fd < 0) return;
    if (!pipe.StartRead()) {
      w.fd = -1;
      return;
    }
  }
}

void SpyHost::Flush(Watcher& w) {
  auto it = endpoint_->pipes.find(w.id);
  if (w.fd < 0 || it == endpoint_->pipes.end()) return;
  Pipe& pipe = *it->second;
  for (;;) {
    if (pipe.write.busy) {
      if (!pipe.write.Done()) break;
      DWORD n = 0;
      const bool ok = GetOverlappedResult(pipe.handle, &pipe.write.ov, &n, FALSE);
      if (!ok && GetLastError() == ERROR_IO_INCOMPLETE) break;
      pipe.write.busy = false;
      ResetEvent(pipe.write.ov.hEvent);  // no write under way: the host's wait must not see it
      pipe.writing.clear();
      if (!ok) {
        w.fd = -1;  // gone
        return;
      }
    }
    RefillWithDueScreen(w);
    if (w.out.empty()) return;
    pipe.writing.swap(w.out);
    w.out.clear();
    if (!WriteFile(pipe.handle, pipe.writing.data(), static_cast<DWORD>(pipe.writing.size()), nullptr, &pipe.write.ov) &&
        GetLastError() != ERROR_IO_PENDING) {
      w.fd = -1;
      return;
    }
    pipe.write.busy = true;
  }
  if (w.out.size() > kWatcherBacklogLimit) w.fd = -1;  // no longer reading
}

void SpyHost::Drop(size_t index) {
  if (watchers_[index].id == keyHolder_) keyHolder_ = 0;
  endpoint_->pipes.erase(watchers_[index].id);
  watchers_.erase(watchers_.begin() + static_cast<long>(index));
}

}  // namespace host
