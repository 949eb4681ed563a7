// Who is at each end of the watchers' named pipe, for --spy and skrib-sysop attach on
// Windows: the same rule as the Unix-domain socket on Linux, with user SIDs in place of
// user ids. The door's pipe is owned by the door's user and grants that user alone; the
// door checks each client's user, and attach checks who owns the pipe before it sends a
// key there.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace host::winpipe {

// A SID as its bytes (a copy that outlives the token or descriptor it came from).
using Sid = std::vector<uint8_t>;

// The pipe's full name: `\\.\pipe\NAME` as given, or NAME alone taken as that. Empty,
// with the reason, for anything else (a file's path names no pipe on Windows).
std::wstring PipeName(const std::string& given, std::string& error);

Sid OwnUserSid();                              // the user this process runs as
Sid TokenUserSid(HANDLE token);                // empty when the token cannot be read
Sid SidFromText(const std::string& text);      // "S-1-5-18"; empty when malformed
std::string SidText(const Sid& sid);           // for messages
bool SameSid(const Sid& a, const Sid& b);      // false when either is empty
inline const char kLocalSystem[] = "S-1-5-18";  // the service account: Windows' root

// The door: may a client running as `peer` watch a door running as `door`? Only the
// door's own user (the pipe's descriptor already keeps everyone else out).
bool PeerMayWatch(const Sid& peer, const Sid& door);
// attach: may a pipe owned by `owner` have the keys of `me`? Only a door of my own user
// or LocalSystem's; LocalSystem trusts any.
bool MayTrustDoor(const Sid& owner, const Sid& me);

// The user at the client end of a connected pipe: the client's token by impersonation
// (attach opens the pipe at identification level, so the door can read the token but
// never act as the client), or else its process's. Empty, with the reason, when neither
// can be read.
Sid ClientUserSid(HANDLE pipe, std::string& error);
// The owner of the pipe object (the door sets it to its own user).
Sid PipeOwnerSid(HANDLE pipe, std::string& error);

// attach's end: the door's pipe opened for overlapped I/O at identification level (the
// door may read who we are, never act as us), and its owner checked with MayTrustDoor.
// INVALID_HANDLE_VALUE with the line to say, and `refused` set when the pipe is there but
// may not be trusted or entered (exit code 2 rather than 1).
HANDLE ConnectToDoor(const std::string& path, std::string& error, bool& refused);

// The descriptor a door's pipe is made with: owned by `user`, granting `user` alone.
// Null on failure; free with LocalFree.
PSECURITY_DESCRIPTOR OwnerOnlyDescriptor(const Sid& user);

}  // namespace host::winpipe
