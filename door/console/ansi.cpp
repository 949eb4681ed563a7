#include "door/console/ansi.h"

#include <array>

#include "door/platform/console.h"
#include "door/state/reset.h"

EscapeText EscapeBuffer;
int16_t SavedRow;
int16_t SavedColumn;

namespace {

constexpr uint8_t kEsc = 27;
constexpr size_t kEscapeBufferMax = EscapeText::kMax;

const StateReset reset([] {
  EscapeBuffer.clear();
  SavedRow = 1;
  SavedColumn = 1;
});

bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Moves take the low 8 bits of the computed position; the console ignores one outside
// the window, so a move that would leave the window does nothing.
void MoveTo(int column, int row) { ConsoleMoveCursor(column & 0xFF, row & 0xFF); }

// Reads the parameters of a finished sequence from the front (the final byte ends it).
struct Parameters {
  std::string_view text;
  size_t at;

  bool StartsWith(uint8_t c) const { return at < text.size() && static_cast<uint8_t>(text[at]) == c; }
  bool StartsWithDigit() const { return at < text.size() && IsDigit(static_cast<uint8_t>(text[at])); }

  // The leading decimal digits, taken off; 0 when there are none. 16 bits, wrapping.
  uint16_t NextNumber() {
    uint16_t value = 0;
    while (StartsWithDigit()) {
      value = static_cast<uint16_t>(value * 10 + (static_cast<uint8_t>(text[at]) - '0'));
      ++at;
    }
    return value;
  }
};

// SGR parameter n: PC palette bits are ANSI's red-green-blue order reversed.
void ApplyAttributeRule(uint16_t n) {
  static constexpr uint8_t kPcColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (n == 0) {
    ConsoleAttribute = 7;
  } else if (n == 1) {
    ConsoleAttribute |= 0x08;
  } else if (n == 5) {
    ConsoleAttribute |= 0x80;
  } else if (n >= 30 && n <= 37) {
    ConsoleAttribute = static_cast<uint8_t>((ConsoleAttribute & ~0x07) | kPcColour[n - 30]);
  } else if (n >= 40 && n <= 47) {
    ConsoleAttribute = static_cast<uint8_t>((ConsoleAttribute & ~0x70) | (kPcColour[n - 40] << 4));
  }
}

void PlainText(uint8_t c) {
  switch (c) {
    case kEsc:  // a sequence begins; nothing is drawn
      EscapeBuffer.push_back(static_cast<char>(c));
      break;
    case 0:  // ignored
      break;
    case 8:    // backspace
    case 127:  // delete: both erase the character left of the cursor
      if (ConsoleCursorColumn() != 1) ConsoleWrite("\b \b");
      break;
    case 9:  // tab: blanks up to the next column 8n+1
      do {
        ConsoleWriteChar(' ');
      } while ((ConsoleCursorColumn() - 1) % 8 != 0);
      break;
    case 12:  // form feed clears the window
      ConsoleClearWindow();
      break;
    default:  // bell, line feed, carriage return and every glyph
      ConsoleWriteChar(c);
      break;
  }
}

void EscapeReceived(uint8_t c) {
  switch (c) {
    case '[':  // a control sequence
      EscapeBuffer.push_back(static_cast<char>(c));
      break;
    case kEsc:  // the waiting ESC is shown; the new one waits in its place
      ConsoleWriteChar(kEsc);
      break;
    default:  // not a sequence: the ESC glyph and the byte
      ConsoleWriteChar(kEsc);
      ConsoleWriteChar(c);
      EscapeBuffer.clear();
      break;
  }
}

void BracketReceived(uint8_t c) {
  switch (c) {
    case 's':  // save the cursor position
      SavedRow = static_cast<int16_t>(ConsoleCursorRow());
      SavedColumn = static_cast<int16_t>(ConsoleCursorColumn());
      break;
    case 'u':  // restore the cursor position
      MoveTo(SavedColumn, SavedRow);
      break;
    case 'K':  // erase to end of line
      ConsoleClearToLineEnd();
      break;
    case 'H':  // home
    case 'F':  // home (capital F only)
      MoveTo(1, 1);
      break;
    case 'A':  // one row up
      MoveTo(ConsoleCursorColumn(), ConsoleCursorRow() - 1);
      break;
    case 'B':  // one row down
      MoveTo(ConsoleCursorColumn(), ConsoleCursorRow() + 1);
      break;
    case 'C':  // one column right
      MoveTo(ConsoleCursorColumn() + 1, ConsoleCursorRow());
      break;
    case 'D':  // one column left
      MoveTo(ConsoleCursorColumn() - 1, ConsoleCursorRow());
      break;
    case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9':  // parameters follow
      EscapeBuffer.push_back(static_cast<char>(c));
      return;
    default:  // anything else abandons the sequence; what follows is plain text
      break;
  }
  EscapeBuffer.clear();
}

void FinalByte(uint8_t c) {
  // The parameters are the buffer after ESC [; reading stops at its end, where the final
  // byte stands.
  Parameters p{EscapeBuffer, 2};
  switch (c) {
    case 'H':  // cursor position: row;column
    case 'F': {
      const uint16_t row = p.NextNumber();
      if (p.StartsWith(';')) {
        ++p.at;
        if (p.StartsWithDigit()) {
          const uint16_t column = p.NextNumber();
          MoveTo(column, row);
        }
      } else {
        MoveTo(1, row);
      }
      break;
    }
    case 'A':  // n rows up
      MoveTo(ConsoleCursorColumn(), ConsoleCursorRow() - p.NextNumber());
      break;
    case 'B':  // n rows down
      MoveTo(ConsoleCursorColumn(), ConsoleCursorRow() + p.NextNumber());
      break;
    case 'C':  // n columns right
      MoveTo(ConsoleCursorColumn() + p.NextNumber(), ConsoleCursorRow());
      break;
    case 'D':  // n columns left
      MoveTo(ConsoleCursorColumn() - p.NextNumber(), ConsoleCursorRow());
      break;
    case 'J':  // erase display: only 2 does anything
      if (p.NextNumber() == 2) ConsoleClearWindow();
      break;
    case 'm':  // select graphic rendition, each parameter in turn
      for (;;) {
        ApplyAttributeRule(p.NextNumber());
        if (!p.StartsWith(';')) break;
        ++p.at;
      }
      break;
    default:  // K, s, u with parameters, an ESC, anything else: nothing
      break;
  }
  EscapeBuffer.clear();
}

void CollectingParameters(uint8_t c) {
  if (IsDigit(c) || c == ';') {
    // Past the cap the bytes are dropped and collection goes on.
    if (EscapeBuffer.size() < kEscapeBufferMax) EscapeBuffer.push_back(static_cast<char>(c));
    return;
  }
  FinalByte(c);
}

}  // namespace

