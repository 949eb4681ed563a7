// --spy in the Windows build: not offered yet, so the door refuses the option at start
// (exit code 2, the reason on standard error) rather than run without the watchers'
// socket the sysop asked for. The members only forward, for the class's other users.
#include "host/spy/spy_host.h"

namespace host {

std::unique_ptr<SpyHost> SpyHost::Open(Host&, const std::string& path, std::string& error) {
  error = path + ": watching a door is not available in the Windows build yet";
  return nullptr;
}

SpyHost::~SpyHost() = default;
bool SpyHost::KeyAvailable() { return inner_.KeyAvailable(); }
uint8_t SpyHost::TakeKeyByte() { return inner_.TakeKeyByte(); }
void SpyHost::WaitUntil(int64_t deadlineMicros) { inner_.WaitUntil(deadlineMicros); }
void SpyHost::Present(const ScreenImage& screen) { inner_.Present(screen); }
void SpyHost::Beep() { inner_.Beep(); }
void SpyHost::TellSysop(std::string_view cp437Line) { inner_.TellSysop(cp437Line); }

}  // namespace host
