// The watchers' named pipe on Windows, around the simulated host: its name, who may be at
// either end (wine runs every process as one user, so a stranger is the SID rules on
// their own with SIDs that differ), the descriptor the pipe is made with, one pipe name
// per door, the keyboard held by one watcher, a watcher that never reads, and the end.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../spy/watcher.h"
#include "host/sim/sim_host.h"
#include "host/spy/spy_host.h"
#include "host/win/win_pipe_owner.h"

namespace {

namespace fs = std::filesystem;

using host::winpipe::Sid;
using skribtest::TestWatcher;

// Cuts each wide character to one char, which is exact for the ASCII names in the table below.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(SpyPipeName, APipesNameOrANameAloneAndNothingElse) {
  struct Case {
    const char* given;
    const char* name;  // empty: refused
  } cases[] = {
      {"node1", "\\\\.\\pipe\\node1"},
      {"skrib-node1", "\\\\.\\pipe\\skrib-node1"},
      {"\\\\.\\pipe\\node1", "\\\\.\\pipe\\node1"},
      {"\\\\.\\PIPE\\node1", "\\\\.\\pipe\\node1"},  // the prefix in any letter case
      {"", ""},
      {"\\\\.\\pipe\\", ""},
      {"/run/skrib/node1.sock", ""},  // a Linux socket's path names no pipe
      {"C:\\bbs\\node1.sock", ""},
      {"\\\\server\\pipe\\node1", ""},  // another machine's pipe
      {"a\\b", ""},
      {"bad\x01name", ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::wstring name = host::winpipe::PipeName(c.given, error);
    EXPECT_EQ(Narrow(name), c.name) << c.given;
    // Name and error exclude each other: the error is empty exactly when a name comes back.
    EXPECT_EQ(error.empty(), *c.name != '\0') << c.given << ": " << error;
  }
  std::string error;
  EXPECT_FALSE(host::winpipe::PipeName(std::string(247, 'n'), error).empty()) << "256 characters in all";
  EXPECT_TRUE(host::winpipe::PipeName(std::string(248, 'n'), error).empty());
}

TEST(SpyPipeOwner, OnlyTheDoorsUserWatchesAndAttachTrustsOnlyItsOwnOrLocalSystemsDoor) {
  const Sid me = host::winpipe::OwnUserSid();
  ASSERT_FALSE(me.empty());
  const Sid system = host::winpipe::SidFromText(host::winpipe::kLocalSystem);
  const Sid stranger = host::winpipe::SidFromText("S-1-5-21-1111-2222-3333-1001");
  const Sid admins = host::winpipe::SidFromText("S-1-5-32-544");
  ASSERT_FALSE(system.empty());
  ASSERT_FALSE(stranger.empty());
  EXPECT_TRUE(host::winpipe::SidFromText("S-1-x").empty());

  struct Case {
    const char* what;
    Sid a, b;
    bool peerMayWatch;  // a client `a` at a door of `b`
    bool mayTrust;      // attach of `b` at a pipe owned by `a`
  } cases[] = {
      {"the same user", me, me, true, true},
      {"a stranger", stranger, me, false, false},
      {"my door, a stranger's attach", me, stranger, false, false},
      {"LocalSystem's door", system, me, false, true},
      {"LocalSystem's attach", me, system, false, true},
      {"the Administrators group", admins, me, false, false},
      {"an unknown client", Sid(), me, false, false},
  };
  // Watching needs two equal SIDs, and LocalSystem gets no exception there. Trust also holds when
  // one of the two is LocalSystem, whichever side it is on. An empty SID passes neither rule.
  for (const Case& c : cases) {
    EXPECT_EQ(host::winpipe::PeerMayWatch(c.a, c.b), c.peerMayWatch) << c.what;
    EXPECT_EQ(host::winpipe::MayTrustDoor(c.a, c.b), c.mayTrust) << c.what;
  }
}

TEST(SpyPipeOwner, ThePipesDescriptorIsOwnedByTheUserAndGrantsThatUserAlone) {
  const Sid me = host::winpipe::OwnUserSid();
  PSECURITY_DESCRIPTOR sd = host::winpipe::OwnerOnlyDescriptor(me);
  ASSERT_NE(sd, nullptr);
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  ASSERT_TRUE(GetSecurityDescriptorOwner(sd, &owner, &defaulted));
  EXPECT_TRUE(EqualSid(owner, const_cast<uint8_t*>(me.data())));
  BOOL present = FALSE;
  // Like owner above, this points into the descriptor's own memory, so sd is freed only after the
  // last check that reads through them.
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr) << "a null DACL would let everyone in";
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing inherited from elsewhere";
  // One entry, and of the allowing type: with the list protected from inheritance, no second entry
  // can let another user in.
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  // SidStart is the first part of a SID stored inside the entry itself, so its address is the
  // address of the SID.
  EXPECT_TRUE(EqualSid(&allowed->SidStart, const_cast<uint8_t*>(me.data())));
  LocalFree(sd);
  // Without a user there is no descriptor at all, rather than one with an empty or open list.
  EXPECT_EQ(host::winpipe::OwnerOnlyDescriptor(Sid()), nullptr);
}

