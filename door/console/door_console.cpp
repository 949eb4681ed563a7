#include "door/console/door_console.h"

#include <algorithm>
#include <array>

#include "door/console/ansi.h"
#include "door/platform/console.h"
#include "door/platform/multitasker.h"
#include "door/serial/uart_driver.h"
#include "door/state/door_state.h"
#include "door/state/exit_reason.h"
#include "door/sysop/status_bar.h"
#include "door/sysop/sysop_keys.h"
#include "pc/caller_line.h"
#include "pc/dos.h"

namespace {

constexpr int32_t kSecondsPerDay = 86400;
constexpr int32_t kIdleTickSeconds = 60;
constexpr int kIdleTicksAllowed = 3;
constexpr int16_t kDefaultLineLength = 80;
constexpr int16_t kLongestText = 255;

bool Remote() { return DoorState.BaudRate != 0; }

// Decimal without leading zeros or blanks, into `out`; no allocation.
char* AppendDecimal(char* out, int value) {
  char digits[8];
  int n = 0;
  unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  return out;
}

int32_t SecondsSinceMidnight(const ClockTimeOfDay& t) { return t.Hour * 3600 + t.Minute * 60 + t.Second; }

// Whole seconds from the mark to now, across one midnight at most.
int32_t SecondsSince(int32_t mark) {
  const int32_t now = SecondsSinceMidnight(ClockTime());
  return now < mark ? now + kSecondsPerDay - mark : now - mark;
}

// The watchdog's one way out: its last words at the foot of the door window in yellow,
// a pause for them to be read, the reason for the log, and the end.
[[noreturn]] void WatchdogEnd(std::string_view message, int pauseMillis, std::string_view reason) {
  DoorGotoXY(1, 23);
  DoorSetColour(14, 0);
  DoorWriteLn();
  DoorWriteLn(message);
  if (pauseMillis > 0) ConsoleDelay(pauseMillis);
  NoteExitReason(reason);
  pc::dos::Halt(0);
}

}  // namespace

void LocalWrite(std::string_view text) { AnsiWrite(text); }

void RemoteWrite(std::string_view text) {
  PortSendBytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

void DoorWrite(std::string_view text) {
  LocalWrite(text);
  if (Remote()) RemoteWrite(text);
}

void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  const uint8_t attribute = ConsoleAttribute;  // after the text, which may have changed it
  DoorSetColour(7, 0);
  LocalWrite("\r\n");
  if (Remote()) RemoteWrite("\r\n");
  DoorSetColour(attribute & 15, attribute >> 4);
}

std::string AnsiColourCode(int16_t attribute) {
  // PC palette order is blue-green-red, ANSI's red-green-blue.
  static constexpr char kAnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string code = "\x1B[0";
  if (attribute & 0x80) code += ";5";
  if (attribute & 0x08) code += ";1";
  code += ";3";
  code += kAnsiDigit[attribute & 7];
  code += ";4";
  code += kAnsiDigit[(attribute >> 4) & 7];
  code += 'm';
  return code;
}

namespace {

// Only the attribute's low byte shapes the code: built once per attribute, for a line end
// sets the colour twice.
const std::string& ColourCode(int16_t foreground, int16_t background) {
  static const std::array<std::string, 256> kCodes = [] {
    std::array<std::string, 256> codes;
    for (int a = 0; a < 256; ++a) codes[static_cast<size_t>(a)] = AnsiColourCode(static_cast<int16_t>(a));
    return codes;
  }();
  return kCodes[static_cast<uint8_t>(foreground | (background << 4))];
}

}  // namespace

namespace {

// What the local interpreter makes of a colour code: from plain text, the attribute the
// code was built from (SGR 0, then blink, bold, the colours: that byte exactly) and
// nothing drawn, so it is set without parsing the code; inside a sequence (a shown text
// may end in one) the code goes through the interpreter as any text does.
void LocalColourCode(int16_t foreground, int16_t background, const std::string& code) {
  if (EscapeBuffer.empty()) ConsoleAttribute = static_cast<uint8_t>(foreground | (background << 4));
  else LocalWrite(code);
}

}  // namespace

void LocalSetColour(int16_t foreground, int16_t background) {
  LocalColourCode(foreground, background, ColourCode(foreground, background));
}

void DoorSetColour(int16_t foreground, int16_t background) {
  if (!DoorState.AnsiGraphics) return;
  const std::string& code = ColourCode(foreground, background);
  LocalColourCode(foreground, background, code);
  if (Remote()) RemoteWrite(code);
}

int16_t DoorForeground() { return ConsoleAttribute & 15; }

int16_t DoorBackground() { return ConsoleAttribute >> 4; }

void DoorClearScreen() {
  DoorWrite(DoorState.AnsiGraphics ? "\x1B[2J" : "\f");
  DrawStatusBar(false);
}

