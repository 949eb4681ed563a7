// Placeholder factories until each backend lands in its own file.
#include "host/lines/line_spec.h"

namespace host {
std::unique_ptr<Line> CreateTtyLine(const LineSpec&) { return nullptr; }
std::unique_ptr<Line> CreateTcpLine(const LineSpec&) { return nullptr; }
std::unique_ptr<Line> CreateListenLine(const LineSpec&) { return nullptr; }
std::unique_ptr<Line> CreateFdLine(const LineSpec&) { return nullptr; }
std::unique_ptr<Line> CreateStdioLine(const LineSpec&) { return nullptr; }
}  // namespace host