// A screen of 80 by 25 cells, all with the same character. A cell is two bytes, the character and
// then its attribute, which makes 80 * 25 * 2 = 4000.
struct Cells {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(4000);
  explicit Cells(char fill) {
    for (size_t i = 0; i < bytes.size(); i += 2) {
      bytes[i] = static_cast<uint8_t>(fill);
      bytes[i + 1] = 0x07;
    }
  }
  host::ScreenImage Image() const {
    host::ScreenImage image;
    // The image borrows the bytes, so the Cells object has to outlive each use of it.
    image.cells = bytes.data();
    return image;
  }
};

// Takes all the key bytes that wait at the moment, without waiting for more. An extended key comes
// as two bytes, a zero and a scan code, so F7 counts for two.
std::string Keys(host::Host& h) {
  std::string keys;
  while (h.KeyAvailable()) keys.push_back(static_cast<char>(h.TakeKeyByte()));
  return keys;
}

// The keys the door takes within a few seconds, until `count` have come.
std::string KeysWithin(host::Host& h, size_t count) {
  std::string keys;
  const ULONGLONG giveUp = GetTickCount64() + 10000;
  while (keys.size() < count && GetTickCount64() < giveUp) {
    // Takes whatever waits, so the result can be longer than count; a surplus key then shows up in
    // the caller's comparison.
    keys += Keys(h);
    if (keys.size() < count) Sleep(2);
  }
  return keys;
}

// A door's SpyHost around a simulated host, with a pipe name taken from the test's scratch
// directory. The tests play the door's main loop: they call into spy so that it looks at its pipe,
// and wait for conditions rather than for fixed times.
class SpyPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    spy = host::SpyHost::Open(sim, path, error);
    ASSERT_TRUE(spy) << error;
  }
  // Looks at the pipe until `done` holds (ten seconds at most): wine completes a pipe's
  // I/O in its server, a moment after the other end has acted.
  template <typename F>
  bool ServiceUntil(F done) {
    const ULONGLONG giveUp = GetTickCount64() + 10000;
    // The condition is asked before the time limit, so one that already holds returns true without
    // a look at the pipe.
    while (!done()) {
      if (GetTickCount64() > giveUp) return false;
      // Called for the look at the pipe it brings with it; the answer is dropped and the keys stay
      // for the test to take.
      spy->KeyAvailable();
      Sleep(2);
    }
    return true;
  }
  // attach's connect, on a thread of its own while the door looks at its pipe: the door
  // makes a new instance only as it takes a client in.
  HANDLE ConnectWhileServicing(std::string& error, bool& refused) {
    HANDLE client = INVALID_HANDLE_VALUE;
    std::atomic<bool> done{false};
    std::thread connect([&] {
      client = host::winpipe::ConnectToDoor(path, error, refused);
      done = true;
    });
    // The flag is set once ConnectToDoor has returned, so the door is serviced while the connect
    // runs, for ServiceUntil's ten seconds at most. The handle, error and refused are read only
    // after the join, when the thread no longer writes them.
    ServiceUntil([&] { return done.load(); });
    connect.join();
    return client;
  }
  // The order of these members matters: path is made from dir, and spy, declared last, is
  // destroyed before the sim it was opened on.
  skribtest::ScratchDir dir;
  std::string path = skribtest::SpyPath(dir);
  host::SimHost sim;
  std::unique_ptr<host::SpyHost> spy;
};

