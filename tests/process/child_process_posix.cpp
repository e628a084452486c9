/*
 * Starts a child program with posix_spawn and reports how it ended. wait() reaps the child once
 * and keeps the result, which later calls return; the destructor kills and reaps a child nobody
 * waited for.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <stdexcept>

#include "child_process.h"

extern char** environ;

namespace orvo::testing {

std::string build_tree_path(std::string_view linux_path) {
  return std::string(linux_path);
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<std::string> all = {program};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of all, which must stay unchanged until the spawn.
  std::vector<char*> argv;
  for (auto& a : all) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  handle_ = pid;
  id_ = static_cast<std::uint32_t>(pid);
}

ChildProcess::~ChildProcess() {
  if (!waited_) {
    kill();
    wait();
  }
}

void ChildProcess::kill() {
  // After the reaping the system may give the pid to another process, so no signal goes out then.
  if (!waited_ && ::kill(static_cast<pid_t>(handle_), SIGKILL) == 0) {
    kill_sent_ = true;
  }
}

ChildExit ChildProcess::wait() {
  if (!waited_) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(handle_), &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
      exit_ = {false, WEXITSTATUS(status)};
    } else {
      // Ended by a signal: the kill, or a crash of the child (reported as its own code).
      const bool by_kill = kill_sent_ && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
      // A crash by SIGSEGV (11) gives code 139, that is 128 + 11.
      exit_ = {by_kill, by_kill ? 0 : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
    }
    waited_ = true;
  }
  return exit_;
}

}  // namespace orvo::testing
