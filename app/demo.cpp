/*
 * Paints a sample screen on the local console, then echoes keys until ESC. ConsoleAttribute is
 * shared state that colours the writes after it, so it is set ahead of each differently coloured
 * piece.
 */
#include "app/demo.h"

#include <cstdio>

#include "door/platform/console.h"

void RunDemo() {
  ConsoleAttribute = 0x1F;
  ConsoleClearWindow();
  ConsoleWrite(" Skrib console demo \xFE keys echo, extended keys show 0 and scan code, ESC ends\r\n");
  ConsoleAttribute = 0x0E;
  std::string rule(78, static_cast<char>(0xC4));
  ConsoleWrite(rule + "\r\n");
  ConsoleAttribute = 0x0B;
  ConsoleWrite(std::string(78, static_cast<char>(0xCD)) + "\r\n");
  ConsoleAttribute = 0x07;
  for (int a = 0; a < 16; ++a) {
    ConsoleAttribute = static_cast<uint8_t>(a);
    ConsoleWrite("\xFE\xFE\xFE ");
  }
  ConsoleAttribute = 0x07;
  ConsoleWrite("\r\n\n");
  for (;;) {
    const uint8_t key = ConsoleReadKey();
    if (key == 27) break;
    char text[40];
    // A zero announces an extended key: F1 arrives as 0, then 3Bh. The second read must follow
    // here, or the scan code would be taken for a typed character.
    if (key == 0) {
      const uint8_t scan = ConsoleReadKey();
      std::snprintf(text, sizeof text, "[0 %02Xh] ", scan);
      ConsoleAttribute = 0x0A;
      ConsoleWrite(text);
      ConsoleAttribute = 0x07;
    } else if (key == 13) {
      ConsoleWrite("\r\n");
    } else {
      ConsoleWriteChar(key);
    }
  }
  ConsoleWrite("\r\n");
}
