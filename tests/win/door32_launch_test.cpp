// A Windows BBS's launch, played by the test: it listens on 127.0.0.1, accepts a caller,
// writes DOOR32.SYS with the caller's socket handle (comm type 2) and starts skrib.exe
// with that handle inherited. The caller views the board, saves an entry; the door ends
// with exit code 0 and the entry is on the board. Also a door that connects back (tcp:).
// This build has no telnet yet (it needs libtelnet): the handle is named fd:N, as for a
// BBS that strips telnet itself, and a raw telnet socket is refused with the reason.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kDeadlineMillis = 30000;  // generous: wine starts a process in a second or two

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary);
  out << bytes;
}

fs::path ThisProgram() {
  wchar_t buf[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return fs::path(std::wstring(buf, n));
}

// The door program of this build: build-win64/skrib.exe, beside the tests' folder.
fs::path DoorProgram() { return ThisProgram().parent_path().parent_path() / "skrib.exe"; }

// A scratch node: the sample board, and the DoorConfig file for a DOOR32 BBS.
struct Node {
  Node() {
    wchar_t tmp[MAX_PATH];
    GetTempPathW(MAX_PATH, tmp);
    dir = fs::path(tmp) / ("skrib-win-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()));
    fs::create_directories(dir / "node1");
    const fs::path board = fs::path(SKRIB_SOURCE_DIR) / "examples" / "board";
    for (const char* name : {"skribset.cfg", "title.ans", "title.asc", "Skrib.dat"})
      WriteAll(dir / name, ReadAll(board / name));
    WriteAll(dir / "door.cfg", "DOOR32\r\n" + (dir / "node1").string() + "\r\n\r\n\r\n0\r\n");
  }
  ~Node() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  fs::path dir;
};

std::string Door32Sys(uintptr_t handle) {
  const std::string text = ReadAll(fs::path(SKRIB_SOURCE_DIR) / "tests" / "dropfiles" / "fixtures" / "DOOR32.SYS");
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
    lines.push_back(text.substr(start, at - start));
  lines.resize(std::max<size_t>(lines.size(), 3));
  lines[0] = "2";  // comm type 2: a socket
  lines[1] = std::to_string(handle);
  lines[2] = "0";
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

class Winsock : public ::testing::Test {
 protected:
  void SetUp() override {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  }
  void TearDown() override { WSACleanup(); }
};

SOCKET Listener(int& port) {
  SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0) return INVALID_SOCKET;
  int len = sizeof a;
  getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return l;
}

SOCKET AcceptWithin(SOCKET listener, int millis) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(listener, &ready);
  timeval wait{millis / 1000, (millis % 1000) * 1000};
  if (select(0, &ready, nullptr, nullptr, &wait) != 1) return INVALID_SOCKET;
  return accept(listener, nullptr, nullptr);
}

// The caller's end: what the door sent so far, waited on with a deadline.
struct Caller {
  explicit Caller(SOCKET s) : socket(s) {}
  ~Caller() { closesocket(socket); }
  bool WaitFor(const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMillis);
    while (text.find(what, seen) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      fd_set ready;
      FD_ZERO(&ready);
      FD_SET(socket, &ready);
      timeval wait{static_cast<long>(left.count() / 1000), static_cast<long>(left.count() % 1000) * 1000};
      if (select(0, &ready, nullptr, nullptr, &wait) != 1) return false;
      char buf[4096];
      const int n = recv(socket, buf, sizeof buf, 0);
      if (n <= 0) return false;
      text.append(buf, static_cast<size_t>(n));
    }
    seen = text.find(what, seen) + what.size();
    return true;
  }
  void Send(const std::string& bytes) { send(socket, bytes.data(), static_cast<int>(bytes.size()), 0); }
  SOCKET socket;
  std::string text;
  size_t seen = 0;
};

