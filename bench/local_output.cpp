// The local half of showing a title: an ANSI title file read line by line with the text
// reader and drawn on the local screen through the ANSI interpreter, in-process on a
// simulated PC (no caller, so nothing goes to the UART). Nanoseconds and MB/s per byte of
// the file, for the reader alone and for the whole local path; beside a memcpy of the same
// bytes as a floor. For instructions per byte run it under callgrind:
//
//   local_output [--megabytes N]     (default 4)
//   valgrind --tool=callgrind --toggle-collect='ShowTextFile*' build/bench/local_output --megabytes 1
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "door/config/text_file.h"
#include "door/console/text_display.h"
#include "door/platform/console.h"
#include "door/state/reset.h"
#include "host/sim/sim_host.h"
#include "pc/dos.h"
#include "pc/machine.h"

namespace {

using namespace bench;

std::string Rate(size_t bytes, long long nanos) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB/s", nanos > 0 ? static_cast<double>(bytes) * 1e3 / nanos : 0.0);
  return text;
}

std::string PerByte(size_t bytes, long long nanos) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f ns", bytes > 0 ? static_cast<double>(nanos) / bytes : 0.0);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = 4;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--megabytes") == 0 && i + 1 < argc) {
      megabytes = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: local_output [--megabytes N]\n");
      return 2;
    }
  }
  if (megabytes <= 0) {
    std::fprintf(stderr, "local_output: --megabytes must be above 0\n");
    return 2;
  }

  char pattern[] = "/tmp/skrib-bench-local-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string dir = pattern;
  const std::string title = MakeTitle(static_cast<size_t>(megabytes * 1e6));
  std::ofstream(dir + "/title.ans", std::ios::binary) << title;
  if (::chdir(dir.c_str()) != 0) return 1;

  host::SimHost sim;
  pc::dos::SetRootDirectory("/");
  pc::PowerOn(sim);
  ConsoleInit();
  ResetDoorLibrary();
  ConsoleWindow(1, 1, 80, 23);  // the door window, as during a call

  // The reader alone.
  long long t0 = NowNanos();
  TextFile file;
  size_t lines = 0;
  if (TextOpen(file, "title.ans", LineEnds::kCrOnly) == 0) {
    while (!TextEof(file)) {
      lines += TextReadLine(file, 255).empty() ? 0 : 1;
    }
    TextClose(file);
  }
  const long long readerNanos = NowNanos() - t0;

  // The whole local path: read, interpret, draw, colour 7 around every line end.
  t0 = NowNanos();
  ShowTextFile("title.ans", false);
  const long long localNanos = NowNanos() - t0;

  // The floor: the same bytes copied once.
  std::vector<char> copy(title.size());
  t0 = NowNanos();
  std::memcpy(copy.data(), title.data(), title.size());
  const long long floorNanos = NowNanos() - t0 + 1;
  if (copy.back() != title.back()) return 1;

  Table table;
  char heading[160];
  std::snprintf(heading, sizeof heading, "Local output: a %.1f MB ANSI title (%zu lines) read and drawn locally (floor: memcpy)",
                title.size() / 1e6, lines);
  table.title = heading;
  table.Add("bytes of the title", std::to_string(title.size()), std::to_string(title.size()), "", -1);
  table.Add("text reader per byte", PerByte(title.size(), readerNanos), PerByte(title.size(), floorNanos), "", -1);
  table.Add("text reader", Rate(title.size(), readerNanos), Rate(title.size(), floorNanos), "", -1);
  table.Add("local path per byte", PerByte(title.size(), localNanos), PerByte(title.size(), floorNanos), "", -1);
  table.Add("local path", Rate(title.size(), localNanos), Rate(title.size(), floorNanos), "", -1);
  table.Print();

  (void)::chdir("/");
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
