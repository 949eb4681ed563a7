// The event log: its lines, the escaping of what callers and drop files put in them, the
// reasons of the ways out, and several nodes appending to one file at once.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/event_log.h"
#include "door/dropfiles/dropfiles.h"
#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "door/state/reset.h"
#include "child_process.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;
using skribtest::SimMachine;

// A missing file gives an empty vector, because the first getline fails. Binary mode leaves a
// carriage return in the line, where the comparisons can see it.
std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// "date time node N pid P: event"; the event part, or "(malformed)".
std::string EventOf(const std::string& line, int node) {
  // Group 1 is the node, group 2 the event. The dot matches no carriage return or line feed, so a
  // raw one in the text makes the line malformed.
  static const std::regex shape("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} node ([0-9]+) pid [0-9]+: (.*)");
  std::smatch m;
  // The match is tested first because stoi throws on the empty group that a failed match leaves.
  if (!std::regex_match(line, m, shape) || std::stoi(m[1]) != node) return "(malformed)";
  return m[2];
}

// Each test gets its own scratch directory and an open log in it. Tests that set no node or rate
// expect node 1 and "rate local", so they need DoorState at its initial values when they begin.
class EventLog : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(OpenEventLog(path, error)) << error;
  }
  void TearDown() override { CloseEventLog(); }
  ScratchDir dir;
  SimMachine m;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  std::string path = dir.path() + "/skrib.log";
};

// logrotate without copytruncate moves the file away mid-call: the lines before stay in
// the moved file, the next goes to a new file of the old name.
TEST_F(EventLog, FollowsRotationInTheMiddleOfACall) {
  DoorState.UserName = "ANN";
  DoorState.NodeNumber = 2;
  LogCallStart();
  // The log is still open here. The rename changes only the name, so a logger that kept its old
  // handle would go on writing to skrib.log.1.
  ASSERT_EQ(std::rename(path.c_str(), (path + ".1").c_str()), 0);
  NoteExitReason("normal end");
  LogCallEnd(0);
  const std::vector<std::string> old = Lines(path + ".1"), now = Lines(path);
  ASSERT_EQ(old.size(), 1u);
  // rfind with position 0 tests for a prefix. The rate that follows is left out because this test
  // does not set one.
  EXPECT_EQ(EventOf(old[0], 2).rfind("start caller \"ANN\"", 0), 0u) << old[0];
  ASSERT_EQ(now.size(), 1u);
  EXPECT_EQ(EventOf(now[0], 2), EndEvent("normal end", 0));
}

TEST_F(EventLog, StartSaveAndEndLines) {
  DoorState.UserName = "JOHN Q SMITH";
  DoorState.NodeNumber = 3;
  DoorState.BaudRate = 38400;
  LogCallStart();
  SkribEntry entry;
  entry.Text = "Kilroy was here";
  entry.Name = "JOHN Q SMITH";
  LogEntrySaved(entry);
  NoteExitReason("inactivity time-out");
  // The first reason noted is kept: the end line below still gives the time-out.
  NoteExitReason("a later note does not replace the cause");
  LogCallEnd(0);
  // A rate of 0 is logged as the word "local", not as a number.
  DoorState.BaudRate = 0;
  LogCallStart();
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(EventOf(lines[0], 3), "start caller \"JOHN Q SMITH\" rate 38400");
  EXPECT_EQ(EventOf(lines[1], 3), "saved \"Kilroy was here\" by \"JOHN Q SMITH\"");
  EXPECT_EQ(EventOf(lines[2], 3), "end inactivity time-out, exit code 0");
  EXPECT_EQ(EventOf(lines[3], 3), "start caller \"JOHN Q SMITH\" rate local");
}

// Control bytes come out as \x and two hex digits, so the two bytes of "\r\n" become the eight
// characters \x0D\x0A and one call stays one line. Quotes and backslashes get a backslash, so the
// end of the quoted name stays clear.
TEST_F(EventLog, TextsFromOutsideCannotActOnTheTerminalThatShowsTheLog) {
  struct Case {
    std::string name;
    std::string logged;
  } cases[] = {
      {"Evil\x1b]0;owned\x07", "\"Evil\\x1B]0;owned\\x07\""},
      {"Two\r\nLines", "\"Two\\x0D\\x0ALines\""},
      {"Quote \" and back\\slash", "\"Quote \\\" and back\\\\slash\""},
      {"Caf\x82 \xFE", "\"Caf\xC3\xA9 \xE2\x96\xA0\""},  // code page 437 as UTF-8
      {"Del\x7f", "\"Del\\x7F\""},
      {"", "\"\""},
  };
  for (const Case& c : cases) {
    DoorState.UserName = c.name;
    LogCallStart();
  }
  const std::vector<std::string> lines = Lines(path);
  // A raw line feed in a name would add a line and shift every later index, so the count is
  // checked before lines and cases are paired.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(EventOf(lines[i], 1), "start caller " + cases[i].logged + " rate local") << i;
    // The cast matters where char is signed: the UTF-8 bytes from 0x80 up would be negative and
    // count as below 32.
    for (char ch : lines[i]) EXPECT_FALSE(static_cast<uint8_t>(ch) < 32 || ch == 127) << i;
  }
}

