/*
 * Runs a program without arguments, blocks until it exits and tells whether it started, not how it
 * ended.
 */
#include "host/real/run_and_wait.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>


namespace host {

bool RunAndWait(const std::string& program) {
  if (program.empty()) return false;
  // The child reports a failed exec through this pipe; it closes unread when exec works.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return false;

  struct sigaction ignore {}, oldInt{}, oldQuit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  // Set before the fork, so Ctrl+C meant for the child cannot end this process while it waits.
  sigaction(SIGINT, &ignore, &oldInt);
  sigaction(SIGQUIT, &ignore, &oldQuit);

  const pid_t pid = ::fork();
  if (pid == 0) {
    // Ignored signals stay ignored across exec, so the child restores the old handling first.
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    ::close(report[0]);
    ::execlp(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    const int error = errno;
    (void)!::write(report[1], &error, sizeof error);
    ::_exit(127);
  }
  ::close(report[1]);
  bool started = pid > 0;
  if (pid > 0) {
    int error = 0;
    ssize_t got;
    do {
      got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    // A working exec closes the pipe and read returns 0; a failed one delivers its errno, so got
    // is positive.
    if (got > 0) started = false;
    int status = 0;
    // Also reaps a child whose exec failed.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::close(report[0]);
  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  return started;
}

}  // namespace host