void DoorGotoXY(int16_t column, int16_t row) {
  if (!DoorState.AnsiGraphics) return;
  char sequence[24] = {'\x1B', '['};
  char* end = AppendDecimal(sequence + 2, row);  // ANSI wants the row first
  *end++ = ';';
  end = AppendDecimal(end, column);
  *end++ = 'H';
  DoorWrite(std::string_view(sequence, static_cast<size_t>(end - sequence)));
}

namespace {

constexpr int kTickMillis = 55;  // one BIOS timer tick

int32_t HundredthsSinceMidnight() {
  const ClockTimeOfDay t = ClockTime();
  return SecondsSinceMidnight(t) * 100 + t.Hundredths;
}

[[noreturn]] void EndForLostCarrier() {
  WatchdogEnd("Loss of Carrier Detected!  Returning to BBS!", 0, "carrier lost");
}

// A call's carrier, or, for the sysop at the keyboard, the terminal: the hang-up signal
// leaves a local session with nobody to type.
void CheckTheLine() {
  if (Remote()) {
    if (!PortByteWaiting() && !CarrierPresent()) EndForLostCarrier();
  } else if (pc::HangUpSignalled()) {
    NoteExitReason("hang-up signal: the terminal is gone");
    pc::dos::Halt(0);
  }
}

// A pass's idle count and time limit: a tick of more than 60 seconds redraws the bar and
// counts; the third ends the door, as does no time left.
void WatchIdleAndTime(DoorWatch& watch) {
  if (SecondsSince(watch.mark) > kIdleTickSeconds) {
    DrawStatusBar(false);
    watch.mark = SecondsSinceMidnight(ClockTime());
    if (++watch.idleTicks == kIdleTicksAllowed)
      WatchdogEnd("Keyboard input time has expired!", 1000, "inactivity time-out");
  }
  if (TimeLeft() < 1) WatchdogEnd("Sorry, your time has expired!", 1000, "time limit");
}

}  // namespace

void DoorWatchStart(DoorWatch& watch) {
  // Start: mark the time, refresh the bar, forget idle time, test the carrier.
  watch.mark = SecondsSinceMidnight(ClockTime());
  DrawStatusBar(false);
  watch.idleTicks = 0;
  if (Remote() && !CarrierPresent()) EndForLostCarrier();
}

void DoorWatchPass(DoorWatch& watch) {
  if (Remote() && !CarrierPresent()) EndForLostCarrier();
  if (!Remote()) CheckTheLine();
  WatchIdleAndTime(watch);
  // A release ends early when line activity comes, and input that nobody reads here stays
  // pending: a pass is never shorter than a tick, so a caller who floods cannot make this
  // wait spin.
  const int32_t before = HundredthsSinceMidnight();
  if (DoorState.MultitaskerPresent != 0) ReleaseTimeSlice();
  int32_t spent = HundredthsSinceMidnight() - before;
  if (spent < 0) spent += kSecondsPerDay * 100;
  if (spent * 10 < kTickMillis) ConsoleDelay(kTickMillis - spent * 10);
}

uint8_t DoorReadKey() {
  for (;;) {
    DoorWatch watch;
    DoorWatchStart(watch);

    // Wait for a key from either side. The carrier is watched here too: a caller who hangs
    // up at a prompt must not leave the node held, nor the next caller on that line inside
    // this caller's session.
    bool localKey = false;
    for (;;) {
      CheckTheLine();
      if (ConsoleKeyWaiting()) {
        localKey = true;
        break;
      }
      if (Remote() && PortByteWaiting()) break;
      WatchIdleAndTime(watch);
      if (DoorState.MultitaskerPresent != 0) ReleaseTimeSlice();
    }

    // A local key wins over a waiting remote byte; a handled sysop key starts afresh.
    if (localKey) {
      const uint8_t c = ReadLocalKey();
      if (c != 0) return c;
      continue;
    }
    return static_cast<uint8_t>(PortReadByte());
  }
}

std::string DoorReadLine(int16_t maxLength) {
  // A line is a bounded text: never more than 255 characters.
  const size_t limit = static_cast<size_t>(maxLength <= 0 ? kDefaultLineLength : std::min(maxLength, kLongestText));
  std::string line;
  line.reserve(limit);
  for (;;) {
    const uint8_t key = DoorReadKey();
    switch (key) {
      case 8:    // backspace: take back the last character, if any
      case 127:  // DEL, which most terminals send for the Backspace key
        if (!line.empty()) {
          line.pop_back();
          DoorWrite("\b");
        }
        break;
      case 13:  // Enter ends the line
        DoorWriteLn();
        return line;
      default:
        // Other control bytes are no text a line can keep (the board stores none): taken
        // in, they would only fill the room and vanish at the save.
        if (key < 32) break;
        // Every other byte is text; a full line drops it silently.
        if (line.size() < limit) {
          const char c = static_cast<char>(key);
          line.push_back(c);
          DoorWrite(std::string_view(&c, 1));
        }
        break;
    }
  }
}
