#include "door/sysop/sysop_keys.h"

#include "door/platform/console.h"

uint8_t ShellScreenSave[4000];

uint8_t ReadLocalKey() {
  const uint8_t c = ConsoleReadKey();
  if (c != 0) return c;
  ConsoleReadKey();  // the scan code of an extended key
  return 0;
}
void DosShell() {}
void RepaintFromSave(const uint8_t*) {}
