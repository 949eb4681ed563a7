// A Windows BBS's launch, played by the test: it listens on 127.0.0.1, accepts a caller,
// writes DOOR32.SYS with the caller's socket handle (comm type 2) and starts skrib.exe
// with that handle inherited. The caller views the board, saves an entry; the door ends
// with exit code 0 and the entry is on the board: with DOOR32.SYS alone (the handle is
// then a raw telnet socket, and the caller speaks telnet), and with the handle named as
// fd:N (a BBS that strips telnet itself). Also a door that connects back (tcp:).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../spy/watcher.h"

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

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kBinary = 0, kEcho = 1, kSga = 3;

// The caller's end: what the door sent so far, waited on with a deadline. A telnet
// caller answers the door's negotiation as a client does (binary, echo and go-ahead
// suppressed taken; everything else refused), keeps what it was offered, and sees only
// the data in `text`.
struct Caller {
  explicit Caller(SOCKET s, bool speaksTelnet = false) : socket(s), telnet(speaksTelnet) {}
  ~Caller() { closesocket(socket); }
  void Take(const char* buf, size_t n) {
    if (!telnet) {
      text.append(buf, n);
      return;
    }
    std::string answers;
    for (size_t i = 0; i < n; ++i) {
      const auto b = static_cast<uint8_t>(buf[i]);
      switch (state) {
        case 0:
          if (b == kIac) state = 1;
          else text.push_back(static_cast<char>(b));
          break;
        case 1:
          if (b == kIac) {
            text.push_back(static_cast<char>(b));
            state = 0;
          } else if (b >= kWill && b <= kDont) {
            verb = b;
            state = 2;
          } else {
            state = b == kSb ? 3 : 0;
          }
          break;
        case 2: {
          negotiated.push_back({verb, b});
          const bool wanted = b == kBinary || b == kEcho || b == kSga;
          if (verb == kWill) answers += {char(kIac), char(wanted ? kDo : kDont), char(b)};
          if (verb == kDo) answers += {char(kIac), char(b == kBinary ? kWill : kWont), char(b)};
          state = 0;
          break;
        }
        case 3:  // a subnegotiation, to its IAC SE
          if (b == kIac) state = 4;
          break;
        case 4:
          state = b == kSe ? 0 : 3;
          break;
      }
    }
    if (!answers.empty()) Send(answers);
  }
  bool Offered(uint8_t v, uint8_t option) const {
    for (const auto& [gotVerb, gotOption] : negotiated)
      if (gotVerb == v && gotOption == option) return true;
    return false;
  }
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
      Take(buf, static_cast<size_t>(n));
    }
    seen = text.find(what, seen) + what.size();
    return true;
  }
  void Send(const std::string& bytes) { send(socket, bytes.data(), static_cast<int>(bytes.size()), 0); }
  SOCKET socket;
  bool telnet;
  std::string text;
  size_t seen = 0;
  int state = 0;  // telnet: 0 data, 1 after IAC, 2 an option's byte, 3 and 4 inside SB
  uint8_t verb = 0;
  std::vector<std::pair<uint8_t, uint8_t>> negotiated;  // what the door sent, in order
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

