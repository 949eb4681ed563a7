// What the watchers share on every system: the keyboard held by one watcher at a time,
// extended keys kept whole, the newest screen for each, the sysop's notices. The
// connections are the system's (spy_socket.cpp, host/win/win_spy.cpp).
#include "host/spy/spy_host.h"

namespace host {

bool SpyHost::KeyAvailable() {
  Service();
  switch (pair_) {
    case Pair::kWatcher: return !keys_.empty();
    case Pair::kInner: return inner_.KeyAvailable();
    case Pair::kNone: break;
  }
  return !keys_.empty() || inner_.KeyAvailable();
}

uint8_t SpyHost::TakeKeyByte() {
  Service();
  // The scan code of an extended key comes from where its 0 came from.
  const bool fromWatcher =
      pair_ == Pair::kWatcher || (pair_ == Pair::kNone && !keys_.empty() && !inner_.KeyAvailable());
  uint8_t b = 0;
  if (fromWatcher) {
    if (!keys_.empty()) {
      b = keys_.front();
      keys_.pop_front();
    }
  } else {
    b = inner_.TakeKeyByte();
  }
  pair_ = (pair_ == Pair::kNone && b == 0) ? (fromWatcher ? Pair::kWatcher : Pair::kInner) : Pair::kNone;
  return b;
}

void SpyHost::WaitUntil(int64_t deadlineMicros) {
  Service();
  if (!keys_.empty()) return;
  inner_.WaitUntil(deadlineMicros);
  Service();
}

void SpyHost::Present(const ScreenImage& screen) {
  inner_.Present(screen);
  if (!screen.cells) return;
  const spy::ScreenCopy copy = spy::ScreenCopy::Of(screen);
  if (haveScreen_ && copy == screen_) return;
  screen_ = copy;
  haveScreen_ = true;
  // A watcher still taking an older screen gets only the newest one after it.
  for (Watcher& w : watchers_) {
    if (w.out.empty()) Send(w, spy::ScreenMessage(screen_));
    else w.screenDue = true;
  }
  Service();
}

void SpyHost::Beep() {
  inner_.Beep();
  for (Watcher& w : watchers_) Send(w, std::string(1, spy::kBeepMessage));
}

void SpyHost::TellSysop(std::string_view cp437Line) {
  const std::string message = spy::NoticeMessage(cp437Line);
  bool told = false;
  for (Watcher& w : watchers_)
    if (w.id == keyHolder_) {
      Send(w, message);
      told = true;
    }
  if (!told)
    for (Watcher& w : watchers_) Send(w, message);
  if (watchers_.empty()) inner_.TellSysop(cp437Line);
}

void SpyHost::TakeWatcherKey(Watcher& w, const std::string& key) {
  const int64_t now = inner_.NowMicros();
  if (keyHolder_ != 0 && keyHolder_ != w.id && now - holderLastKey_ < kKeyboardHoldMicros) {
    Send(w, std::string(1, spy::kKeysRefused));
    return;
  }
  keyHolder_ = w.id;
  holderLastKey_ = now;
  if (keys_.size() + key.size() > kKeyQueueLimit) return;
  for (char c : key) keys_.push_back(static_cast<uint8_t>(c));
}

void SpyHost::Send(Watcher& w, const std::string& bytes) {
  if (w.fd < 0) return;
  w.out += bytes;
  Flush(w);
}

void SpyHost::FeedKeys(Watcher& w, const char* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (!w.partialKey.empty()) {
      w.partialKey.push_back(bytes[i]);
      TakeWatcherKey(w, w.partialKey);
      w.partialKey.clear();
    } else if (bytes[i] == 0) {
      w.partialKey.assign(1, '\0');
    } else {
      TakeWatcherKey(w, std::string(1, bytes[i]));
    }
  }
}

bool SpyHost::RefillWithDueScreen(Watcher& w) {
  if (!w.out.empty() || !w.screenDue) return false;
  w.screenDue = false;
  w.out = spy::ScreenMessage(screen_);
  return true;
}

}  // namespace host
