// The caller-line functions whose Linux forms use descriptors and signals.
#include <winsock2.h>
#include <windows.h>

#include "host/lines/caller_line.h"
#include "host/lines/line_config.h"

namespace host {

bool IsConnectedStreamSocket(int fd) {
  if (fd < 0) return false;
  const auto s = static_cast<SOCKET>(fd);
  int type = 0;
  int len = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) != 0 || type != SOCK_STREAM)
    return false;
  sockaddr_storage peer{};
  int peerLen = sizeof peer;
  return getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;
}

void KeepDescriptorFromChildren(const std::string& text) {
  LineConfig config;
  std::string error;
  if (!ParseLineConfig(text, config, error) || config.kind != LineConfig::Kind::kFd || config.fd < 0) return;
  // The handle the BBS let this process inherit is not passed on to the sysop's shell.
  SetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(config.fd)), HANDLE_FLAG_INHERIT, 0);
}

// Windows sends no hang-up signal; a caller's line ends when its socket does.
void CatchHangupSignal() {}

}  // namespace host