TEST_F(SpyPipe, OneDoorAName_TheOwnerIsTheDoorsUser_AndTheNameIsFreeAgainAfterIt) {
  std::string error;
  host::SimHost other;
  EXPECT_FALSE(host::SpyHost::Open(other, path, error));
  EXPECT_NE(error.find("already offered"), std::string::npos) << error;

  bool refused = false;
  // The refused door's look for a pipe of that name took an instance: the door lets it go.
  const HANDLE client = ConnectWhileServicing(error, refused);
  ASSERT_NE(client, INVALID_HANDLE_VALUE) << error;
  const Sid owner = host::winpipe::PipeOwnerSid(client, error);
  EXPECT_TRUE(host::winpipe::SameSid(owner, host::winpipe::OwnUserSid())) << host::winpipe::SidText(owner);
  CloseHandle(client);

  // Ends the door. A connect must now report that there is no door, which is a different answer
  // from being refused, and the host that was turned away above can have the name.
  spy.reset();
  EXPECT_EQ(host::winpipe::ConnectToDoor(path, error, refused), INVALID_HANDLE_VALUE);
  EXPECT_NE(error.find("no door is offering its screen"), std::string::npos) << error;
  EXPECT_FALSE(refused);
  auto again = host::SpyHost::Open(other, path, error);
  EXPECT_TRUE(again) << error;
}

TEST_F(SpyPipe, WatchersGetTheScreenOneHoldsTheKeyboardAndADetachLetsItGo) {
  const Cells a('a'), b('b');
  // Presented before anyone is connected, so the rows of 'a' the first watcher sees are the
  // current screen sent on arrival.
  spy->Present(a.Image());
  TestWatcher first, second;
  ASSERT_EQ(first.Connect(path), 0);
  // Waiting for the count before the next connect lets the door take the watchers in one at a
  // time.
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  ASSERT_EQ(second.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 2; }));
  first.Pump(5000);
  EXPECT_EQ(first.hellos, 1);
  EXPECT_EQ(first.RowText(1), std::string(80, 'a')) << "the current screen at once";
  spy->Present(b.Image());
  second.Pump(5000);
  EXPECT_EQ(second.RowText(25), std::string(80, 'b'));

  // The explicit length keeps the zero byte, at which a plain literal would end. These keys also
  // give the first watcher the keyboard.
  first.Send(std::string("\0\x41", 2) + "x");  // F7 and a key
  EXPECT_EQ(KeysWithin(*spy, 3), std::string("\0\x41x", 3));
  second.Send("y");  // the first has the keyboard for ten seconds
  ASSERT_TRUE(ServiceUntil([&] {
    // The refusal is a message to the second watcher, so that watcher has to read while the door
    // is being serviced.
    second.Pump();
    return second.refusals == 1;
  }));
  EXPECT_EQ(Keys(*spy), "");

  first.Close();
  // The door must have noticed the first watcher leaving before "z" is sent, or that key could be
  // refused as "y" was.
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  second.Send("z");  // the keyboard is free at once
  EXPECT_EQ(KeysWithin(*spy, 1), "z");
}

TEST_F(SpyPipe, AWatcherThatNeverReadsNeverHoldsTheDoorAndGetsTheNewestScreen) {
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  // Far more than the pipe holds: every Present returns at once.
  for (int i = 0; i < 400; ++i) {
    // The letters go round from A to Z, so each screen differs from the one before it, and none is
    // the '!' that marks the newest.
    const Cells c(static_cast<char>('A' + i % 26));
    spy->Present(c.Image());
  }
  const Cells last('!');
  spy->Present(last.Image());
  // The watcher reads for the first time here, after all the screens were presented.
  ASSERT_TRUE(ServiceUntil([&] {
    w.Pump();
    return w.RowText(1) == std::string(80, '!');
  }));
  EXPECT_FALSE(w.malformed());
  EXPECT_LT(w.screens, 400) << "screens a watcher could not take were left out";
  EXPECT_EQ(spy->Watchers(), 1u);
}

TEST_F(SpyPipe, TheWatchersLearnTheDoorHasEnded) {
  TestWatcher w;
  ASSERT_EQ(w.Connect(path), 0);
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 1; }));
  spy.reset();
  // Nothing was pumped while the door lived, so both the greeting and the notice of the end have
  // to be readable after it is gone.
  w.Pump(5000);
  EXPECT_EQ(w.hellos, 1);
  EXPECT_EQ(w.ended, 1);
}

