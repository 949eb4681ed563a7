#include "host/real/terminal_screen.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>

#define NCURSES_WIDECHAR 1
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include "host/cp437.h"

// The terminal library keeps one set-up record of its own until the process ends; the
// leak checker of sanitizer builds is told so. Ordinary builds never call this.
extern "C" const char* __lsan_default_suppressions() { return "leak:new_prescr\n"; }

namespace host {

struct TerminalScreen::ScreenHandle {
  SCREEN* screen = nullptr;
  FILE* out = nullptr;
  FILE* in = nullptr;
};

namespace {

bool LocaleIsUtf8() { return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0; }

// Curses writes the glyphs in the locale's encoding; the screen needs Unicode, so take the
// user's locale and, where that is not UTF-8, the C library's UTF-8 one.
void UseUtf8Locale() {
  if (LocaleIsUtf8()) return;
  std::setlocale(LC_CTYPE, "");
  if (LocaleIsUtf8()) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

bool IsBlank(uint8_t ch, uint8_t attr) { return (ch == 0 || ch == ' ' || ch == 0xFF) && (attr & 0xF0) == 0; }

void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

TerminalScreen::~TerminalScreen() { Close(); }

bool TerminalScreen::Open(int inputFd, int outputFd, const std::string& terminalType, std::string& error) {
  UseUtf8Locale();
  const int inCopy = ::fcntl(inputFd, F_DUPFD_CLOEXEC, 3);
  const int outCopy = ::fcntl(outputFd, F_DUPFD_CLOEXEC, 3);
  FILE* in = inCopy >= 0 ? ::fdopen(inCopy, "r") : nullptr;
  FILE* out = outCopy >= 0 ? ::fdopen(outCopy, "w") : nullptr;
  SCREEN* screen = (in && out) ? newterm(terminalType.empty() ? nullptr : terminalType.c_str(), out, in) : nullptr;
  if (!screen) {
    const char* name = terminalType.empty() ? std::getenv("TERM") : terminalType.c_str();
    error = (in && out) ? std::string("terminal type '") + (name ? name : "") + "' is not known"
                        : std::string("cannot use the terminal: ") + std::strerror(errno);
    if (in) std::fclose(in); else if (inCopy >= 0) ::close(inCopy);
    if (out) std::fclose(out); else if (outCopy >= 0) ::close(outCopy);
    return false;
  }
  set_term(screen);
  const char* cup = tigetstr("cup");
  if (!cup || cup == reinterpret_cast<char*>(-1)) {  // a "dumb" terminal: no picture possible
    const char* name = terminalType.empty() ? std::getenv("TERM") : terminalType.c_str();
    error = std::string("terminal type '") + (name ? name : "") + "' cannot place the cursor";
    endwin();
    delscreen(screen);
    std::fclose(out);
    std::fclose(in);
    return false;
  }
  screen_ = new ScreenHandle{screen, out, in};
  outputFd_ = outputFd;

  raw();  // every key reaches the door; its own keys end it, as at the PC's keyboard
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  int colours = 0, pairs = 0;
  if (has_colors() && start_color() == OK) {
    colours = COLORS;
    pairs = COLOR_PAIRS;
  }
  palette_ = ChoosePalette(colours, pairs);
  pairs_ = pairs;
  if (palette_ != Palette::kMono) {
    const int n = palette_ == Palette::kSixteen ? 16 : 8;
    for (int bg = 0; bg < n; ++bg)
      for (int fg = 0; fg < n; ++fg) {
        CellLook look;
        look.foreground = fg;
        look.background = bg;
        const int pair = PairFor(look, palette_, pairs_);
        if (pair > 0) init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
      }
  }
  const char* rmcup = tigetstr("rmcup");
  usesAlternateScreen_ = rmcup && rmcup != reinterpret_cast<char*>(-1) && *rmcup;

  // Reads of the keyboard return at once when no byte is there.
  termios modes{};
  if (::tcgetattr(inputFd, &modes) == 0) {
    modes.c_cc[VMIN] = 0;
    modes.c_cc[VTIME] = 0;
    ::tcsetattr(inputFd, TCSANOW, &modes);
  }
  def_prog_mode();

  lines_ = LINES;
  columns_ = COLS;
  Resize();
  return true;
}

void TerminalScreen::DrawCell(int index) {
  const int row = index / kColumns - top_, column = index % kColumns;
  if (row < 0 || row >= shownRows_ || column >= shownColumns_) return;
  const uint8_t ch = shadow_[index * 2];
  const uint8_t attr = shadow_[index * 2 + 1];
  const CellLook look = LookFor(attr, blinkEnabled_, palette_);
  attr_t a = A_NORMAL;
  if (look.bold) a |= A_BOLD;
  if (look.blink) a |= A_BLINK;
  if (look.reverse) a |= A_REVERSE;
  const wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(ch)), L'\0'};
  cchar_t cell;
  setcchar(&cell, glyph, a, static_cast<NCURSES_PAIRS_T>(PairFor(look, palette_, pairs_)), nullptr);
  mvadd_wchnstr(row, column, &cell, 1);  // no cursor advance, so the last cell is safe too
}

void TerminalScreen::DrawAll() {
  erase();
  if (drawn_)
    for (int i = 0; i < kColumns * kRows; ++i) DrawCell(i);
  DrawNotice();
}

void TerminalScreen::DrawNotice() {
  if (lines_ >= kRows - 1 && columns_ >= kColumns) return;
  if (lines_ < 1 || columns_ < 1) return;
  std::string text = " Terminal is " + std::to_string(columns_) + "x" + std::to_string(lines_) +
                     ", smaller than 80x24: showing the top left part ";
  text.resize(static_cast<size_t>(columns_), ' ');
  attron(A_REVERSE);
  mvaddnstr(lines_ - 1, 0, text.c_str(), columns_);
  attroff(A_REVERSE);
}

void TerminalScreen::PlaceCursor() {
  const int row = cursorRow_ - top_;
  const bool show = cursorVisible_ && row >= 0 && cursorColumn_ >= 0 && row < shownRows_ && cursorColumn_ < shownColumns_;
  const int want = show ? 1 : 0;
  if (want != cursorState_) {
    curs_set(want);
    cursorState_ = want;
  }
  leaveok(stdscr, show ? FALSE : TRUE);
  if (show) move(row, cursorColumn_);
}

// On a terminal one row short of the screen the top row gives way, so that both rows of
// the status bar stay in view, unless the cursor is on it: the row being written on is
// never out of sight.
int TerminalScreen::TopFor(int cursorRow) const {
  if (lines_ != kRows - 1 || columns_ < kColumns) return 0;
  return cursorRow >= 1 ? 1 : 0;
}

void TerminalScreen::Present(const ScreenImage& image) {
  if (!screen_ || !image.cells) return;
  bool changed = false;
  const int top = TopFor(image.cursorRow);
  if (!drawn_ || image.blinkEnabled != blinkEnabled_ || top != top_) {
    top_ = top;
    std::memcpy(shadow_.data(), image.cells, shadow_.size());
    blinkEnabled_ = image.blinkEnabled;
    drawn_ = true;
    DrawAll();
    changed = true;
  } else if (std::memcmp(shadow_.data(), image.cells, shadow_.size()) != 0) {
    for (int i = 0; i < kColumns * kRows; ++i) {
      if (shadow_[i * 2] == image.cells[i * 2] && shadow_[i * 2 + 1] == image.cells[i * 2 + 1]) continue;
      shadow_[i * 2] = image.cells[i * 2];
      shadow_[i * 2 + 1] = image.cells[i * 2 + 1];
      DrawCell(i);
    }
    changed = true;
  }
  if (image.cursorColumn != cursorColumn_ || image.cursorRow != cursorRow_ ||
      image.cursorVisible != cursorVisible_) {
    cursorColumn_ = image.cursorColumn;
    cursorRow_ = image.cursorRow;
    cursorVisible_ = image.cursorVisible;
    changed = true;
  }
  if (!changed) return;
  RestoreMessageRow();
  PlaceCursor();
  refresh();
}

void TerminalScreen::ShowMessage(const std::string& utf8) {
  if (!screen_ || lines_ < 1 || columns_ < 1) return;
  RestoreMessageRow();
  messageRow_ = lines_ - 1;
  move(messageRow_, 0);
  clrtoeol();
  attron(A_REVERSE);
  mvaddnstr(messageRow_, 0, utf8.c_str(), -1);
  attroff(A_REVERSE);
  PlaceCursor();
  refresh();
}

void TerminalScreen::RestoreMessageRow() {
  if (messageRow_ < 0) return;
  const int row = messageRow_;
  messageRow_ = -1;
  move(row, 0);
  clrtoeol();
  if (row < shownRows_ && drawn_) {
    for (int column = 0; column < kColumns; ++column) DrawCell((row + top_) * kColumns + column);
  } else if (row == lines_ - 1) {
    DrawNotice();
  }
}

void TerminalScreen::Resize() {
  if (!screen_) return;
  winsize size{};
  if (::ioctl(outputFd_, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS))
    resizeterm(size.ws_row, size.ws_col);
  lines_ = LINES;
  columns_ = COLS;
  // 80x24, the size most terminals open with, shows 24 of the 25 rows (TopFor); anything
  // smaller shows the top left part above a notice.
  const bool small = lines_ < kRows - 1 || columns_ < kColumns;
  shownRows_ = std::max(0, std::min(kRows, small ? lines_ - 1 : lines_));
  top_ = TopFor(cursorRow_);
  shownColumns_ = std::min(kColumns, columns_);
  clearok(curscr, TRUE);
  messageRow_ = -1;
  DrawAll();
  PlaceCursor();
  refresh();
}

bool TerminalScreen::PictureShows(std::string_view cp437Line) const {
  if (!drawn_ || cp437Line.empty()) return false;
  std::string text;  // the rows one after another, as the 80-column line wrap joins them
  for (int i = 0; i < kColumns * kRows; ++i) text.push_back(static_cast<char>(shadow_[i * 2]));
  return text.find(cp437Line) != std::string::npos;
}

void TerminalScreen::Beep() {
  if (screen_) beep();
}

// After curses has gone back to the normal screen: the picture written there as text,
// trailing blanks left out, so the sysop still sees it; the cursor ends below it. Only the
// rows above `endRow` are written.
void TerminalScreen::LeavePicture(int endRow) {
  if (!drawn_) return;
  const int width = std::min(kColumns, columns_ > 0 ? columns_ : kColumns);
  int lastRow = -1;
  for (int row = 0; row < std::min(kRows, endRow); ++row)
    for (int column = 0; column < width; ++column) {
      const int i = (row * kColumns + column) * 2;
      if (!IsBlank(shadow_[i], shadow_[i + 1])) lastRow = row;
    }
  std::string text;
  for (int row = 0; row <= lastRow; ++row) {
    int end = width;
    while (end > 0 && IsBlank(shadow_[(row * kColumns + end - 1) * 2], shadow_[(row * kColumns + end - 1) * 2 + 1]))
      --end;
    int current = -1;
    for (int column = 0; column < end; ++column) {
      const int i = (row * kColumns + column) * 2;
      if (shadow_[i + 1] != current) {
        current = shadow_[i + 1];
        text += SgrFor(LookFor(shadow_[i + 1], blinkEnabled_, palette_), palette_);
      }
      AppendUtf8(text, Cp437ToUnicode(shadow_[i]));
    }
    text += "\x1b[0m\r\n";
  }
  WriteAll(outputFd_, text);
}

// The shell starts on the cursor's row: what the door wrote above it (the shell notice)
// stays in view above the shell's first output, and the rows below it are cleared, so the
// shell is not put below the whole 25-row picture with its notice scrolled away.
void TerminalScreen::Suspend() {
  if (!screen_) return;
  const int row = std::clamp(cursorRow_, 0, std::max(0, std::min(kRows, lines_) - 1));
  if (!usesAlternateScreen_) {
    top_ = 0;  // the rows above the cursor's row in view, whatever 80x24 showed
    DrawAll();
    move(row, 0);
    clrtobot();
    refresh();
  }
  def_prog_mode();
  endwin();
  if (usesAlternateScreen_) {
    LeavePicture(row);
  } else if (const char* cup = tigetstr("cup"); cup && cup != reinterpret_cast<char*>(-1)) {
    // endwin put the cursor on the terminal's last line: back to the cleared row (through
    // tputs, which turns the entry's padding into delays, not text).
    static std::string sequence;
    sequence.clear();
    tputs(tiparm(cup, row, 0), 1, [](int c) {
      sequence.push_back(static_cast<char>(c));
      return c;
    });
    WriteAll(outputFd_, sequence);
  }
}

void TerminalScreen::Resume() {
  if (!screen_) return;
  reset_prog_mode();
  cursorState_ = -1;  // the shell may have left the cursor either way
  Resize();
}

void TerminalScreen::Close() {
  if (!screen_) return;
  endwin();
  if (usesAlternateScreen_) {
    LeavePicture(kRows);
  } else if (lines_ <= kRows) {
    WriteAll(outputFd_, "\r\n");  // endwin left the cursor on the picture's last line
  }
  delscreen(screen_->screen);
  std::fclose(screen_->out);
  std::fclose(screen_->in);
  delete screen_;
  screen_ = nullptr;
}

}  // namespace host