void AnsiWriteChar(uint8_t c) {
  switch (EscapeBuffer.size()) {
    case 0:  // plain text
      PlainText(c);
      break;
    case 1:  // ESC received
      EscapeReceived(c);
      break;
    case 2:  // ESC [ received
      BracketReceived(c);
      break;
    default:  // collecting parameters
      CollectingParameters(c);
      break;
  }
}

namespace {

// The bytes that plain text draws: all but ESC, 0, backspace, tab, form feed and delete,
// which the interpreter acts on, and bell, LF and CR, which the console acts on.
constexpr auto kDrawnAsGlyph = [] {
  std::array<bool, 256> drawn{};
  drawn.fill(true);
  for (uint8_t c : {27, 0, 8, 9, 12, 127, 7, 10, 13}) drawn[c] = false;
  return drawn;
}();

}  // namespace

void AnsiWrite(std::string_view text) {
  // A run of bytes that plain text would hand to the console one by one as glyphs goes
  // to the console in one call; a run of parameter bytes, which collecting only appends
  // (and drops past the cap), goes into the buffer at once; every other byte goes
  // through AnsiWriteChar, in order.
  const auto* next = reinterpret_cast<const uint8_t*>(text.data());
  const auto* const end = next + text.size();
  while (next != end) {
    if (EscapeBuffer.empty() && kDrawnAsGlyph[*next]) {
      const uint8_t* const run = next;
      do {
        ++next;
      } while (next != end && kDrawnAsGlyph[*next]);
      ConsoleWriteGlyphs(run, static_cast<size_t>(next - run));
    } else if (EscapeBuffer.size() >= 3 && (IsDigit(*next) || *next == ';')) {
      do {
        EscapeBuffer.push_back(static_cast<char>(*next++));
      } while (next != end && (IsDigit(*next) || *next == ';'));
    } else {
      AnsiWriteChar(*next++);
    }
  }
}
