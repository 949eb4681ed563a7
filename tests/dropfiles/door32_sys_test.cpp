// DOOR32.SYS: the line table, and the ways real BBS packages fill it in.
#include <gtest/gtest.h>

#include "door/state/caller_line.h"
#include "door/state/door_state.h"
#include "drop_test.h"

namespace {

using droptest::DropRun;
using droptest::Fixture;

// The numbers at the line ends are line numbers in the drop file. City and error correction have
// no line in it, so they must come out empty and false.
TEST(Door32Sys, FixtureWalksTheLineTable) {
  DropRun run("DOOR32");
  run.Drop("DOOR32.SYS", Fixture("DOOR32.SYS"));
  EXPECT_EQ(run.Read(), 0);
  // Read returns 0 even when the drop file is missing or bad, so its result alone proves nothing;
  // Failed tells the two apart. The ASSERT keeps a failed read from being followed by a row of
  // misleading mismatches.
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(InheritedSocket, 7);                 // 1 telnet, 2 the socket
  // A telnet call still gets port 1, because port 0 stands for a local call; the socket travels
  // separately in InheritedSocket.
  EXPECT_EQ(DoorState.ComPort, 1);
  EXPECT_EQ(DoorState.BaudRate, 38400);          // 3
  EXPECT_EQ(DoorState.UserName, "Ann Example");  // 6
  EXPECT_EQ(DoorState.UserAlias, "Sprayer");     // 7
  EXPECT_EQ(DoorState.SecurityLevel, 50);        // 8
  EXPECT_EQ(DoorState.MinutesAllowed, 90);       // 9
  EXPECT_TRUE(DoorState.AnsiGraphics);           // 10
  EXPECT_EQ(DoorState.NodeNumber, 3);            // 11
  EXPECT_EQ(DoorState.UserCity, "");
  EXPECT_FALSE(DoorState.ErrorCorrected);
}

// The keyword in door.cfg and the name on disk are both in small letters, though the reader's own
// name for the file is DOOR32.SYS.
TEST(Door32Sys, KeywordInSmallLettersAndLfLineEnds) {
  DropRun run("door32");
  std::string lf = Fixture("DOOR32.SYS");
  // Each pass drops one CR and searches again, until the CR LF ends have become bare LF.
  for (size_t at; (at = lf.find('\r')) != std::string::npos;) lf.erase(at, 1);
  run.Drop("door32.sys", lf);
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.UserName, "Ann Example");
  EXPECT_EQ(DoorState.NodeNumber, 3);
}

