/*
 * Names a local pipe, finds the Windows user at either end of it and decides whether the two may
 * deal with each other. A connecting program goes through ConnectToDoor, which builds the full
 * name, opens the pipe and checks its owner before handing the handle back. For the serving side,
 * OwnerOnlyDescriptor limits who can open the pipe, and ClientUserSid finds the user that
 * PeerMayWatch compares. A lookup that fails gives an empty Sid, which SameSid matches with
 * nothing, not even another empty one.
 */
#include "host/win/win_pipe_owner.h"

#include <aclapi.h>
#include <sddl.h>

#include <cstring>

namespace host::winpipe {
namespace {

constexpr char kPrefix[] = "\\\\.\\pipe\\";
// sizeof counts the closing null, so the length is 9, which leaves 247 characters for the name
// itself.
constexpr size_t kPrefixLength = sizeof kPrefix - 1;
constexpr size_t kMaxNameLength = 256;  // the whole name ("Pipe Names", Microsoft Learn)

// Empty text and invalid UTF-8 both give an empty string, which PipeName reports as a bad name.
std::wstring Widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

// The bytes are copied because the source SID lies in memory that the callers release.
Sid CopySid(PSID sid) {
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const uint8_t*>(sid);
  return Sid(bytes, bytes + GetLengthSid(sid));
}

}  // namespace

// The prefix is matched without regard to case and put back in one spelling, so \\.\PIPE\door and
// door both give \\.\pipe\door. The prefix alone is not stripped and fails on its backslashes.
std::wstring PipeName(const std::string& given, std::string& error) {
  std::string name = given;
  if (given.size() > kPrefixLength && _strnicmp(given.c_str(), kPrefix, kPrefixLength) == 0)
    name = given.substr(kPrefixLength);
  bool plain = !name.empty();
  // Without the unsigned cast, UTF-8 bytes from 0x80 up would be negative where char is signed,
  // and would be refused as control characters.
  for (const char c : name)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) plain = false;
  const std::wstring wide = plain ? Widen(kPrefix + name) : std::wstring();
  if (wide.empty() || wide.size() > kMaxNameLength) {
    error = "'" + given + "' names no pipe: give \\\\.\\pipe\\NAME, or NAME alone (no \\, / or :, at most " +
            std::to_string(kMaxNameLength - kPrefixLength) + " characters)";
    return {};
  }
  return wide;
}

Sid TokenUserSid(HANDLE token) {
  DWORD size = 0;
  // This first call is expected to fail; it only tells the size needed.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<uint8_t> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return CopySid(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid);
}

Sid OwnUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  Sid sid = TokenUserSid(token);
  CloseHandle(token);
  return sid;
}

Sid SidFromText(const std::string& text) {
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(text.c_str(), &sid)) return {};
  Sid copy = CopySid(sid);
  LocalFree(sid);
  return copy;
}

std::string SidText(const Sid& sid) {
  if (sid.empty()) return "(unknown)";
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(const_cast<uint8_t*>(sid.data()), &text)) return "(unknown)";
  std::string copy = text;
  LocalFree(text);
  return copy;
}

// The empty tests come first because EqualSid needs two real SIDs to read.
bool SameSid(const Sid& a, const Sid& b) {
  return !a.empty() && !b.empty() && EqualSid(const_cast<uint8_t*>(a.data()), const_cast<uint8_t*>(b.data()));
}

bool PeerMayWatch(const Sid& peer, const Sid& door) { return SameSid(peer, door); }

// When `me` is LocalSystem any owner passes, even an empty one, so ConnectToDoor tests for an
// empty owner separately.
bool MayTrustDoor(const Sid& owner, const Sid& me) {
  const Sid system = SidFromText(kLocalSystem);
  return SameSid(owner, me) || SameSid(owner, system) || SameSid(me, system);
}

