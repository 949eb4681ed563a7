// A text file shown line by line to both screens, with a prompt every 24 lines.
#pragma once

#include <string_view>

void ShowTextFile(std::string_view fileName, bool Pause);