TEST_F(SpyPipe, AsManyWatchersAsThePipeTakes) {
  std::vector<std::unique_ptr<TestWatcher>> watchers;
  for (size_t i = 1; i <= 8; ++i) {
    watchers.push_back(std::make_unique<TestWatcher>());
    ASSERT_EQ(watchers.back()->Connect(path), 0) << i;
    // The door makes a new pipe instance only as it takes a client in, so each watcher has to be
    // counted before the next one connects.
    ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == i; })) << i;
  }
  std::string error;
  bool refused = false;
  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(ConnectWhileServicing(error, refused), INVALID_HANDLE_VALUE);
  EXPECT_NE(error.find("as many watchers as it takes"), std::string::npos) << error;
  // The limit is below ServiceUntil's ten seconds, so passing means that the connect gave up by
  // itself while the door was still looking at its pipe.
  EXPECT_LT(GetTickCount64() - before, 8000u) << "the wait for a free instance is bounded";
  // Destroying the watcher closes its end; the door has to see that, and count 7, before the place
  // can be given again.
  watchers.pop_back();
  ASSERT_TRUE(ServiceUntil([&] { return spy->Watchers() == 7; }));
  TestWatcher late;
  EXPECT_EQ(late.Connect(path), 0) << "a place is free again";
}

// skrib-sysop attach itself, in a console of the test's own: it draws the door's screen
// as console cells, sends a console key to the door, and Ctrl-] detaches with exit 0.
class AttachConsole : public SpyPipe {
 protected:
  void SetUp() override {
    SpyPipe::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    // Both console handles are made inheritable because attach receives them as its standard input
    // and output.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    input_ = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr);
    DWORD mode = 0;
    if (input_ == INVALID_HANDLE_VALUE || !GetConsoleMode(input_, &mode))
      GTEST_SKIP() << "no console with input modes here (the win test runs on a terminal under ctest)";
    // A separate screen buffer keeps the test program's own output out of the cells that Row reads
    // back.
    output_ = CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                        CONSOLE_TEXTMODE_BUFFER, nullptr);
    ASSERT_NE(output_, INVALID_HANDLE_VALUE);
    SetConsoleScreenBufferSize(output_, COORD{80, 25});
    // The edges are inclusive, so 0 to 79 and 0 to 24 give a window of 80 by 25, the size of the
    // door's screen.
    SMALL_RECT window{0, 0, 79, 24};
    SetConsoleWindowInfo(output_, TRUE, &window);
    // Keys left in the console from before would otherwise reach attach as if the test had typed
    // them.
    FlushConsoleInputBuffer(input_);
  }
  // Runs after a skipped or failed SetUp too, so each handle is checked first. An attach still
  // running, as after a failed test, is ended here so that it does not outlive the test.
  void TearDown() override {
    if (process_.hProcess) {
      if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process_.hProcess, 99);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
    }
    if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
    if (input_ != INVALID_HANDLE_VALUE) CloseHandle(input_);
  }
  bool StartAttach() {
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The first parent_path drops the file name and the second the directory, so a test at
    // build\tests\t.exe looks for build\skrib-sysop.exe.
    const fs::path tool = fs::path(std::wstring(self, n)).parent_path().parent_path() / "skrib-sysop.exe";
    errPath_ = fs::path(dir.path()) / "attach.err";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // Sharing for reading lets StdErr open the file while attach still holds it.
    HANDLE err = CreateFileW(errPath_.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    // CreateProcessW may write into its command line, so it is given a string of its own and not a
    // constant.
    std::wstring line = L"\"" + tool.wstring() + L"\" attach " + std::wstring(path.begin(), path.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_;
    startup.hStdOutput = output_;
    startup.hStdError = err;
    const bool started = CreateProcessW(tool.wstring().c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process_) != 0;
    // The child has its inherited copy, so the test's own handle is not needed any longer, whether
    // or not the start succeeded.
    CloseHandle(err);
    return started;
  }
  // Reads one row back from the console, counted from 0, whereas TestWatcher's RowText counts from
  // 1. A character outside ASCII comes back as '?'.
  std::string Row(int row) {
    CHAR_INFO cells[80];
    SMALL_RECT region{0, static_cast<SHORT>(row), 79, static_cast<SHORT>(row)};
    ReadConsoleOutputW(output_, cells, COORD{80, 1}, COORD{0, 0}, &region);
    std::string text;
    for (const CHAR_INFO& c : cells) text.push_back(c.Char.UnicodeChar < 0x80 ? static_cast<char>(c.Char.UnicodeChar) : '?');
    return text;
  }
  // Puts a key press and its release into the console's input, as a keyboard would. A key without
  // a character, such as F7, has c = 0 and is known by vk alone.
  void Type(WORD vk, wchar_t c, DWORD state) {
    INPUT_RECORD r[2]{};
    for (int i = 0; i < 2; ++i) {
      r[i].EventType = KEY_EVENT;
      r[i].Event.KeyEvent.bKeyDown = i == 0;
      r[i].Event.KeyEvent.wRepeatCount = 1;
      r[i].Event.KeyEvent.wVirtualKeyCode = vk;
      r[i].Event.KeyEvent.uChar.UnicodeChar = c;
      r[i].Event.KeyEvent.dwControlKeyState = state;
    }
    DWORD written = 0;
    WriteConsoleInputW(input_, r, 2, &written);
  }
  std::string StdErr() {
    std::ifstream in(errPath_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  HANDLE input_ = INVALID_HANDLE_VALUE;
  HANDLE output_ = INVALID_HANDLE_VALUE;
  PROCESS_INFORMATION process_{};
  fs::path errPath_;
};

TEST_F(AttachConsole, TheScreenIsDrawnTheKeysGoToTheDoorAndCtrlBracketDetaches) {
  Cells screen(' ');
  const std::string hello = "Hello from the door";
  for (size_t i = 0; i < hello.size(); ++i) screen.bytes[i * 2] = static_cast<uint8_t>(hello[i]);
  // Row 24, column 79: (24 * 80 + 79) * 2 = 3998, the last character byte of the 4000, with its
  // attribute at 3999.
  screen.bytes[(24 * 80 + 79) * 2] = 0xDB;  // a full block, bottom right
  spy->Present(screen.Image());
  ASSERT_TRUE(StartAttach()) << GetLastError();
  // The rows are written one by one: the last one tells the screen is whole.
  CHAR_INFO corner{};
  ASSERT_TRUE(ServiceUntil([&] {
    SMALL_RECT region{79, 24, 79, 24};
    ReadConsoleOutputW(output_, &corner, COORD{1, 1}, COORD{0, 0}, &region);
    return corner.Char.UnicodeChar == 0x2588;  // code page 437's full block
  })) << Row(24) << StdErr();
  EXPECT_EQ(Row(0).rfind(hello, 0), 0u) << Row(0);

  Type(VK_F7, 0, 0);
  Type('Q', L'q', 0);
  std::string keys;
  ASSERT_TRUE(ServiceUntil([&] {
    // The keys may come over several looks, so they are gathered until the three bytes are there:
    // two for F7 and one for q.
    keys += Keys(*spy);
    return keys.size() >= 3;
  })) << StdErr();
  EXPECT_EQ(keys, std::string("\0\x41q", 3));

  // Changes the first letter of the greeting, to show that attach goes on drawing screens after
  // the first one.
  screen.bytes[0] = 'J';
  spy->Present(screen.Image());
  ASSERT_TRUE(ServiceUntil([&] { return Row(0)[0] == 'J'; })) << Row(0);

  // 0x1D is the control character of ']': 0x5D with only its low five bits kept.
  Type(VK_OEM_6, 0x1D, LEFT_CTRL_PRESSED);  // Ctrl-]
  ASSERT_TRUE(ServiceUntil([&] { return WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0; })) << StdErr();
  // Starts at a value other than 0, so a failed query cannot pass for a clean exit.
  DWORD code = 99;
  GetExitCodeProcess(process_.hProcess, &code);
  EXPECT_EQ(code, 0u) << StdErr();
  EXPECT_NE(StdErr().find("detached; the call goes on"), std::string::npos) << StdErr();
  EXPECT_TRUE(ServiceUntil([&] { return spy->Watchers() == 0; }));
  EXPECT_EQ(Keys(*spy), "") << "Ctrl-] is no key for the door";
}

TEST(Attach, WithoutADoorOrAConsoleItSaysWhy) {
  std::string error;
  // Starts as true, so the false checked below has to be set by ConnectToDoor itself.
  bool refused = true;
  // The process id in the name keeps the test from meeting a pipe that some other run has made.
  EXPECT_EQ(host::winpipe::ConnectToDoor("skrib-nobody-" + std::to_string(GetCurrentProcessId()), error, refused),
            INVALID_HANDLE_VALUE);
  EXPECT_NE(error.find("no door is offering its screen at"), std::string::npos) << error;
  EXPECT_FALSE(refused);
  EXPECT_EQ(host::winpipe::ConnectToDoor("/run/skrib/node1.sock", error, refused), INVALID_HANDLE_VALUE);
  EXPECT_NE(error.find("names no pipe"), std::string::npos) << error;
}

}  // namespace
