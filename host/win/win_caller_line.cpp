// The caller-line functions whose Linux forms use descriptors and signals.
#include <winsock2.h>
#include <windows.h>

#include "host/lines/caller_line.h"
#include "host/lines/line_config.h"

namespace host {

bool IsConnectedStreamSocket(int fd) {
  if (fd < 0) return false;
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) return false;
  const auto s = static_cast<SOCKET>(fd);
  int type = 0;
  int len = sizeof type;
  if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &len) != 0) {
    // wine's Winsock does not know a socket the parent process made (WSAENOTSOCK), though
    // recv, ReadFile and WriteFile on it work: an open handle of the kind sockets have
    // (a pipe to GetFileType) is taken as the caller's socket there.
    DWORD flags = 0;
    const HANDLE h = reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
    return WSAGetLastError() == WSAENOTSOCK && GetHandleInformation(h, &flags) && GetFileType(h) == FILE_TYPE_PIPE;
  }
  if (type != SOCK_STREAM) return false;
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
