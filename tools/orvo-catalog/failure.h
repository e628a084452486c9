// How the tool fails: a ToolError carries the message printed to stderr and the exit status.
// Nothing secret is ever put into a message.
#pragma once

#include <stdexcept>
#include <string>

namespace orvo::catalog {

// Exit statuses of the tool.
inline constexpr int kExitOk = 0;
inline constexpr int kExitRefused = 1;  // the operation was refused or failed
inline constexpr int kExitUsage = 2;    // the command line is wrong

class ToolError : public std::runtime_error {
 public:
  explicit ToolError(const std::string& message, int exit_status = kExitRefused)
      : std::runtime_error(message), exit_status_(exit_status) {}
  int exit_status() const noexcept { return exit_status_; }

 private:
  int exit_status_;
};

class UsageError : public ToolError {
 public:
  explicit UsageError(const std::string& message) : ToolError(message, kExitUsage) {}
};

}  // namespace orvo::catalog
