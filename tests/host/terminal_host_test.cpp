// The terminal host on a pseudo-terminal: the test plays the terminal on the master side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "host/real/real_host.h"
#include "sim_machine.h"

namespace {

using Clock = std::chrono::steady_clock;

// A pty whose output is collected by a thread, so the host never blocks writing to it.
class Pty {
 public:
  // The thread starts in the body, once openpty has filled in the descriptors and all members
  // exist, although reader_ is declared before the mutex and buffer it uses.
  Pty(int columns, int rows) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty");
    reader_ = std::thread([this] { Drain(); });
  }
  // The thread is joined before the descriptors close, so Drain cannot poll or read a closed one.
  // The join takes little longer than one poll time-out.
  ~Pty() {
    stop_ = true;
    reader_.join();
    ::close(slave_);
    ::close(master_);
  }
  int slave() const { return slave_; }
  std::string SlaveName() const { return ::ttyname(slave_); }

  // What is written to the master arrives as input on the slave, where the host reads its keys.
  void Type(std::string_view keys) const { (void)!::write(master_, keys.data(), keys.size()); }
  void SetSize(int columns, int rows) const {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }

  // A marker written to the slave after everything the host wrote so far; returns all the
  // output up to it once it has come through.
  std::string OutputUpToMarker() {
    // The number makes each marker unique, so an earlier one cannot be taken for it. The slave
    // keeps writes in order, so whatever the host wrote before stands ahead of the marker.
    const std::string marker = "<<mark " + std::to_string(++marks_) + ">>";
    (void)!::write(slave_, marker.data(), marker.size());
    std::unique_lock<std::mutex> lock(mutex_);
    // The wait releases the mutex, which lets Drain append, and looks for the marker again at each
    // notification.
    cv_.wait_for(lock, std::chrono::seconds(10), [&] { return output_.find(marker) != std::string::npos; });
    const size_t at = output_.find(marker);
    // After a time-out the text returned is not empty, so a test that expects no output fails
    // instead of passing by accident.
    if (at == std::string::npos) return "(no marker)";
    std::string before = output_.substr(0, at);
    // The marker goes too, so the next call returns only later output. Tests call this and drop
    // the result to start from a known point.
    output_.erase(0, at + marker.size());
    return before;
  }

