// A telnet caller that only negotiates: IAC DONT ECHO, IAC DO ECHO over and over, as fast
// as the connection takes them, reading nothing of what the door sends, or only a
// trickle. Each toggle is a change of state that the door answers, so the answers pile
// up unless the line bounds them. The door program runs as a child process dialling the
// caller over loopback TCP; its memory is read from /proc while the storm lasts, and the
// door must end by the stall rule (two seconds here) with exit code 0.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "processes.h"
#include "sim_machine.h"

namespace {

using skribtest::ScratchDir;

constexpr char IAC = '\xFF', DONT = '\xFE', DO = '\xFD';
constexpr char ECHO = 1;

const char kDoorSys[] =
    "COM1:\r\n38400\r\n8\r\n1\r\n38400\r\nY\r\nY\r\nY\r\nY\r\nAnn Example\r\nTown\r\n555\r\n555\r\n\r\n10\r\n1\r\n"
    "01/01/90\r\n3600\r\n30\r\nGR\r\n";
const char kBoard[] = "text 1\r\nname 1\r\n";

// Peak resident memory allowed: the door needs a few megabytes; before the line bounded
// its answers it had hundreds after two seconds of this.
constexpr long kMemoryBoundKb = 64 * 1024;

// User and system time from /proc/PID/stat, or 0 once the process has gone.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = all.rfind(')');  // the name may hold blanks
  if (close == std::string::npos) return 0;
  std::istringstream fields(all.substr(close + 2));
  std::string skip;
  for (int i = 3; i < 14; ++i) fields >> skip;  // state .. cmajflt
  long utime = 0, stime = 0;
  fields >> utime >> stime;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// A figure of /proc/PID/status in kB, or -1 once the process has gone.
// Whether the process runs `program` (a real path): its executable, or, where binfmt_misc
// hands the program to an interpreter (qemu-user for a cross build's door), the program as
// the first or second word of its command line.
bool RunsProgram(pid_t pid, const std::string& program) {
  const std::string proc = "/proc/" + std::to_string(pid);
  char exe[4096] = {};
  const ssize_t len = ::readlink((proc + "/exe").c_str(), exe, sizeof exe - 1);
  if (len > 0 && std::string(exe, static_cast<size_t>(len)) == program) return true;
  std::ifstream in(proc + "/cmdline");
  std::string word;
  for (int i = 0; i < 2 && std::getline(in, word, '\0'); ++i) {
    char* real = ::realpath(word.c_str(), nullptr);
    const bool same = real && program == real;
    std::free(real);
    if (same) return true;
  }
  return false;
}

long StatusKb(pid_t pid, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
    std::istringstream words(line.substr(field.size() + 1));
    long kb = -1;
    words >> kb;
    return kb;
  }
  return -1;
}

// A loopback TCP connection, the door's end with a small send buffer and the caller's
// with a small receive window, as the stalled-caller tests have them: otherwise the
// kernel takes megabytes of answers (its buffers grow with the link) before anything
// waits in the door's own line, and the stall rule would begin only minutes later.
struct Connection {
  int caller = -1, door = -1;
  Connection() {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    door = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 1) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::connect(door, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      ADD_FAILURE() << "no loopback connection";
    caller = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
  }
  ~Connection() {
    if (caller >= 0) ::close(caller);
    if (door >= 0) ::close(door);
  }
};

// The door program with the connection handed down as descriptor 3, as a BBS does.
class Door : public skribtest::ChildDoor {
 public:
  Door(const ScratchDir& dir, int keep) {
    skribtest::DoorStart start{
        dir.path(), {std::string(SKRIB_BINARY_DIR) + "/skrib", "--headless", "--com1", "fd:3,telnet,stall=2", "door.cfg"}};
    start.stderrFile = "door.err";
    start.fd3 = keep;
    Start(start);
  }
  // Waits for the end as Wait does, noting the door's peak memory and processor time
  // (once it runs the door program: before its exec the child is a copy of this test).
  int WaitNoting(double seconds, long& peakKb, double& cpuSeconds) {
    char* real = ::realpath((std::string(SKRIB_BINARY_DIR) + "/skrib").c_str(), nullptr);
    const std::string program = real ? real : "";
    std::free(real);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
      if (RunsProgram(pid_, program)) {
        peakKb = std::max(peakKb, StatusKb(pid_, "VmHWM"));
        cpuSeconds = std::max(cpuSeconds, CpuSeconds(pid_));
      }
      const int code = Wait(0.05);
      if (code != -1) return code;
    }
    return -1;
  }
};

// Sends the toggles until the door is gone or `stop` is set.
void Storm(int fd, const std::atomic<bool>& stop, std::atomic<long>& sent) {
  std::string storm;
  while (storm.size() < 60000) storm += {IAC, DONT, ECHO, IAC, DO, ECHO};
  size_t at = 0;
  while (!stop) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 50) != 1) continue;
    if (p.revents & (POLLERR | POLLHUP)) return;
    const ssize_t n = ::send(fd, storm.data() + at, storm.size() - at, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    if (n > 0) {
      sent += n;
      at = (at + static_cast<size_t>(n)) % 6;  // the next send starts where this one stopped
    }
  }
}

TEST(TelnetStorm, ACallerThatOnlyNegotiatesLeavesTheDoorsMemoryFlatAndIsEndedByTheStallRule) {
  const struct {
    const char* name;
    size_t trickleBytes;  // read every 50 ms; 0: nothing at all
  } rows[] = {
      {"reads nothing", 0},
      {"reads a trickle", 64},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchDir dir;
    dir.Write("door.cfg", "GAP\r\n.\r\n\r\n\r\n115200\r\n");
    dir.Write("DOOR.SYS", kDoorSys);
    dir.Write("Skrib.dat", kBoard);
    dir.Write("title.ans", "THE SKRIB\r\n");
    dir.Write("title.asc", "THE SKRIB\r\n");
    Connection connection;
    Door door(dir, connection.door);
    ::close(connection.door);
    connection.door = -1;
    const int fd = connection.caller;
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0}, read{0};
    std::thread storm(Storm, fd, std::cref(stop), std::ref(sent));
    std::thread reader([&] {
      if (row.trickleBytes == 0) return;
      char buf[256];
      while (!stop) {
        const ssize_t n = ::recv(fd, buf, row.trickleBytes, MSG_DONTWAIT);
        if (n == 0) return;
        if (n > 0) read += n;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
    long peakKb = 0;
    double cpuSeconds = 0;
    const auto begin = std::chrono::steady_clock::now();
    const int code = door.WaitNoting(60, peakKb, cpuSeconds);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    stop = true;
    storm.join();
    reader.join();

    EXPECT_EQ(code, 0);
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb, kMemoryBoundKb);
    // More than the line holds of output and input together went in.
    EXPECT_GT(sent.load(), 80'000);
    if (row.trickleBytes > 0) {
      EXPECT_GT(read.load(), 0);
    }
    const std::string err = dir.Read("door.err");
    EXPECT_NE(err.find("the caller took nothing for 2 seconds"), std::string::npos) << err;
    EXPECT_EQ(dir.Read("Skrib.dat"), kBoard);
    // For the record (processor time is measured by bench/, not judged here).
    std::printf("  %s: %ld bytes sent, %ld read; the door: peak resident %ld kB, %.2f s of processor in %.1f s\n",
                row.name, sent.load(), read.load(), peakKb, cpuSeconds, seconds);
  }
}

}  // namespace