TEST_F(EventLog, ASavedEntryIsLoggedAsTheBoardStoresIt) {
  SkribEntry entry;
  // Seven characters, then 90 more to pass the length limit.
  entry.Text = std::string("ab\x1b[5mc") + std::string(90, 'x');
  entry.Name = "N\x07";
  LogEntrySaved(entry);
  const std::vector<std::string> lines = Lines(path);
  ASSERT_EQ(lines.size(), 1u);
  // In an entry the control byte is dropped, not escaped as in a caller's name. Six of the seven
  // characters remain, and the x's fill the rest up to kEntryLineWrite, so the cut comes after the
  // dropping.
  const std::string stored = "ab[5mc" + std::string(kEntryLineWrite - 6, 'x');
  EXPECT_EQ(EventOf(lines[0], 1), "saved \"" + stored + "\" by \"N\"");
}

// A noted reason wins. Without one, a non-zero code is reported as a run-time error, and zero as
// an end with no reason noted.
TEST(EventLogEnd, EveryWayOutHasAReason) {
  struct Case {
    std::string noted;
    int code;
    std::string event;
  } cases[] = {
      {"normal end", 0, "end normal end, exit code 0"},
      {"sysop quit (F9)", 0, "end sysop quit (F9), exit code 0"},
      {"", 105, "end run-time error 105, exit code 105"},
      {"", 0, "end ended (no reason noted), exit code 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(EndEvent(c.noted, c.code), c.event);
}

TEST_F(EventLog, ThePasswordOfTheDropFileNeverReachesTheLog) {
  dir.Write("DOOR.SYS", [] {
    std::ifstream in(std::string(SKRIB_SOURCE_DIR) + "/tests/dropfiles/fixtures/DOOR.SYS", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }());
  // Without the password in the copied fixture, the last check of this test would pass without
  // proving anything.
  ASSERT_NE(dir.Read("DOOR.SYS").find("HUNTER2"), std::string::npos);
  m.Run([&] {
    DoorState.DropFilePath = dir.path() + "/";
    ReadDoorSys();
    LogCallStart();
    NoteExitReason("normal end");
  });
  LogCallEnd(0);
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string log = s.str();
  // This name and rate, and node 3 below, are not set by the test. They show that the drop file
  // was really read before the password is looked for.
  EXPECT_NE(log.find("start caller \"JOHN Q SMITH\" rate 38400"), std::string::npos) << log;
  EXPECT_NE(log.find(" node 3 "), std::string::npos) << log;
  EXPECT_EQ(log.find("HUNTER2"), std::string::npos) << log;
}

TEST(EventLogOpen, ALogThatCannotBeWrittenIsAClearError) {
  ScratchDir dir;
  std::string error;
  EXPECT_FALSE(OpenEventLog(dir.path() + "/no-such-dir/skrib.log", error));
  EXPECT_NE(error.find("no-such-dir"), std::string::npos) << error;
  EXPECT_NE(error.find("No such file"), std::string::npos) << error;
}

// A node logging the saves numbered third, as node <second>, into the log named first.
SKRIB_CHILD_ROLE(LoggingNode) {
  // This runs in a process of its own, with its own DoorState and its own handle on the log. A
  // failed open returns 1, which the parent sees as the exit code.
  std::string error;
  if (!OpenEventLog(args.at(0), error)) return 1;
  const int n = std::stoi(args.at(1)), lines = std::stoi(args.at(2));
  DoorState.NodeNumber = static_cast<int16_t>(n);
  for (int i = 0; i < lines; ++i) {
    SkribEntry e;
    // The filler letter depends on the node: node 1 writes sixty b's, node 6 sixty g's. Text mixed
    // in from another node therefore shows.
    e.Text = "node " + std::to_string(n) + " line " + std::to_string(i) + " " + std::string(60, 'a' + n);
    e.Name = "N" + std::to_string(n);
    LogEntrySaved(e);
  }
  return 0;
}

TEST(EventLogNodes, NodesAppendingAtOnceLeaveWholeLines) {
  constexpr int kNodes = 6, kLines = 300;
  ScratchDir dir;
  const std::string path = dir.path() + "/shared.log";
  skribtest::ChildProcess nodes[kNodes];
  // All nodes are started before the first is waited for, so that their writes can overlap.
  // Numbers start at 1, array places at 0.
  for (int n = 1; n <= kNodes; ++n)
    ASSERT_TRUE(nodes[n - 1].StartRole("LoggingNode", {path, std::to_string(n), std::to_string(kLines)}));
  for (skribtest::ChildProcess& node : nodes) EXPECT_EQ(node.Wait(120), 0);
  const std::vector<std::string> lines = Lines(path);
  // 6 nodes with 300 saves each make 1800 lines. A lost or split line changes the count.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kNodes * kLines));
  std::set<std::string> seen;
  static const std::regex saved("saved \"node ([0-9]) line ([0-9]+) ([a-z]+)\" by \"N([0-9])\"");
  for (const std::string& line : lines) {
    std::smatch node;
    // The nodes' lines come in no fixed order, so the node is taken from the line itself and then
    // handed to EventOf.
    ASSERT_TRUE(std::regex_search(line, node, std::regex(" node ([0-9]) pid ")));
    const std::string event = EventOf(line, std::stoi(node[1]));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(event, m, saved)) << line;
    // The node in the text must equal the one in the name, or two saves were mixed.
    EXPECT_EQ(m[1], m[4]);
    EXPECT_EQ(m[3].str(), std::string(60, static_cast<char>('a' + std::stoi(m[1]))));
    // The key is node and line number, such as "2/17". insert reports false for a key already
    // there.
    EXPECT_TRUE(seen.insert(m[1].str() + "/" + m[2].str()).second) << "twice: " << line;
  }
}

}  // namespace