 private:
  void Drain() {
    while (!stop_) {
      pollfd p{master_, POLLIN, 0};
      // The 20 ms limit brings the loop back to stop_ even when the terminal is silent.
      if (::poll(&p, 1, 20) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::read(master_, buf, sizeof buf);
      if (n <= 0) continue;
      // The lock is taken only for the append, not during poll or read, so a waiting test is not
      // held up by a quiet terminal.
      std::lock_guard<std::mutex> lock(mutex_);
      output_.append(buf, static_cast<size_t>(n));
      cv_.notify_all();
    }
  }

  int master_ = -1, slave_ = -1;
  std::thread reader_;
  // Atomic because the destructor sets it while the reader thread tests it without the mutex.
  std::atomic<bool> stop_{false};
  // Guards output_, the buffer shared by the reader thread and the test.
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string output_;
  int marks_ = 0;
};

// The host borrows the slave for both directions and the Pty closes it, so the tests declare the
// Pty first: locals are destroyed in reverse order and the host goes before it.
std::unique_ptr<host::Host> HostOn(const Pty& pty, const char* type = "xterm-256color") {
  host::RealHostOptions options;
  options.inputFd = pty.slave();
  options.outputFd = pty.slave();
  options.terminalType = type;
  return host::CreateRealHost(options);
}

// The keys the host gives after the terminal sent `bytes`: waits (for real, briefly) until
// `count` key bytes have arrived.
std::string KeysAfter(host::Host& h, const Pty& pty, std::string_view bytes, size_t count) {
  pty.Type(bytes);
  std::string keys;
  const auto giveUp = Clock::now() + std::chrono::seconds(10);
  while (keys.size() < count && Clock::now() < giveUp) {
    // Each round waits a second at most, so a key that does not come ends in a short result after
    // about ten seconds, not in a hang. The inner loop takes all that is there, which may be more
    // than `count`.
    h.WaitUntil(h.NowMicros() + 1'000'000);
    while (h.KeyAvailable()) keys.push_back(static_cast<char>(h.TakeKeyByte()));
  }
  return keys;
}

// An 80x25 text screen as the PC keeps it: character byte, then attribute byte, so 80 * 25 * 2 =
// 4000. It starts as blanks in light grey on black.
struct Screen {
  std::array<uint8_t, 4000> cells{};
  Screen() {
    for (size_t i = 0; i < cells.size(); i += 2) {
      cells[i] = ' ';
      cells[i + 1] = 0x07;
    }
  }
  // Column 40 of row 10 is cell 840, so its character is at byte 1680 and its attribute at 1681.
  // Text going past column 79 continues on the next row, and the caller must keep it inside the 25
  // rows.
  void Put(int column, int row, std::string_view text, uint8_t attr) {
    for (char c : text) {
      cells[(row * 80 + column) * 2] = static_cast<uint8_t>(c);
      cells[(row * 80 + column) * 2 + 1] = attr;
      ++column;
    }
  }
  // The image points into this Screen's cells and copies nothing, so the Screen has to outlive its
  // use.
  host::ScreenImage Image(int column = 0, int row = 0) const {
    host::ScreenImage image;
    image.cells = cells.data();
    image.cursorColumn = column;
    image.cursorRow = row;
    return image;
  }
};

TEST(TerminalHost, KeysFromTheTerminalArriveAsBiosBytes) {
  Pty pty(80, 25);
  auto h = HostOn(pty);
  ASSERT_TRUE(h->HasTerminal());
  struct Row {
    const char* key;
    std::string sent;
    std::string bios;
  };
  // The length 2 is needed because the strings begin with a zero byte, which would otherwise end
  // them at once. "\x1b" and "d" are separate literals because d is a hex digit and would be read
  // as part of the escape.
  const std::vector<Row> rows = {
      {"F6", "\x1b[17~", std::string("\0\x40", 2)},  {"F10", "\x1b[21~", std::string("\0\x44", 2)},
      {"Home", "\x1b[1~", std::string("\0\x47", 2)}, {"Alt+D", "\x1b" "d", std::string("\0\x20", 2)},
      {"lone ESC", "\x1b", "\x1b"},                 {"Backspace", "\x7f", "\x08"},
      {"text", "Yes\r", "Yes\r"},
  };
  // One host serves all the rows, so a byte too many from one key would spoil that row or the
  // next.
  for (const Row& r : rows) EXPECT_EQ(KeysAfter(*h, pty, r.sent, r.bios.size()), r.bios) << r.key;
  host::ShutdownRealHost(*h);
}

TEST(TerminalHost, DrawsGlyphsAndColoursAndOnlyWhatChanged) {
  Pty pty(100, 30);
  auto h = HostOn(pty);
  // Drops what the host wrote while starting, so `first` holds the first picture alone.
  pty.OutputUpToMarker();
  Screen s;
  s.Put(0, 0, "\xFE\xC4\xCD", 0x1E);  // yellow on blue
  s.Put(0, 1, "\x01\x03\x1B", 0x07);  // control-range glyphs: smiley, heart, arrow
  h->Present(s.Image(5, 2));
  const std::string first = pty.OutputUpToMarker();
  EXPECT_NE(first.find("\xE2\x96\xA0\xE2\x94\x80\xE2\x95\x90"), std::string::npos) << "■─═";
  EXPECT_NE(first.find("\xE2\x98\xBA\xE2\x99\xA5\xE2\x86\x90"), std::string::npos) << "☺♥←";
  EXPECT_NE(first.find("\x1b[93m"), std::string::npos) << "bright yellow";
  EXPECT_NE(first.find("\x1b[44m"), std::string::npos) << "blue background";

  h->Present(s.Image(5, 2));
  // The cursor has not moved either, so not even a cursor sequence is expected.
  EXPECT_EQ(pty.OutputUpToMarker(), "") << "nothing changed, nothing written";

  s.Put(40, 10, "Z", 0x07);
  h->Present(s.Image(5, 2));
  const std::string one = pty.OutputUpToMarker();
  EXPECT_NE(one.find('Z'), std::string::npos);
  // Leaves room for a cursor move and a colour change around the Z, but far too little for the
  // 2000 cells of a full redraw.
  EXPECT_LT(one.size(), 80u) << "one cell, not the screen: " << one;
  host::ShutdownRealHost(*h);
}

TEST(TerminalHost, LastPictureStaysAfterTheEnd) {
  Pty pty(100, 30);
  auto h = HostOn(pty);
  Screen s;
  s.Put(0, 0, "Thanks for visiting", 0x0B);
  s.Put(0, 2, "\xC4\xC4\xC4", 0x07);
  h->Present(s.Image(0, 3));
  pty.OutputUpToMarker();
  host::ShutdownRealHost(*h);
  const std::string after = pty.OutputUpToMarker();
  // The alternate screen is left; the picture is written on the normal one, cursor below.
  const size_t leave = after.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  const std::string picture = after.substr(leave);
  EXPECT_NE(picture.find("Thanks for visiting"), std::string::npos);
  EXPECT_NE(picture.find("\xE2\x94\x80\xE2\x94\x80\xE2\x94\x80"), std::string::npos);
  EXPECT_EQ(picture.substr(picture.size() - 1), "\n");
  size_t rows = 0;
  // Counts the places where a colour reset is followed by a carriage return, one for each row
  // written. Rows 0 and 2 have text, the blank row 1 between them counts too, and the empty rows
  // below 2 do not: three.
  for (size_t at = picture.find("\x1b[0m\r"); at != std::string::npos; at = picture.find("\x1b[0m\r", at + 1)) ++rows;
  EXPECT_EQ(rows, 3u) << "the rows down to the last one with something on it";
}

TEST(TerminalHost, SmallTerminalShowsANoticeAndFollowsResizes) {
  Pty pty(100, 30);
  auto h = HostOn(pty);
  Screen s;
  s.Put(0, 0, "top", 0x07);
  h->Present(s.Image());
  EXPECT_EQ(pty.OutputUpToMarker().find("smaller than"), std::string::npos);
  pty.SetSize(60, 20);
  ::raise(SIGWINCH);  // the pty is not our controlling terminal, so the kernel sends none
  h->WaitUntil(h->NowMicros() + 5'000'000);  // the resize ends the wait
  EXPECT_NE(pty.OutputUpToMarker().find("Terminal is 60x20, smaller than 80x24"), std::string::npos);
  // 80x24 is big enough: no notice (what it shows is in the tmux test).
  pty.SetSize(80, 24);
  ::raise(SIGWINCH);
  h->WaitUntil(h->NowMicros() + 5'000'000);
  // No Present comes between the resize and this check, so "top" can only come from the host
  // redrawing the last picture by itself.
  const std::string at24 = pty.OutputUpToMarker();
  EXPECT_NE(at24.find("top"), std::string::npos) << "redrawn";
  EXPECT_EQ(at24.find("smaller than"), std::string::npos);
  // One row less than the smallest accepted size, which pins the limit from the other side.
  pty.SetSize(80, 23);
  ::raise(SIGWINCH);
  h->WaitUntil(h->NowMicros() + 5'000'000);
  EXPECT_NE(pty.OutputUpToMarker().find("Terminal is 80x23, smaller than 80x24"), std::string::npos);
  host::ShutdownRealHost(*h);
}

TEST(TerminalHost, ShellGetsTheTerminalInItsOriginalModes) {
  skribtest::ScratchDir dir;
  Pty pty(80, 25);
  auto h = HostOn(pty);
  Screen s;
  s.Put(0, 0, "Type EXIT to return to the door.....", 0x07);
  h->Present(s.Image(0, 1));
  // The "shell" records the terminal's modes while it runs.
  const std::string script = dir.path() + "/shell.sh";
  // stty reads the modes of whatever its standard input is, so the script names the slave
  // explicitly.
  dir.Write("shell.sh", "#!/bin/sh\nstty -a < " + pty.SlaveName() + " > " + dir.path() + "/modes.txt\n");
  ::chmod(script.c_str(), 0755);
  // RunShell has to return only after the script has ended, since modes.txt is read straight away.
  EXPECT_TRUE(h->RunShell(script));
  const std::string modes = dir.Read("modes.txt");
  // The leading space matters: stty prints a mode that is off as "-icanon", which this does not
  // match.
  EXPECT_NE(modes.find(" icanon"), std::string::npos) << modes;
  EXPECT_NE(modes.find(" echo"), std::string::npos) << modes;
  // Back in the door: raw again, the screen redrawn, keys arriving.
  termios now{};
  ASSERT_EQ(::tcgetattr(pty.slave(), &now), 0);
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
  EXPECT_NE(pty.OutputUpToMarker().find("Type EXIT"), std::string::npos);
  EXPECT_EQ(KeysAfter(*h, pty, "\x1b[21~", 2), std::string("\0\x44", 2));

  EXPECT_FALSE(h->RunShell(dir.path() + "/no-such-shell"));
  host::ShutdownRealHost(*h);
}

TEST(TerminalHost, MessagesShowOnTheBottomLineAndStayAfterTheEnd) {
  Pty pty(100, 30);
  // Kept so that the test program's own standard error can be put back before the pty is closed.
  const int savedStderr = ::dup(2);
  ::dup2(pty.slave(), 2);  // standard error is the sysop's terminal, as when run from a shell
  auto h = HostOn(pty);
  Screen s;
  s.Put(0, 0, "picture", 0x07);
  h->Present(s.Image());
  pty.OutputUpToMarker();
  h->Diagnostic("skrib: waiting for a caller on 127.0.0.1:2323");
  const std::string shown = pty.OutputUpToMarker();
  // Either cursor sequence will do: one sets just the row, the other row and column. Row 30 is the
  // last of this terminal.
  EXPECT_TRUE(shown.find("\x1b[30d") != std::string::npos || shown.find("\x1b[30;1H") != std::string::npos)
      << "on the bottom line: " << shown;
  EXPECT_NE(shown.find("waiting for a caller"), std::string::npos);
  // The next change of the picture takes the line back.
  s.Put(0, 0, "Picture", 0x07);
  h->Present(s.Image());
  pty.OutputUpToMarker();
  // Standard error is restored only after the shutdown, so whatever the shutdown writes there
  // still lands on the pty.
  host::ShutdownRealHost(*h);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  const std::string after = pty.OutputUpToMarker();
  const size_t picture = after.find("Picture");
  // Searches from the end, so the last copy of the message is the one compared with the picture.
  const size_t message = after.rfind("skrib: waiting for a caller on 127.0.0.1:2323");
  ASSERT_NE(picture, std::string::npos);
  ASSERT_NE(message, std::string::npos);
  EXPECT_LT(picture, message) << "below the picture left behind";
}

// A run-time error's report is on the door's screen and goes to the host as a message as
// well: the sysop reads it once, in the picture left behind, not again below it.
TEST(TerminalHost, AMessageThePictureShowsIsNotRepeatedAfterTheEnd) {
  Pty pty(100, 30);
  const int savedStderr = ::dup(2);
  ::dup2(pty.slave(), 2);
  auto h = HostOn(pty);
  Screen s;
  s.Put(0, 4, "Runtime error 105: File not open for output.", 0x07);
  h->Present(s.Image(0, 5));
  pty.OutputUpToMarker();
  h->Diagnostic("Runtime error 105: File not open for output.");
  // This text is nowhere in the picture, so leaving it out would lose it: only the repeated
  // message may be dropped.
  h->Diagnostic("skrib: COM1 (tty:/dev/ttyS0): no such device");
  pty.OutputUpToMarker();
  host::ShutdownRealHost(*h);
  ::dup2(savedStderr, 2);
  ::close(savedStderr);
  const std::string after = pty.OutputUpToMarker();
  const size_t leave = after.find("\x1b[?1049l");
  ASSERT_NE(leave, std::string::npos);
  // Only output after leaving the alternate screen counts, because that is what the sysop still
  // sees at the end.
  const std::string normal = after.substr(leave);
  const size_t first = normal.find("Runtime error 105");
  ASSERT_NE(first, std::string::npos) << "in the picture";
  EXPECT_EQ(normal.find("Runtime error 105", first + 1), std::string::npos) << "once: " << normal;
  EXPECT_NE(normal.find("skrib: COM1 (tty:/dev/ttyS0): no such device"), std::string::npos) << "not on the picture";
}

// Covers a type the terminal database does not know and one, "dumb", that it knows but that cannot
// position the cursor. In both cases a host is still created, and it is shut down like the others.
TEST(TerminalHost, TerminalThatCannotShowThePictureFallsBackToHeadless) {
  for (const char* type : {"no-such-terminal-type", "dumb"}) {
    Pty pty(80, 25);
    auto h = HostOn(pty, type);
    EXPECT_FALSE(h->HasTerminal()) << type;
    host::ShutdownRealHost(*h);
  }
}

}  // namespace
