// Whole sessions on the sample board through each socket backend, on the real host (no
// terminal), with a test thread as the caller over loopback.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/options.h"
#include "app/program.h"
#include "board_dir.h"
#include "far_end.h"
#include "host/lines/com_lines.h"
#include "host/lines/line.h"
#include "host/real/real_host.h"
#include "pc/dos.h"
#include "pc/memory.h"
#include "sim_machine.h"

namespace {

using linetest::FarEnd;

using Board = linetest::BoardDir;

struct Result {
  int code = -1;
  std::vector<std::string> screen;  // rows 1 to 23 as the door left them
};

// Run the door on the real host with COM1 on `config` while `caller` plays the far side.
Result RunDoor(const std::string& config, const std::function<void()>& caller) {
  std::string error;
  EXPECT_TRUE(host::ConfigureComLine(1, config, error)) << error;
  pc::dos::SetRootDirectory("/");
  host::RealHostOptions hostOptions;
  hostOptions.headless = true;
  auto realHost = host::CreateRealHost(hostOptions);
  ProgramOptions options;
  options.doorParams = {"door.cfg"};
  std::thread far(caller);
  Result r;
  r.code = RunProgram(*realHost, options);
  for (int row = 1; row <= 23; ++row) {
    std::string text;
    for (int col = 1; col <= 80; ++col)
      text.push_back(static_cast<char>(pc::MemoryBase()[pc::Linear(0xB800, 0) + (row - 1) * 160 + (col - 1) * 2]));
    while (!text.empty() && text.back() == ' ') text.pop_back();
    r.screen.push_back(text);
  }
  host::ResetLines();  // the line is closed while its host still stands
  far.join();
  host::ResetComLineConfigs();
  return r;
}

// The caller's side of a visit: answers the probe, views the board, adds a line, saves.
void Visit(FarEnd& c, const std::string& enter, bool& ok, bool untilClosed = true) {
  ok = c.WaitFor("\x1B[6n");
  c.Send("\x1B[24;80R");
  ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
  c.Send("y");
  ok = ok && c.WaitFor("Only 1 line will be saved.");
  c.Send("Paint over loopback" + enter);
  ok = ok && c.WaitFor("Do you wish to save this (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("Your mark is on the wall.");
  ok = ok && c.WaitFor("The Skrib 5.2");
  if (untilClosed) ok = ok && c.WaitForEnd(15000);
}

void ExpectAVisit(const Board& b, const Result& r, const FarEnd& c) {
  EXPECT_EQ(r.code, 0);
  const std::string printed = linetest::PrintedText(c.text());
  // Echo: the typed line came back to the caller.
  EXPECT_NE(printed.find("Paint over loopback"), std::string::npos);
  EXPECT_NE(printed.find("Sprayhound"), std::string::npos);  // the board was listed
  // The sample board held seven entries: the oldest went, the new one is last.
  const std::string after = b.dir.Read("Skrib.dat");
  EXPECT_NE(after.find("Paint over loopback\r\nAnn Example\r\n"), std::string::npos);
  std::string kept = b.entriesBefore;
  size_t lines = 0;
  for (size_t at = kept.find("\r\n"); at != std::string::npos; at = kept.find("\r\n", at + 2)) ++lines;
  if (lines == 14) kept = kept.substr(kept.find("\r\n", kept.find("\r\n") + 2) + 2);
  EXPECT_EQ(after, kept + "Paint over loopback\r\nAnn Example\r\n");
  // Every row the sysop sees is text the caller was sent.
  int rows = 0;
  for (const std::string& row : r.screen) {
    if (row.empty()) continue;
    ++rows;
    EXPECT_NE(printed.find(row), std::string::npos) << "local row not seen by the caller: " << row;
  }
  EXPECT_GT(rows, 5);
}

TEST(SocketSession, ListenWithTelnet) {
  Board b;
  const int port = linetest::FreeLoopbackPort();
  FarEnd* caller = nullptr;
  bool ok = false;
  std::unique_ptr<FarEnd> keep;
  const Result r = RunDoor("listen:" + std::to_string(port) + ",telnet", [&] {
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {  // the door listens once it opens the port
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
        ::usleep(50'000);
      }
    }
    keep = std::make_unique<FarEnd>(fd, true);
    caller = keep.get();
    Visit(*caller, std::string("\r\0", 2), ok);  // a telnet client's Enter: CR NUL
  });
  ASSERT_TRUE(caller);
  EXPECT_TRUE(ok);
  ExpectAVisit(b, r, *caller);
  EXPECT_EQ(caller->negotiationSeen(), "WILL 1;WILL 3;WILL 0;DO 0;");  // and nothing after our answers
  const std::string after = b.dir.Read("Skrib.dat");
  EXPECT_EQ(after.find(std::string("\0", 1)), std::string::npos);  // CR NUL was one CR
}

TEST(SocketSession, TcpConnectsOut) {
  Board b;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  socklen_t len = sizeof a;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  std::unique_ptr<FarEnd> caller;
  bool ok = false;
  const Result r = RunDoor("tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port)), [&] {
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) return;
    caller = std::make_unique<FarEnd>(::accept(listener, nullptr, nullptr), false);
    Visit(*caller, "\r", ok);
  });
  ::close(listener);
  ASSERT_TRUE(caller);
  EXPECT_TRUE(ok);
  ExpectAVisit(b, r, *caller);
  EXPECT_EQ(caller->raw().find('\xFF'), std::string::npos);  // no telnet on a raw line
}

