/*
 * Builds message and crashmail configuration bytes by hand, takes packets apart again, and runs
 * external programs under a time limit, so a test can check real tools against known bytes. A
 * typical run has CrashmailNode::Write lay out directories and preferences, RunProgram execute the
 * tool, then OnlyFile, ReadFile and ParsePacket inspect the result. Numbers are little-endian
 * 16-bit words, and strings are bytes in which NUL may occur. No state is kept between calls
 * except what lies on disk.
 */
#include "ftn_fixtures.h"

#ifndef _WIN32  // the programs run on Linux only (the end-to-end test)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ibbstest {
namespace {

void Put16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

// Cuts to len - 1 before padding, so a NUL always ends the field: a 36-byte name holds at most 35
// bytes of text.
void Fixed(std::string& out, const std::string& s, size_t len) {
  std::string f = s.substr(0, len - 1);
  f.resize(len, '\0');
  out += f;
}

// A NUL-ended string of at most `max` bytes before the NUL.
bool TakeZ(const std::string& b, size_t& at, size_t max, std::string& out) {
  // On failure neither `at` nor `out` changes; on success `at` stands just past the NUL, ready for
  // the next string.
  const size_t nul = b.find('\0', at);
  if (nul == std::string::npos || nul - at > max) return false;
  out = b.substr(at, nul - at);
  at = nul + 1;
  return true;
}

}  // namespace

std::string MsgFile(const std::string& from, const std::string& to, const std::string& subject, const std::string& text) {
  std::string m;
  Fixed(m, from, 36);
  Fixed(m, to, 36);
  Fixed(m, subject, 72);
  Fixed(m, "24 Dec 26  12:00:00", 20);
  // The four fields take 36 + 36 + 72 + 20 = 164 bytes; thirteen zero words add 26, giving 190.
  for (int i = 0; i < 13; ++i) Put16(m, 0);
  return m + text + std::string(1, '\0');
}

uint32_t Le16(const std::string& b, size_t at) {
  // Going through unsigned char stops sign extension: a byte 0x80 would otherwise become
  // 0xFFFFFF80. The caller must make sure that at + 1 is inside the string.
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

bool ParsePacket(const std::string& b, Packet& p) {
  p = Packet{};
  if (b.size() < 58 + 2) return false;
  p.header = b.substr(0, 58);
  size_t at = 58;
  while (at + 2 <= b.size()) {
    const uint32_t type = Le16(b, at);
    if (type == 0) {
      // Bytes after the terminator still give true, with endsWell left false. A bare header
      // followed by two zero bytes is a valid packet without messages.
      p.endsWell = at + 2 == b.size();
      return true;
    }
    if (at + 14 > b.size()) return false;
    PacketMessage m;
    m.type = type;
    m.origNode = Le16(b, at + 2);
    m.destNode = Le16(b, at + 4);
    m.origNet = Le16(b, at + 6);
    m.destNet = Le16(b, at + 8);
    m.attr = Le16(b, at + 10);
    m.cost = Le16(b, at + 12);
    at += 14;
    // The strings lie in exactly this order, and each call moves `at` to the next. The limits
    // exclude the NUL.
    if (!TakeZ(b, at, 19, m.dateTime) || !TakeZ(b, at, 35, m.toName) || !TakeZ(b, at, 35, m.fromName) ||
        !TakeZ(b, at, 71, m.subject) || !TakeZ(b, at, 1 << 20, m.text))
      return false;
    p.messages.push_back(m);
  }
  // The data ran out before a zero type word; messages read so far stay in `p`.
  return false;
}

#ifndef _WIN32
int RunProgram(const std::vector<std::string>& argv, const std::string& dir, std::string& output, double seconds) {
  char templ[] = "/tmp/skrib-ibbs-out-XXXXXX";
  const int out = ::mkstemp(templ);
  // execvp wants writable char pointers, so cargv points into this copy, which must not change
  // before the fork.
  std::vector<std::string> args = argv;
  std::vector<char*> cargv;
  for (std::string& a : args) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // The child leaves through _exit, so it neither flushes the parent's copied stream buffers nor
    // runs its exit handlers. 126 means the directory failed, 127 that the program could not be
    // started.
    if (::chdir(dir.c_str()) != 0) ::_exit(126);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::setpgid(0, 0);
    ::execvp(cargv[0], cargv.data());
    ::_exit(127);
  }
  int code = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (true) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      // Death by a signal is reported the shell's way: SIGKILL, 9, gives 137. The timeout branch
      // leaves -1 in place.
      code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(out);
  // Opening the file by name reads from its start, whatever offset the child left; it has to
  // happen before the unlink.
  output = ReadFile(templ);
  ::unlink(templ);
  return code;
}
#else
// Debian's mailer and tosser are Linux programs: the cases that run them are Linux's.
int RunProgram(const std::vector<std::string>& argv, const std::string&, std::string& output, double) {
  output = argv.empty() ? "" : argv[0] + ": not run on Windows";
  return 127;
}
#endif

// A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string OnlyFile(const std::string& dir, const std::string& suffix) {
  std::string found;
  int n = 0;
  std::error_code ec;
  // With the error code passed in, a missing directory yields no entries and so an empty result
  // instead of an exception.
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
      found = e.path().string();
      ++n;
    }
  }
  return n == 1 ? found : std::string();
}

void CrashmailNode::Write() const {
  for (const char* d : {"in", "out", "tmp", "pkt", "msg", "msg/bad"}) std::filesystem::create_directories(root + "/" + d);
  // A JAM area path is the base name of several files, not a directory, so only its parent msg/ is
  // made.
  if (!jam) std::filesystem::create_directories(AreaPath());
  const std::string kind = jam ? "JAM" : "MSG";
  std::string p;
  p += "SYSOP \"Sysop\"\n";
  p += "LOGFILE \"" + root + "/crashmail.log\"\nLOGLEVEL 3\n";
  p += "DUPEFILE \"" + root + "/crashmail.dupes\" 200\nDUPEMODE KILL\n";
  p += "DEFAULTZONE 21\n";
  p += "INBOUND \"" + root + "/in\"\nOUTBOUND \"" + root + "/out\"\nTEMPDIR \"" + root + "/tmp\"\n";
  p += "CREATEPKTDIR \"" + root + "/tmp\"\nPACKETDIR \"" + root + "/out\"\n";
  p += "STATSFILE \"" + root + "/crashmail.stats\"\n";
  p += "AKA " + address + "\nDOMAIN \"fsxnet\"\n";
  p += "NODE " + link + " \"\" \"" + password + "\"\n";
  p += "AREA \"BAD\" " + address + " MSG \"" + root + "/msg/bad\"\n";
  p += "AREA \"FSX_DAT\" " + address + " " + kind + " \"" + AreaPath() + "\"\nEXPORT " + link + "\n";
  WriteFile(Prefs(), p);
}

// Looks in three fixed directories and does not consult PATH.
bool HaveProgram(const std::string& name) {
  for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"})
    if (::access((std::string(dir) + name).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace ibbstest
