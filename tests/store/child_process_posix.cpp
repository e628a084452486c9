/*
 * Runs a child with posix_spawn and reaps it once with waitpid, keeping the exit code for later
 * calls.
 */
#include <spawn.h>
#include <sys/wait.h>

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
  std::vector<char*> argv;
  for (auto& a : all) {
    // The pointers refer into `all`, which is therefore complete before this loop and outlives the
    // spawn call.
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program);
  }
  id_ = pid;
}

ChildProcess::~ChildProcess() {
  if (!waited_) {
    wait();
  }
}

int ChildProcess::wait() {
  if (!waited_) {
    int status = 0;
    while (waitpid(static_cast<pid_t>(id_), &status, 0) < 0) {
    }
    // A child killed by signal 9 yields 128 + 9 = 137, as in a shell.
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    waited_ = true;
  }
  return code_;
}

}  // namespace orvo::testing
