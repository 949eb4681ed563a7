// What every drop-file reader does around its table of lines: find and open the file in
// DropFilePath, end the program with the right message, keep a number in its field.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "door/config/text_file.h"

// before + DropFilePath in capitals + after: the form of every drop-file message.
std::string DropFileMessage(std::string_view before, std::string_view after);

// The drop file's full name: DropFilePath followed by `name` as the reader spells it.
std::string DropFileName(std::string_view name);

// Ends the program with "■ ERROR: DIR<shownName> not found!" when the file is missing.
void RequireDropFile(std::string_view name, std::string_view shownName);
// "■ ERROR opening file:  DIR<shownName>!" (two blanks), and the end.
[[noreturn]] void DropFileOpenFailed(std::string_view shownName);

// A text drop file: RequireDropFile, then open it (a lone LF ends a line too).
void OpenDropFile(TextFile& file, std::string_view name, std::string_view shownName);
// Close it; when any read or the close failed, end the program with readErrorMessage.
void CloseDropFile(TextFile& file, std::string_view readErrorMessage);

// A number kept in a 16-bit field keeps its low 16 bits, as the settings file does.
int16_t Field16(int32_t value);
inline int16_t ReadNumber16(TextFile& file) { return Field16(TextReadNumber(file)); }

// A port written as COM and a digit: the fourth character as a one-character number;
// a line shorter than four characters gives 0, no port.
int16_t PortFromFourthCharacter(std::string_view line);
