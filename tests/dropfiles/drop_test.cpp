/*
 * Builds the bytes of drop files and runs the door's reader over them. The text helpers split a
 * fixture, change numbered lines and join it again, while Record edits fixed offsets in place.
 * DropRun points the simulated DOS at a scratch directory and writes door.cfg there; a test then
 * calls Drop for its files, then Read, then looks at the screen and DoorState.
 */
#include "drop_test.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "door/config/door_config.h"
#include "pc/dos.h"

namespace droptest {

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(SKRIB_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // A closing CR LF adds no empty line at the end, while empty lines inside are kept: "A\r\n\r\n"
  // gives "A" and "".
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

std::string WithLines(const std::string& text, const std::vector<std::pair<int, std::string>>& changes) {
  std::vector<std::string> lines = SplitLines(text);
  for (const auto& [number, line] : changes) {
    if (static_cast<size_t>(number) > lines.size()) lines.resize(static_cast<size_t>(number));
    lines[static_cast<size_t>(number - 1)] = line;
  }
  return JoinCrLf(lines);
}

std::string FirstLines(const std::string& text, int count) {
  std::vector<std::string> lines = SplitLines(text);
  lines.resize(static_cast<size_t>(count));
  return JoinCrLf(lines);
}

DropRun::DropRun(const std::string& bbsType) {
  pc::dos::SetRootDirectory(dir.path());
  dir.Write("door.cfg", bbsType + "\r\nC:\\BBS\r\n\r\n\r\n\r\n");
  m.SetParams({"door.cfg"});
}

void DropRun::Drop(const std::string& name, const std::string& bytes) const { dir.Write("BBS/" + name, bytes); }

int DropRun::Read() {
  return m.Run([] { ReadDoorConfig(); });
}

void RunLineCases(const std::string& bbsType, const std::string& fileName, const std::vector<LineCase>& cases,
                  const std::string& readError) {
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.what);
    DropRun run(bbsType);
    run.Drop(fileName, WithLines(Fixture(fileName), c.lines));
    EXPECT_EQ(run.Read(), 0);
    EXPECT_EQ(run.Failed(), c.fails) << run.Message();
    if (c.fails) {
      EXPECT_EQ(run.m.sim.beeps, 2);
      EXPECT_EQ(run.Message(), readError);
    }
    c.expect();
  }
}

Record& Record::Put(size_t offset, const std::string& text) {
  // The length stays the same as long as the text fits; text running past the end would lengthen
  // the record.
  bytes.replace(offset, text.size(), text);
  return *this;
}

Record& Record::Put16(size_t offset, int value) {
  // Negative values go in as two's complement: -3 becomes the bytes FD FF.
  bytes[offset] = static_cast<char>(value & 0xFF);
  bytes[offset + 1] = static_cast<char>((value >> 8) & 0xFF);
  return *this;
}

Record& Record::PutByte(size_t offset, int value) {
  bytes[offset] = static_cast<char>(value);
  return *this;
}

}  // namespace droptest