// The BBS's side of a call on an inherited handle: the caller dials in, the BBS accepts,
// writes DOOR32.SYS with the handle and starts the door with `args` and that handle
// inherited, then lets go of it; the caller views the board and saves an entry.
void PlayInheritedSocketCall(const Node& node, const std::wstring& args, bool telnet) {
  int port = 0;
  SOCKET listener = Listener(port);
  ASSERT_NE(listener, INVALID_SOCKET);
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

  std::wstring line = args;
  const std::wstring handle = std::to_wstring(static_cast<uintptr_t>(bbsSide));
  for (size_t at; (at = line.find(L"HANDLE")) != std::wstring::npos;) line.replace(at, 6, handle);
  Door door(node.dir, line, reinterpret_cast<HANDLE>(bbsSide));
  ASSERT_TRUE(door.started) << GetLastError();
  closesocket(bbsSide);  // the BBS lets go of the call once the door has it
  Caller caller(callerSide, telnet);
  PlaySave(caller, telnet);
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "the door said: " << door.StdErr();
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  EXPECT_NE(caller.text.find("Sprayhound"), std::string::npos) << "the board was shown";
  const std::string after = ReadAll(node.dir / "Skrib.dat");
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("Painted from Windows\r\n"), std::string::npos) << after;
  if (telnet) {
    // The door spoke telnet: it offered what a door needs, and the caller's CR LF and its
    // answers never reached the board as text.
    EXPECT_TRUE(caller.Offered(kWill, kEcho));
    EXPECT_TRUE(caller.Offered(kWill, kSga));
    EXPECT_TRUE(caller.Offered(kDo, kBinary));
    EXPECT_EQ(after.find('\xFF'), std::string::npos);
  } else {
    EXPECT_TRUE(caller.negotiated.empty());
    EXPECT_EQ(caller.text.find('\xFF'), std::string::npos) << "no telnet on a line named without it";
  }
}

// As Windows BBS packages start a door: DOOR32.SYS alone, the handle a raw telnet socket.
TEST_F(Winsock, Door32SysAloneWithAnInheritedTelnetSocket) {
  Node node;
  PlayInheritedSocketCall(node, L"--log skrib.log door.cfg", true);
  const std::string log = ReadAll(node.dir / "skrib.log");
  EXPECT_NE(log.find("Painted from Windows"), std::string::npos) << "the save is in the event log: " << log;
}

// A BBS that strips telnet itself names the handle without it.
TEST_F(Winsock, Door32SysWithAnInheritedSocketHandle) {
  Node node;
  PlayInheritedSocketCall(node, L"--log skrib.log --caller fd:HANDLE door.cfg", false);
  const std::string log = ReadAll(node.dir / "skrib.log");
  EXPECT_NE(log.find("Painted from Windows"), std::string::npos) << "the save is in the event log: " << log;
}

// The connect-back recipe: the door started (with `before` ahead of its line) to dial the
// test's own listener as `tcp:` with `options`, and the socket it dialled.
struct ConnectBack {
  ConnectBack(const Node& node, const std::wstring& options = L"", const std::wstring& before = L"") {
    int port = 0;
    const SOCKET listener = Listener(port);
    if (listener == INVALID_SOCKET) return;
    door = std::make_unique<Door>(node.dir, before + L"--caller tcp:127.0.0.1:" + std::to_wstring(port) + options + L" door.cfg",
                                  nullptr);
    if (door->started) socket = AcceptWithin(listener, kDeadlineMillis);
    closesocket(listener);
  }
  std::unique_ptr<Door> door;
  SOCKET socket = INVALID_SOCKET;
};

TEST_F(Winsock, ADoorThatConnectsBack) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  WriteAll(node.dir / "door.cfg", "DOOR32\r\n" + (node.dir / "node1").string() + "\r\n\r\n\r\n0\r\n");
  ConnectBack call(node);
  ASSERT_TRUE(call.door && call.door->started) << GetLastError();
  ASSERT_NE(call.socket, INVALID_SOCKET);
  Door& door = *call.door;
  const SOCKET s = call.socket;
  Caller caller(s);
  PlaySave(caller, false);
  if (HasFailure()) ADD_FAILURE() << "the door said: " << door.StdErr();
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  EXPECT_NE(ReadAll(node.dir / "Skrib.dat").find("Painted from Windows\r\n"), std::string::npos);
}

TEST_F(Winsock, AHangUpAtAPromptEndsTheDoor) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  ConnectBack call(node);
  ASSERT_TRUE(call.door && call.door->started) << GetLastError();
  ASSERT_NE(call.socket, INVALID_SOCKET);
  Door& door = *call.door;
  const SOCKET s = call.socket;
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

