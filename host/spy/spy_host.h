// A host that offers the door's local screen and keyboard to watchers on a Unix-domain
// socket (a named pipe on Windows), around any other host: every call goes on to the host
// inside; each screen the door presents is also sent to every watcher, and the keys of the
// watcher who has the keyboard join the local keys. Only the socket's owner (or root) may
// attach: the socket is made mode 0600 and each connection's peer uid is checked as well
// (on Windows the pipe grants only the door's user, and each client's user SID is checked).
//
// spy_host.cpp holds what the watchers share on every system (the keyboard, screens,
// notices); the connections themselves are spy_socket.cpp's, or host/win/win_spy.cpp's.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/spy/spy_protocol.h"

namespace host {

class SpyHost : public Host {
 public:
  // A watcher who has typed nothing for this long gives the keyboard up to the others.
  static constexpr int64_t kKeyboardHoldMicros = 10'000'000;
  // Keys waiting for the door beyond this many bytes are dropped, as a full BIOS buffer does.
  static constexpr size_t kKeyQueueLimit = 256;

  // Null, with the reason, when the socket cannot be offered at `path`. A socket left
  // there by a door that is gone is replaced; anything else at `path` is left alone.
  // On Windows `path` is a pipe's name (\\.\pipe\NAME, or NAME alone).
  static std::unique_ptr<SpyHost> Open(Host& inner, const std::string& path, std::string& error);
  // Tells the watchers the door has ended and removes the socket.
  ~SpyHost() override;

  size_t Watchers() const { return watchers_.size(); }

  int64_t NowMicros() override { return inner_.NowMicros(); }
  int LookInterval() override { return inner_.LookInterval(); }
  bool KeyAvailable() override;
  uint8_t TakeKeyByte() override;
  void WaitUntil(int64_t deadlineMicros) override;
  void Delay(int64_t micros) override { inner_.Delay(micros); }
  void Present(const ScreenImage& screen) override;
  void Beep() override;
  bool HasTerminal() override { return inner_.HasTerminal(); }
  void Diagnostic(std::string_view cp437Line) override { inner_.Diagnostic(cp437Line); }
  MultitaskerAnswers Multitasker() override { return inner_.Multitasker(); }
  int VideoMode() override { return inner_.VideoMode(); }
  bool IsCga() override { return inner_.IsCga(); }
  bool RunShell(const std::string& program) override { return inner_.RunShell(program); }
  // To the watcher who has the keyboard (every watcher when nobody has).
  void TellSysop(std::string_view cp437Line) override;
  void WatchFd(int fd, bool watch) override { inner_.WatchFd(fd, watch); }
  void Wake() override { inner_.Wake(); }

 private:
  struct Endpoint;  // the listening socket, or the pipe instances: the system's part
  struct Watcher {
    int fd = -1;  // the connected socket (on Windows 0, its pipe kept by the endpoint); -1: gone
    int id = 0;
    std::string out;          // not yet taken by the socket
    bool screenDue = false;   // a newer screen waits until `out` has drained
    std::string partialKey;   // a 0 whose scan code has not come yet
  };

  SpyHost(Host& inner, std::string path, std::unique_ptr<Endpoint> endpoint);
  // Accept, read keys, send what waits: one look at every connection, nothing blocks.
  void Service();
  void Accept();
  void ReadKeys(Watcher& w);
  // Bytes a watcher sent, taken apart into whole keys.
  void FeedKeys(Watcher& w, const char* bytes, size_t count);
  void TakeWatcherKey(Watcher& w, const std::string& key);
  void Send(Watcher& w, const std::string& bytes);
  void Flush(Watcher& w);
  // What follows once a watcher's output has drained: the newest screen, if one waited.
  bool RefillWithDueScreen(Watcher& w);
  void Drop(size_t index);

  Host& inner_;
  std::string path_;
  std::unique_ptr<Endpoint> endpoint_;
  int nextId_ = 1;
  std::vector<Watcher> watchers_;
  bool haveScreen_ = false;
  spy::ScreenCopy screen_;
  std::deque<uint8_t> keys_;     // whole keys from the watcher who has the keyboard
  int keyHolder_ = 0;            // watcher id; 0: nobody
  int64_t holderLastKey_ = 0;
  enum class Pair { kNone, kInner, kWatcher } pair_ = Pair::kNone;  // a scan code is owed
};

}  // namespace host
