// A code page 437 text for a Linux terminal or a log file: UTF-8, with every control byte
// (below 32, and 127) written as \xNN so that it cannot act on the terminal it is shown on.
#pragma once

#include <string>
#include <string_view>

namespace host {

// With `quoted` the text is meant to stand between double quotes: a double quote and a
// backslash are escaped too, so the text's end is never in doubt.
std::string PrintableText(std::string_view cp437, bool quoted = false);

}  // namespace host