// ",telnet" on a line the door opens itself: the connect-back speaks telnet too.
TEST_F(Winsock, ADoorThatConnectsBackSpeaksTelnetWhenAsked) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  ConnectBack call(node, L",telnet");
  ASSERT_TRUE(call.door && call.door->started) << GetLastError();
  ASSERT_NE(call.socket, INVALID_SOCKET);
  Door& door = *call.door;
  const SOCKET s = call.socket;
  Caller caller(s, true);
  PlaySave(caller, true);
  if (HasFailure()) ADD_FAILURE() << "the door said: " << door.StdErr();
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  EXPECT_TRUE(caller.Offered(kWill, kEcho));
  EXPECT_NE(ReadAll(node.dir / "Skrib.dat").find("Painted from Windows\r\n"), std::string::npos);
}


// The sysop watches a call from another console: the door offers its screen on a pipe
// (--spy), a watcher sees the board's prompt, gives five minutes with F7, and the caller
// goes on to save; the watcher learns that the door has ended.
TEST_F(Winsock, ASysopWatchesTheCallAndGivesTimeThroughThePipe) {
  Node node;
  WriteAll(node.dir / "node1" / "DOOR32.SYS", Door32Sys(0));
  const std::string pipe = "skrib-launch-" + std::to_string(GetCurrentProcessId());
  ConnectBack call(node, L"", L"--spy " + std::wstring(pipe.begin(), pipe.end()) + L" ");
  ASSERT_TRUE(call.door && call.door->started) << GetLastError();
  Door& door = *call.door;
  ASSERT_NE(call.socket, INVALID_SOCKET) << door.StdErr();
  const SOCKET s = call.socket;
  Caller caller(s);
  ASSERT_TRUE(caller.WaitFor("\x1B[6n")) << caller.text;
  caller.Send("\x1B[24;80R");
  ASSERT_TRUE(caller.WaitFor("Care to view The Skrib today? (Y/")) << caller.text;

  skribtest::TestWatcher w;
  ASSERT_EQ(w.Connect(pipe), 0) << door.StdErr();  // the door offered it before the call began
  // The row that shows `text` on the watcher's newest screen (0: none within the deadline).
  auto rowShowing = [&](const std::string& text) {
    const ULONGLONG giveUp = GetTickCount64() + kDeadlineMillis;
    for (;;) {
      for (int row = 1; row <= 25; ++row)
        if (w.RowText(row).find(text) != std::string::npos) return row;
      if (GetTickCount64() > giveUp || w.closedByDoor) return 0;
      w.Pump(100);
    }
  };
  ASSERT_GT(rowShowing("Care to view"), 0);
  const int statusRow = rowShowing("Time Left :");
  ASSERT_GT(statusRow, 0);
  auto timeLeft = [&] {
    const std::string row = w.RowText(statusRow);
    return std::stoi(row.substr(row.find("Time Left :") + std::strlen("Time Left :")));
  };
  const int before = timeLeft();
  w.Send(std::string("\0\x41", 2));  // F7: five minutes more
  // Five more (four, should a minute of the call end meanwhile: the clock is real here).
  const ULONGLONG giveUp = GetTickCount64() + kDeadlineMillis;
  while (timeLeft() < before + 4 && GetTickCount64() < giveUp && !w.closedByDoor) w.Pump(100);
  EXPECT_GE(timeLeft(), before + 4) << "before " << before << ", row: " << w.RowText(statusRow);
  EXPECT_LE(timeLeft(), before + 5) << "before " << before << ", row: " << w.RowText(statusRow);

  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Do you wish to add to the Skrib? ")) << caller.text;
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Only 1 line will be saved.")) << caller.text;
  caller.Send("Painted while watched\r");
  ASSERT_TRUE(caller.WaitFor("Do you wish to save this (Y/")) << caller.text;
  caller.Send("y");
  ASSERT_TRUE(caller.WaitFor("Your mark is on the wall.")) << caller.text;
  EXPECT_EQ(door.WaitForExit(), 0) << door.StdErr();
  w.Pump(5000);
  EXPECT_EQ(w.ended, 1);
  EXPECT_FALSE(w.malformed());
  EXPECT_NE(ReadAll(node.dir / "Skrib.dat").find("Painted while watched\r\n"), std::string::npos);
}

