#include "door/console/ansi.h"

#include "door/platform/console.h"

std::string EscapeBuffer;
int16_t SavedRow = 1;
int16_t SavedColumn = 1;

void AnsiWriteChar(uint8_t c) {
  if (c == 12) {
    ConsoleClearWindow();
    return;
  }
  ConsoleWriteChar(c);
}
