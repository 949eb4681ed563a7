// The local screen on the sysop's terminal through curses: the 80x25 text screen drawn
// from screen memory, only the cells that changed, one refresh per presentation.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/host.h"
#include "host/real/terminal_colours.h"

namespace host {

class TerminalScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TerminalScreen() = default;
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Starts curses on the terminal behind the two descriptors (`terminalType` empty: $TERM).
  // False, with the reason, when the terminal cannot be driven.
  bool Open(int inputFd, int outputFd, const std::string& terminalType, std::string& error);
  bool IsOpen() const { return screen_ != nullptr; }

  // Draws what differs from the last presentation; nothing at all when nothing does.
  void Present(const ScreenImage& image);
  // The terminal's size changed: everything again at the new size.
  void Resize();
  void Beep();
  // A host message (UTF-8) on the terminal's bottom line, over the picture until the
  // picture next changes.
  void ShowMessage(const std::string& utf8);

  // Whether the picture holds this text (a report the door also wrote on its screen).
  bool PictureShows(std::string_view cp437Line) const;

  // Hands the terminal over (original modes back, the picture above the cursor's row left
  // on the normal screen, the cursor at the start of that row) and takes it back with a
  // full redraw.
  void Suspend();
  void Resume();
  // Ends curses for good; the last picture stays on the terminal, the cursor below it.
  void Close();

 private:
  void DrawCell(int index);
  void DrawAll();
  void DrawNotice();
  void PlaceCursor();
  void RestoreMessageRow();
  void LeavePicture(int endRow);
  int TopFor(int cursorRow) const;

  struct ScreenHandle;
  ScreenHandle* screen_ = nullptr;
  int outputFd_ = -1;
  Palette palette_ = Palette::kMono;
  int pairs_ = 0;
  int lines_ = 0, columns_ = 0;  // the terminal's size
  int shownRows_ = 0, shownColumns_ = 0;
  int top_ = 0;  // the screen row shown on the terminal's first line (80x24: 0 or 1)
  bool usesAlternateScreen_ = false;

  // What the terminal shows now.
  std::array<uint8_t, kColumns * kRows * 2> shadow_{};
  int cursorColumn_ = 0, cursorRow_ = 0;
  bool cursorVisible_ = true;
  bool blinkEnabled_ = true;
  int cursorState_ = -1;  // what curs_set was last given
  bool drawn_ = false;    // the shadow holds a picture
  int messageRow_ = -1;   // the terminal row a message covers
};

}  // namespace host
