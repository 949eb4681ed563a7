#include "door/console/text_display.h"

void ShowTextFile(std::string_view, bool) {}