TEST(SocketSession, HandedDownDescriptor) {
  Board b;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::unique_ptr<FarEnd> caller = std::make_unique<FarEnd>(sv[1], false);
  bool ok = false;
  const Result r = RunDoor("fd:" + std::to_string(sv[0]), [&] { Visit(*caller, "\r", ok, false); });
  EXPECT_TRUE(ok);
  // The descriptor stays the BBS's: still open after the door, and the caller still on it.
  EXPECT_GE(::fcntl(sv[0], F_GETFD), 0);
  ::close(sv[0]);
  EXPECT_TRUE(caller->WaitForEnd(5000));
  ExpectAVisit(b, r, *caller);
}

TEST(SocketSession, CallerHangsUpBeforeAPrompt) {
  Board b;
  const int port = linetest::FreeLoopbackPort();
  std::unique_ptr<FarEnd> caller;
  bool ok = false;
  const auto start = std::chrono::steady_clock::now();
  const Result r = RunDoor("listen:127.0.0.1:" + std::to_string(port) + ",telnet", [&] {
    int fd = -1;
    for (int i = 0; i < 200 && fd < 0; ++i) {
      fd = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_port = htons(static_cast<uint16_t>(port));
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        fd = -1;
        ::usleep(50'000);
      }
    }
    caller = std::make_unique<FarEnd>(fd, true);
    ok = caller->WaitFor("\x1B[6n");
    caller->Send("\x1B[24;80R");
    ok = ok && caller->WaitFor("Care to view The Skrib today? (Y/");
    caller->SendAndHangUp("y");  // and gone before the next prompt
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(r.code, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  bool message = false;
  for (const std::string& row : r.screen) message |= row == "Loss of Carrier Detected!  Returning to BBS!";
  EXPECT_TRUE(message);
  EXPECT_EQ(b.dir.Read("Skrib.dat"), b.entriesBefore);  // nothing saved
}

// The Backspace key of most terminals sends DEL: it erases on a plain socket as on a
// telnet one, whoever turns it into what.
TEST(SocketSession, DelFromTheBackspaceKeyErases) {
  for (bool telnet : {false, true}) {
    SCOPED_TRACE(telnet ? "fd:N,telnet" : "fd:N");
    Board b;
    int sv[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    auto caller = std::make_unique<FarEnd>(sv[1], telnet);
    bool ok = false;
    const Result r = RunDoor("fd:" + std::to_string(sv[0]) + (telnet ? ",telnet" : ""), [&] {
      FarEnd& c = *caller;
      ok = c.WaitFor("\x1B[6n");
      c.Send("\x1B[24;80R");
      ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
      c.Send("y");
      ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
      c.Send("y");
      ok = ok && c.WaitFor("Only 1 line will be saved.");
      c.Send("typo\x7F\x7F" "ed\r");
      ok = ok && c.WaitFor("Do you wish to save this (Y/");
      c.Send("y");
      ok = ok && c.WaitFor("The Skrib 5.2");
    });
    ::close(sv[0]);
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(b.dir.Read("Skrib.dat").find("\r\ntyed\r\nAnn Example\r\n"), std::string::npos);
  }
}

// charset=auto over a real telnet socket: a caller whose terminal answers the line's probe
// as code page 437 gets, after the probe and its erasure, exactly the bytes of a line
// without the option; one that answers as UTF-8 gets UTF-8, each clear with its home.
TEST(SocketSession, CharsetAutoServesEachTerminalInItsOwnSet) {
  const auto call = [](const std::string& charset, const std::string& probeAnswer) {
    Board b;
    const int port = linetest::FreeLoopbackPort();
    std::unique_ptr<FarEnd> keep;
    bool ok = false;
    const Result r = RunDoor("listen:" + std::to_string(port) + ",telnet" + charset, [&] {
      int fd = -1;
      for (int i = 0; i < 200 && fd < 0; ++i) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
          ::close(fd);
          fd = -1;
          ::usleep(50'000);
        }
      }
      keep = std::make_unique<FarEnd>(fd, true);
      FarEnd& c = *keep;
      ok = true;
      if (!probeAnswer.empty()) {
        ok = c.WaitFor("\x1B[6n");  // the line's probe
        c.Send(probeAnswer);
      }
      ok = ok && c.WaitFor("\x1B[6n");  // the door's
      c.Send("\x1B[24;80R");
      ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
      c.Send("y");
      ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
      c.Send("n");
      ok = ok && c.WaitFor("The Skrib 5.2") && c.WaitForEnd(15000);
    });
    EXPECT_TRUE(ok);
    EXPECT_EQ(r.code, 0);
    return keep ? keep->text() : std::string();
  };
  const std::string today = call("", "");
  ASSERT_NE(today.find("\xC4\xC4\xC4"), std::string::npos);
  const std::string probe = std::string("\r\xC3\xA4\x1B[6n") + "\r  \r";
  EXPECT_EQ(call(",charset=auto", "\x1B[1;3R"), probe + today);
  const std::string utf8 = call(",charset=auto", "\x1B[1;2R");
  EXPECT_EQ(utf8.rfind(probe, 0), 0u);
  EXPECT_EQ(utf8.find('\xC4'), std::string::npos);
  EXPECT_NE(utf8.find("\u2500\u2500\u2500"), std::string::npos);
  const auto count = [&utf8](const std::string& what) {
    size_t n = 0;
    for (size_t at = utf8.find(what); at != std::string::npos; at = utf8.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_GE(count("\x1B[2J"), 2u);  // the start-up's clear, the title's, the board's
  EXPECT_EQ(count("\x1B[2J\x1B[H"), count("\x1B[2J"));  // every clear homes
}

}  // namespace


