/*
 * Runs a test's child through one process handle, which the constructor obtains and the first
 * wait() closes. waited_ marks that point: afterwards kill() does nothing and wait() returns the
 * stored result, so the closed handle is not used again. The destructor kills and then waits if
 * nobody has waited yet.
 */
#include <stdexcept>

#include "child_process.h"

#include <windows.h>

#include "start_retry_win.h"

namespace orvo::testing {

namespace {

// The exit code TerminateProcess gives a stopped child; no test child ends with it by itself.
constexpr UINT kKilledCode = 0xDEAD;

std::wstring wide(const std::string& text) {
  // Test paths and arguments are ASCII.
  return std::wstring(text.begin(), text.end());
}

HANDLE native(long long handle) {
  return reinterpret_cast<HANDLE>(handle);
}

}  // namespace

std::string build_tree_path(std::string_view linux_path) {
  std::string path = "Z:";
  // For example, "/a/b" becomes "Z:\a\b".
  for (char c : linux_path) {
    path.push_back(c == '/' ? '\\' : c);
  }
  return path;
}

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments) {
  std::wstring command = L"\"" + wide(program) + L"\"";
  for (const auto& a : arguments) {
    command += L" \"" + wide(a) + L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!createProcessRetrying(wide(program).c_str(), command.data(), FALSE, 0, &startup, &info)) {
    throw std::runtime_error("cannot start " + program);
  }
  // The process handle stays open until wait(), which also keeps Windows from reusing id_ for
  // another process.
  CloseHandle(info.hThread);
  handle_ = reinterpret_cast<long long>(info.hProcess);
  id_ = info.dwProcessId;
}

ChildProcess::~ChildProcess() {
  if (!waited_) {
    kill();
    wait();
  }
}

void ChildProcess::kill() {
  if (!waited_ && TerminateProcess(native(handle_), kKilledCode)) {
    kill_sent_ = true;
  }
}

ChildExit ChildProcess::wait() {
  if (!waited_) {
    WaitForSingleObject(native(handle_), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(native(handle_), &code);
    CloseHandle(native(handle_));
    // Both conditions count: a child that exits with 3 just before the kill gives {false, 3}, a
    // killed one {true, 0}.
    const bool by_kill = kill_sent_ && code == kKilledCode;
    exit_ = {by_kill, by_kill ? 0 : static_cast<int>(code)};
    waited_ = true;
  }
  return exit_;
}

}  // namespace orvo::testing