TEST(Door32Sys, RealPackageVariants) {
  const std::vector<droptest::LineCase> cases = {
      // Comm type 0 is local, whatever a package leaves in lines 2 and 3.
      {"local with handle 0 and rate 0", {{1, "0"}, {2, "0"}, {3, "0"}},
       [] { EXPECT_EQ(DoorState.ComPort, 0); EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(InheritedSocket, -1); }},
      {"local with a leftover socket and rate", {{1, "0"}, {2, "5"}, {3, "115200"}},
       [] { EXPECT_EQ(DoorState.ComPort, 0); EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(InheritedSocket, -1); }},
      {"local with letters in line 2 is no read error", {{1, "0"}, {2, "none"}},
       [] { EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(DoorState.UserName, "Ann Example"); }},
      {"an unknown comm type is local", {{1, "3"}},
       [] { EXPECT_EQ(DoorState.ComPort, 0); EXPECT_EQ(InheritedSocket, -1); }},
      // Telnet: the handle is the socket; a negative one is none.
      {"telnet at rate 0", {{3, "0"}},
       [] { EXPECT_EQ(DoorState.ComPort, 1); EXPECT_EQ(DoorState.BaudRate, 0); EXPECT_EQ(InheritedSocket, 7); }},
      {"telnet at 115200", {{3, "115200"}}, [] { EXPECT_EQ(DoorState.BaudRate, 115200); }},
      {"telnet with handle -1 is no socket", {{2, "-1"}},
       [] { EXPECT_EQ(InheritedSocket, -1); EXPECT_EQ(DoorState.ComPort, 1); EXPECT_EQ(DoorState.BaudRate, 38400); }},
      {"telnet on handle 0", {{2, "0"}}, [] { EXPECT_EQ(InheritedSocket, 0); }},
      // Serial: a handle of the BBS's own process is of no use here; COM1's line carries the call.
      {"serial with a port handle", {{1, "1"}, {2, "1"}, {3, "57600"}},
       [] { EXPECT_EQ(DoorState.ComPort, 1); EXPECT_EQ(DoorState.BaudRate, 57600); EXPECT_EQ(InheritedSocket, -1); }},
      // Time left: one package writes seconds; nothing beyond a day is taken.
      {"1440 minutes", {{9, "1440"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 1440); }},
      {"1441 minutes cut to 1440", {{9, "1441"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 1440); }},
      {"a day in seconds cut to 1440", {{9, "86400"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 1440); }},
      {"seconds beyond 16 bits cut to 1440", {{9, "5400000"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 1440); }},
      {"no time left", {{9, "0"}}, [] { EXPECT_EQ(DoorState.MinutesAllowed, 0); }},
      // Emulation: 0 ASCII; ANSI, AVATAR, RIP and the richer ones all take ANSI.
      {"ASCII", {{10, "0"}}, [] { EXPECT_FALSE(DoorState.AnsiGraphics); }},
      {"AVATAR", {{10, "2"}}, [] { EXPECT_TRUE(DoorState.AnsiGraphics); }},
      {"RIP", {{10, "3"}}, [] { EXPECT_TRUE(DoorState.AnsiGraphics); }},
      {"the richest", {{10, "4"}}, [] { EXPECT_TRUE(DoorState.AnsiGraphics); }},
      {"a BBS name and record number of any form", {{4, ""}, {5, "n/a"}},
       [] { EXPECT_EQ(DoorState.UserName, "Ann Example"); EXPECT_EQ(DoorState.SecurityLevel, 50); }},
      {"real name and alias stay apart, blanks kept", {{6, " Ann  Example "}, {7, ""}},
       [] { EXPECT_EQ(DoorState.UserName, " Ann  Example "); EXPECT_EQ(DoorState.UserAlias, ""); }},
      {"letters as the handle of a telnet call", {{2, "sock"}}, [] {}, true},
      {"letters as the comm type", {{1, "telnet"}}, [] {}, true},
      {"letters as the security level", {{8, "HIGH"}}, [] {}, true},
      {"letters as the time left", {{9, "lots"}}, [] {}, true},
      {"letters as the emulation", {{10, "ANSI"}}, [] {}, true},
  };
  // The message is this reader's own wording, with an exclamation mark at the end that the
  // DORINFO1.DEF message does not have.
  droptest::RunLineCases("DOOR32", "DOOR32.SYS", cases, "\xFE ERROR reading from file: C:\\BBS\\DOOR32.SYS!");
}

TEST(Door32Sys, ShortFileEndsWithDefaults) {
  DropRun run("DOOR32");
  run.Drop("DOOR32.SYS", droptest::FirstLines(Fixture("DOOR32.SYS"), 9));
  EXPECT_EQ(run.Read(), 0);
  ASSERT_FALSE(run.Failed()) << run.Message();
  EXPECT_EQ(DoorState.MinutesAllowed, 90);
  EXPECT_FALSE(DoorState.AnsiGraphics);  // no emulation line: 0
  // The missing line gives 0, not the start-up value of 1 that stays when a drop file type has no
  // node number at all.
  EXPECT_EQ(DoorState.NodeNumber, 0);
}

// Nothing is dropped, so the reader has no file to open: it beeps twice, shows the full path and
// still returns 0.
TEST(Door32Sys, MissingFile) {
  DropRun run("DOOR32");
  EXPECT_EQ(run.Read(), 0);
  EXPECT_EQ(run.m.sim.beeps, 2);
  EXPECT_EQ(run.Message(), "\xFE ERROR: C:\\BBS\\DOOR32.SYS not found!");
}

}  // namespace
