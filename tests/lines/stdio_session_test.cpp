// The skrib program itself with its caller on standard input and output, as inetd or a
// BBS that pipes the call through would start it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "board_dir.h"
#include "far_end.h"
#include "processes.h"

namespace {

// Starts build/skrib with `args`, its standard input and output on the given
// descriptors; the test's own ends of the pipes stay with the test.
void Start(skribtest::ChildDoor& door, const std::vector<std::string>& args, int inFd, int outFd) {
  skribtest::DoorStart start;
  start.argv = args;
  start.stdinFd = inFd;
  start.stdoutFd = outFd;
  // Without this the child could inherit the test's write end of its own input pipe, and closing
  // that end in PipesAndAHangUp would then give no end of file.
  start.closeOthers = true;
  door.Start(start);
}

const std::string kSkrib = std::string(SKRIB_BINARY_DIR) + "/skrib";

TEST(StdioSession, TelnetOnAHandedOverSocket) {
  if (!std::filesystem::exists(kSkrib)) GTEST_SKIP() << "no " << kSkrib;
  linetest::BoardDir b;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  skribtest::ChildDoor door;
  // A socket carries both directions, so one descriptor serves as standard input and output. The
  // test's copy is closed next, or the line would stay open after the door exits and WaitForEnd
  // would see no end.
  Start(door, {kSkrib, "--com1", "stdio,telnet", "door.cfg"}, sv[1], sv[1]);
  ::close(sv[1]);
  linetest::FarEnd c(sv[0], true);
  bool ok = c.WaitFor("\x1B[6n");
  c.Send("\x1B[24;80R");
  // Once a wait has failed, ok stays false and the later waits are skipped, so one failure does
  // not add up timeouts.
  ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
  c.Send("y");
  ok = ok && c.WaitFor("Only 1 line will be saved.");
  // Telnet sends a bare CR as CR NUL. The length is given because the NUL would otherwise end the
  // string: 13 characters of text, CR and NUL make 15.
  c.Send(std::string("Through inetd\r\0", 15));
  ok = ok && c.WaitFor("Do you wish to save this (Y/");
  c.Send("Y");
  ok = ok && c.WaitFor("The Skrib 5.2");
  ok = ok && c.WaitForEnd(15000);
  EXPECT_TRUE(ok);
  EXPECT_EQ(door.Wait(15), 0);
  EXPECT_NE(b.dir.Read("Skrib.dat").find("Through inetd\r\nAnn Example\r\n"), std::string::npos);
}

TEST(StdioSession, PipesAndAHangUp) {
  if (!std::filesystem::exists(kSkrib)) GTEST_SKIP() << "no " << kSkrib;
  linetest::BoardDir b;
  // A pipe runs one way, so two are needed; index 0 is the read end and 1 the write end.
  int toDoor[2], fromDoor[2];
  ASSERT_EQ(::pipe(toDoor), 0);
  ASSERT_EQ(::pipe(fromDoor), 0);
  skribtest::ChildDoor door;
  Start(door, {kSkrib, "--com1", "stdio", "door.cfg"}, toDoor[0], fromDoor[1]);
  ::close(toDoor[0]);
  ::close(fromDoor[1]);
  linetest::FarEnd out(fromDoor[0], false);
  bool ok = out.WaitFor("\x1B[6n");
  ok = ok && out.WaitFor("Care to view The Skrib today? (Y/");  // no answer: plain title
  ::write(toDoor[1], "y", 1);
  ::close(toDoor[1]);  // the caller's end of the pipe is gone: no carrier
  // Only the door's input has ended; its output pipe is still open, so the message can be read.
  ok = ok && out.WaitFor("Loss of Carrier Detected!  Returning to BBS!");
  if (!ok) ADD_FAILURE() << linetest::PrintedText(out.text()).substr(0, 3000);
  EXPECT_TRUE(ok);
  EXPECT_EQ(door.Wait(15), 0);
  // A call lost before an entry is saved must leave the file as it was.
  EXPECT_EQ(b.dir.Read("Skrib.dat"), b.entriesBefore);
}

TEST(StdioSession, DelFromTheBackspaceKeyErases) {
  if (!std::filesystem::exists(kSkrib)) GTEST_SKIP() << "no " << kSkrib;
  linetest::BoardDir b;
  int sv[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  skribtest::ChildDoor door;
  Start(door, {kSkrib, "--com1", "stdio", "door.cfg"}, sv[1], sv[1]);
  ::close(sv[1]);
  linetest::FarEnd c(sv[0], false);
  bool ok = c.WaitFor("\x1B[6n");
  c.Send("\x1B[24;80R");
  ok = ok && c.WaitFor("Care to view The Skrib today? (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("Do you wish to add to the Skrib? ");
  c.Send("y");
  ok = ok && c.WaitFor("Only 1 line will be saved.");
  // Two DELs cut "typo" to "ty", and "ed" makes it "tyed". The literal is split because \x7F would
  // otherwise take the e and d as further hex digits.
  c.Send("typo\x7F\x7F" "ed\r");
  ok = ok && c.WaitFor("Do you wish to save this (Y/");
  c.Send("y");
  ok = ok && c.WaitFor("The Skrib 5.2");
  ok = ok && c.WaitForEnd(15000);
  EXPECT_TRUE(ok);
  EXPECT_EQ(door.Wait(15), 0);
  // The leading CR LF makes "tyed" match only as a whole line.
  EXPECT_NE(b.dir.Read("Skrib.dat").find("\r\ntyed\r\nAnn Example\r\n"), std::string::npos);
}

}  // namespace