// A caller on a serial port, the BBS's DOOR.SYS naming COM1 and the door's COM1 a real
// Windows COM port. Run by the win_com test (tests/win/com-port-pty.sh), whose COM9 is a
// Linux pseudo-terminal bridged to a loopback port: the caller dials that port, which
// makes the pty (a modem answering), and the door is started on it.
class ComPort : public Winsock {
 protected:
  void SetUp() override {
    Winsock::SetUp();
    port_ = std::getenv("SKRIB_TEST_COM_PORT");
    const char* peer = std::getenv("SKRIB_TEST_COM_PEER");
    const char* link = std::getenv("SKRIB_TEST_COM_LINK");
    if (!port_ || !peer || !link) GTEST_SKIP() << "the win_com test provides the port";
    WriteAll(node.dir / "node1" / "DOOR.SYS", ReadAll(fs::path(SKRIB_SOURCE_DIR) / "examples" / "remote" / "DOOR.SYS"));
    WriteAll(node.dir / "door.cfg", "GAP\r\n" + (node.dir / "node1").string() + "\r\n\r\n\r\n0\r\n");
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(std::atoi(peer)));
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << WSAGetLastError();
    caller = std::make_unique<Caller>(s);
    // The port is there once the pty's link is (wine shows the Linux file system as Z:).
    std::wstring linkPath = L"Z:";
    for (const char* c = link; *c; ++c) linkPath.push_back(*c == '/' ? L'\\' : static_cast<wchar_t>(*c));
    const ULONGLONG giveUp = GetTickCount64() + kDeadlineMillis;
    while (GetFileAttributesW(linkPath.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount64() < giveUp) Sleep(10);
    ASSERT_NE(GetFileAttributesW(linkPath.c_str()), INVALID_FILE_ATTRIBUTES) << link;
  }
  std::unique_ptr<Door> StartDoor() {
    return std::make_unique<Door>(
        node.dir, L"--log skrib.log --com1 tty:" + std::wstring(port_, port_ + std::strlen(port_)) + L" door.cfg", nullptr);
  }
  Node node;
  const char* port_ = nullptr;
  std::unique_ptr<Caller> caller;
};

TEST_F(ComPort, ACallerViewsTheBoardAndSaves) {
  const std::string before = ReadAll(node.dir / "Skrib.dat");
  auto door = StartDoor();
  ASSERT_TRUE(door->started) << GetLastError();
  PlaySave(*caller, false);
  if (HasFailure()) ADD_FAILURE() << "the door said: " << door->StdErr();
  EXPECT_EQ(door->WaitForExit(), 0) << door->StdErr();
  EXPECT_NE(caller->text.find("Sprayhound"), std::string::npos) << "the board was shown";
  const std::string after = ReadAll(node.dir / "Skrib.dat");
  EXPECT_NE(after, before);
  EXPECT_NE(after.find("Painted from Windows\r\n"), std::string::npos) << after;
}

// The pty's other end closes with the call: the port no longer reads, so there is no
// carrier, and the door ends with 0 at its prompt.
TEST_F(ComPort, ACallerWhoHangsUpEndsTheDoor) {
  auto door = StartDoor();
  ASSERT_TRUE(door->started) << GetLastError();
  ASSERT_TRUE(caller->WaitFor("\x1B[6n")) << caller->text << door->StdErr();
  caller->Send("\x1B[24;80R");
  ASSERT_TRUE(caller->WaitFor("Care to view The Skrib today? (Y/")) << caller->text;
  caller.reset();  // hangs up
  EXPECT_EQ(door->WaitForExit(), 0) << door->StdErr();
  EXPECT_NE(ReadAll(node.dir / "skrib.log").find("carrier"), std::string::npos) << ReadAll(node.dir / "skrib.log");
}

}  // namespace