// Asks the pipe connection first, then the client's process; `error` is set only when both give no
// user.
Sid ClientUserSid(HANDLE pipe, std::string& error) {
  Sid sid;
  if (ImpersonateNamedPipeClient(pipe)) {
    HANDLE token = nullptr;
    // Opened as the door itself: at identification level the client's token may be read,
    // not used.
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
      sid = TokenUserSid(token);
      CloseHandle(token);
    }
    // Must come before the return and the second attempt: until then the thread acts as the
    // client, and OpenProcess below would be judged by the client's rights.
    RevertToSelf();
    if (!sid.empty()) return sid;
  }
  // Older systems impersonate only once the client has written; its process says too.
  ULONG pid = 0;
  if (GetNamedPipeClientProcessId(pipe, &pid) && pid != 0) {
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
      HANDLE token = nullptr;
      if (OpenProcessToken(process, TOKEN_QUERY, &token)) {
        sid = TokenUserSid(token);
        CloseHandle(token);
      }
      CloseHandle(process);
    }
  }
  if (sid.empty()) error = "cannot tell which user the client runs as (error " + std::to_string(GetLastError()) + ")";
  return sid;
}

Sid PipeOwnerSid(HANDLE pipe, std::string& error) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD e = GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                                  &descriptor);
  // `owner` points into the descriptor, so it is copied before the descriptor is freed.
  Sid sid = e == ERROR_SUCCESS ? CopySid(owner) : Sid();
  if (descriptor) LocalFree(descriptor);
  if (sid.empty()) error = "cannot tell who serves it (error " + std::to_string(e) + ")";
  return sid;
}

// The caller closes the returned handle, which is opened for overlapped I/O. `refused` is true
// when access or the owner check failed, and false for a bad name, an absent door or a busy one.
HANDLE ConnectToDoor(const std::string& path, std::string& error, bool& refused) {
  refused = false;
  const std::wstring name = PipeName(path, error);
  if (name.empty()) return INVALID_HANDLE_VALUE;
  HANDLE pipe = INVALID_HANDLE_VALUE;
  DWORD e = ERROR_SUCCESS;
  for (int tries = 0; tries < 2; ++tries) {
    // At identification level the server can learn who is connecting but cannot act as that user;
    // the level counts only with SECURITY_SQOS_PRESENT.
    pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    e = GetLastError();
    // Every instance taken: the door makes the next one as it takes a watcher in, or
    // has as many watchers as it takes. Two seconds at most for a free one.
    if (pipe != INVALID_HANDLE_VALUE || e != ERROR_PIPE_BUSY || tries == 1) break;
    // The result is not needed: another client may take the freed instance first, so the second
    // CreateFileW decides.
    WaitNamedPipeW(name.c_str(), 2000);
  }
  if (pipe == INVALID_HANDLE_VALUE) {
    if (e == ERROR_FILE_NOT_FOUND) {
      error = "no door is offering its screen at '" + path + "'";
    } else if (e == ERROR_ACCESS_DENIED) {
      error = "'" + path + "': permission denied (only the door's owner may attach)";
      refused = true;
    } else if (e == ERROR_PIPE_BUSY) {
      error = "'" + path + "': the door has as many watchers as it takes";
    } else {
      error = "cannot attach to '" + path + "': error " + std::to_string(e);
    }
    return INVALID_HANDLE_VALUE;
  }
  std::string why;
  const Sid owner = PipeOwnerSid(pipe, why);
  // Checked on the open handle, before it is returned for use, so the answer concerns the very
  // pipe that was reached.
  if (owner.empty() || !MayTrustDoor(owner, OwnUserSid())) {
    error = owner.empty() ? "'" + path + "': " + why + "; not attached"
                          : "'" + path + "' is served by " + SidText(owner) + ", not by you or LocalSystem; not attached";
    refused = true;
    CloseHandle(pipe);
    return INVALID_HANDLE_VALUE;
  }
  return pipe;
}

// The caller frees the result with LocalFree. Null means failure and must be checked, since
// Windows takes a null descriptor in the security attributes as a request for default access.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor(const Sid& user) {
  if (user.empty()) return nullptr;
  // If the SID has no text form, "(unknown)" ends up in the string, the conversion fails and null
  // is returned.
  const std::string who = SidText(user);
  // Owner the user; a protected DACL with one entry: all access for the user alone.
  const std::string text = "O:" + who + "D:P(A;;GA;;;" + who + ")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(text.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return descriptor;
}

}  // namespace host::winpipe