// skrib.exe with the given arguments in `dir`; `inherit` (or none) is the one handle the
// door inherits, as a BBS hands down its caller's socket.
struct Door {
  // `in` and `out` (or none) are the door's standard input and output.
  Door(const fs::path& dir, const std::wstring& args, HANDLE inherit, HANDLE in = nullptr, HANDLE out = nullptr)
      : errPath(dir / "door.err") {
    // The door's standard error into a file, for the messages of a failing test.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE err = CreateFileW(errPath.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    std::wstring line = L"\"" + DoorProgram().wstring() + L"\" " + args;
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size);
    HANDLE handles[4] = {err};
    size_t count = 1;
    for (HANDLE h : {inherit, in, out})
      if (h) handles[count++] = h;
    UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                              count * sizeof handles[0], nullptr, nullptr);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = in ? in : INVALID_HANDLE_VALUE;
    startup.StartupInfo.hStdOutput = out ? out : err;
    startup.StartupInfo.hStdError = err;
    started = CreateProcessW(DoorProgram().wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                             EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW, nullptr, dir.wstring().c_str(),
                             &startup.StartupInfo, &process) != 0;
    DeleteProcThreadAttributeList(startup.lpAttributeList);
    CloseHandle(err);
  }
  std::string StdErr() const { return ReadAll(errPath); }
  ~Door() {
    if (!started) return;
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // The exit code, or -1 when the door is still running at the deadline.
  int WaitForExit() {
    if (WaitForSingleObject(process.hProcess, kDeadlineMillis) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    return static_cast<int>(code);
  }
  fs::path errPath;
  bool started = false;
  PROCESS_INFORMATION process{};
};

void PlaySave(Caller& c, bool telnet) {
  ASSERT_TRUE(c.WaitFor("\x1B[6n")) << c.text;
  c.Send("\x1B[24;80R");
  ASSERT_TRUE(c.WaitFor("Care to view The Skrib today? (Y/")) << c.text;
  c.Send("y");
  ASSERT_TRUE(c.WaitFor("Do you wish to add to the Skrib? ")) << c.text;
  c.Send("y");
  ASSERT_TRUE(c.WaitFor("Only 1 line will be saved.")) << c.text;
  c.Send(telnet ? "Painted from Windows\r\n" : "Painted from Windows\r");
  ASSERT_TRUE(c.WaitFor("Do you wish to save this (Y/")) << c.text;
  c.Send("y");
  ASSERT_TRUE(c.WaitFor("Your mark is on the wall.")) << c.text;
  ASSERT_TRUE(c.WaitFor("The Skrib 5.2")) << c.text;
}

TEST_F(Winsock, Door32SysWithAnInheritedSocketHandle) {
  Node node;
  int port = 0;
  SOCKET listener = Listener(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  // The caller dials in; the BBS accepts and hands the call to the door.
  SOCKET callerSide = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  ASSERT_EQ(connect(callerSide, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET bbsSide = AcceptWithin(listener, kDeadlineMillis);
  closesocket(listener);
  ASSERT_NE(bbsSide, INVALID_SOCKET);
  ASSERT_TRUE(SetHandleInformation(reinterpret_cast<HANDLE>(bbsSide), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(static_cast<uintptr_t>(bbsSide)));
  const std::string before = ReadAll(node.dir / "Skrib.dat");

  Door door(node.dir, L"--log skrib.log --caller fd:" + std::to_wstring(static_cast<uintptr_t>(bbsSide)) + L" door.cfg",
            reinterpret_cast<HANDLE>(bbsSide));
  ASSERT_TRUE(door.started) << GetLastError();
  closesocket(bbsSide);  // the BBS lets go of the call once the door has it
  Caller caller(callerSide);
  PlaySave(caller, false);
  if (HasFailure()) ADD_FAILURE() << "the door said: " << door.StdErr();
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  EXPECT_NE(caller.text.find("Sprayhound"), std::string::npos) << "the board was shown";
  const std::string after = ReadAll(node.dir / "Skrib.dat");
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("Painted from Windows\r\n"), std::string::npos) << after;
  const std::string log = ReadAll(node.dir / "skrib.log");
  EXPECT_NE(log.find("Painted from Windows"), std::string::npos) << "the save is in the event log: " << log;
}

TEST_F(Winsock, ADoorThatConnectsBack) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  WriteAll(node.dir / "door.cfg", "DOOR32\r\n" + (node.dir / "node1").string() + "\r\n\r\n\r\n0\r\n");
  int port = 0;
  SOCKET listener = Listener(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  Door door(node.dir, L"--caller tcp:127.0.0.1:" + std::to_wstring(port) + L" door.cfg", nullptr);
  ASSERT_TRUE(door.started) << GetLastError();
  SOCKET s = AcceptWithin(listener, kDeadlineMillis);
  closesocket(listener);
  ASSERT_NE(s, INVALID_SOCKET);
  Caller caller(s);
  PlaySave(caller, false);
  if (HasFailure()) ADD_FAILURE() << "the door said: " << door.StdErr();
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  EXPECT_NE(ReadAll(node.dir / "Skrib.dat").find("Painted from Windows\r\n"), std::string::npos);
}

TEST_F(Winsock, AHangUpAtAPromptEndsTheDoor) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  int port = 0;
  SOCKET listener = Listener(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  Door door(node.dir, L"--caller tcp:127.0.0.1:" + std::to_wstring(port) + L" door.cfg", nullptr);
  ASSERT_TRUE(door.started) << GetLastError();
  SOCKET s = AcceptWithin(listener, kDeadlineMillis);
  closesocket(listener);
  ASSERT_NE(s, INVALID_SOCKET);
  {
    Caller caller(s);
    ASSERT_TRUE(caller.WaitFor("\x1B[6n")) << caller.text;
    caller.Send("\x1B[24;80R");
    ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/")) << caller.text;
  }  // the caller hangs up here
  // The reader's end of input wakes the door's wait: no carrier, the door ends with 0.
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
}

// The caller on the door's standard input and output, pipes as a BBS's door server has.
struct PipeCaller {
  bool WaitFor(const std::string& what) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMillis);
    while (text.find(what, seen) == std::string::npos) {
      DWORD waiting = 0;
      if (!PeekNamedPipe(fromDoor, nullptr, 0, nullptr, &waiting, nullptr)) return false;
      if (waiting == 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(5);  // a pipe has no wait for data short of a blocking read; the deadline bounds it
        continue;
      }
      char buf[4096];
      DWORD got = 0;
      if (!ReadFile(fromDoor, buf, std::min<DWORD>(waiting, sizeof buf), &got, nullptr) || got == 0) return false;
      text.append(buf, got);
    }
    seen = text.find(what, seen) + what.size();
    return true;
  }
  void Send(const std::string& bytes) {
    DWORD put = 0;
    WriteFile(toDoor, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr);
  }
  HANDLE fromDoor = nullptr;
  HANDLE toDoor = nullptr;
  std::string text;
  size_t seen = 0;
};

TEST_F(Winsock, ACallerOnStandardInputAndOutput) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE doorIn = nullptr, doorOut = nullptr;
  PipeCaller c;
  ASSERT_TRUE(CreatePipe(&doorIn, &c.toDoor, &sa, 0));
  ASSERT_TRUE(CreatePipe(&c.fromDoor, &doorOut, &sa, 0));
  SetHandleInformation(c.toDoor, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(c.fromDoor, HANDLE_FLAG_INHERIT, 0);
  Door door(node.dir, L"--caller stdio door.cfg", nullptr, doorIn, doorOut);
  ASSERT_TRUE(door.started) << GetLastError();
  CloseHandle(doorIn);
  CloseHandle(doorOut);
  ASSERT_TRUE(c.WaitFor("\x1B[6n")) << c.text << door.StdErr();
  c.Send("\x1B[24;80R");
  ASSERT_TRUE(c.WaitFor("Care to view The Skrib today? (Y/")) << c.text;
  c.Send("y");
  ASSERT_TRUE(c.WaitFor("Do you wish to add to the Skrib? ")) << c.text;
  c.Send("n");
  ASSERT_TRUE(c.WaitFor("The Skrib 5.2")) << c.text;
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  EXPECT_NE(c.text.find("Sprayhound"), std::string::npos);
  CloseHandle(c.toDoor);
  CloseHandle(c.fromDoor);
}

TEST_F(Winsock, ATelnetLineIsRefusedWithItsReason) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  int port = 0;
  SOCKET listener = Listener(port);
  ASSERT_NE(listener, INVALID_SOCKET);
  Door door(node.dir, L"--caller tcp:127.0.0.1:" + std::to_wstring(port) + L",telnet door.cfg", nullptr);
  ASSERT_TRUE(door.started) << GetLastError();
  // No carrier: the door ends as after a hang-up, without ever connecting.
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  closesocket(listener);
  EXPECT_NE(door.StdErr().find("telnet is not available in the Windows build"), std::string::npos) << door.StdErr();
}

}  // namespace
