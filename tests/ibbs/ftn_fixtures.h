// What the InterBBS tests share: FTN bytes made by hand (a *.msg file, a packet taken
// apart), Debian's crashmail and crashwrite run with a bound, a crashmail set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ibbstest {

// An FTS-0001 *.msg file: the 190-byte header, then the text and its NUL.
std::string MsgFile(const std::string& from, const std::string& to, const std::string& subject,
                    const std::string& text);

struct PacketMessage {
  uint32_t type = 0, origNode = 0, destNode = 0, origNet = 0, destNet = 0, attr = 0, cost = 0;
  std::string dateTime, toName, fromName, subject, text;
};

struct Packet {
  std::string header;  // the 58 bytes
  std::vector<PacketMessage> messages;
  bool endsWell = false;  // two zero bytes after the last message, nothing after them
};

uint32_t Le16(const std::string& b, size_t at);
bool ParsePacket(const std::string& bytes, Packet& packet);

// A program run to its end in `dir` with standard output and error collected; its exit
// code, or -1 when it ran for more than `seconds` (it is then killed).
int RunProgram(const std::vector<std::string>& argv, const std::string& dir, std::string& output, double seconds = 60);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
// The one file in `dir` whose name ends in `suffix`; empty when there is not exactly one.
std::string OnlyFile(const std::string& dir, const std::string& suffix);

// A node's FTN set-up below `root`: in/, out/, tmp/, pkt/ (the door's export directory),
// msg/ (the areas) and crashmail.prefs: our address, the one link with its password, the
// echo FSX_DAT as a *.msg area (or a JAM area) exported to the link, BAD and dupes.
struct CrashmailNode {
  std::string root;
  std::string address;
  std::string link;
  std::string password;
  bool jam = false;
  void Write() const;
  std::string Prefs() const { return root + "/crashmail.prefs"; }
  std::string AreaPath() const { return root + "/msg/fsx_dat"; }
  std::string ImportSetting() const { return (jam ? "jam:" : "msgdir:") + AreaPath(); }
};

bool HaveProgram(const std::string& name);

}  // namespace ibbstest
