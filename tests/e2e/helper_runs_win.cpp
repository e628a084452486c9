/*
 * Runs a helper process to its end and returns what a test can check afterwards. Both ways of
 * starting it meet in one bounded wait that yields the exit code or throws. The block-based run
 * reads the shared block only after that wait, while the raw run leaves the block to its caller.
 * Handles meant for a raw run must be duplicated as inheritable before the start, and their
 * hexadecimal text can travel as an argument.
 */
#include "helper_runs_win.h"

#include <cwchar>
#include <stdexcept>
#include <string>

#include "orvo_deployment.h"
#include "wine_path.h"

#include <windows.h>

#include "helper_start_win.h"

namespace orvo::testing {

namespace {

// Only a guard against a helper that hangs; a run takes well under a second when Wine is warm.
constexpr DWORD kRunGuardMs = 120000;

unsigned long awaitExit(HANDLE process) {
  if (WaitForSingleObject(process, kRunGuardMs) != WAIT_OBJECT_0) {
    TerminateProcess(process, 99);
    // TerminateProcess only requests the end, so this second wait lets the process really go
    // before the exception reaches the test. The code 99 is never returned, because this path
    // throws.
    WaitForSingleObject(process, kRunGuardMs);
    throw std::runtime_error("the helper did not end");
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) {
    throw std::runtime_error("GetExitCodeProcess failed");
  }
  return code;
}

}  // namespace

std::wstring helperProgram(const char* linuxPath) {
  return windowsPath(linuxPath);
}

HelperOutcome runHelper(const std::wstring& helper, parent::Mode mode) {
  // Declared before the process object, so it is destroyed after it.
  parent::Block block(orvo::deployment::kHandshakeToken);
  const auto process = orvo::testing::startHelper(block, helper, mode);
  HelperOutcome outcome;
  outcome.exitCode = awaitExit(process->process());
  // The helper has ended: nobody else holds the lock any more, so a read succeeds.
  const auto snapshot = block.read();
  if (!snapshot) {
    throw std::runtime_error("the block's lock stayed taken after the helper ended");
  }
  for (const Event& event : snapshot->stored()) {
    outcome.events.push_back(event);
  }
  // Normalised to 1 or 0, whatever nonzero value the block might report.
  outcome.exited = block.exited() ? 1 : 0;
  outcome.handoff = block.handoff();
  return outcome;
}

unsigned long runHelperRaw(const std::wstring& helper, const std::vector<std::wstring>& arguments) {
  // Helper C:\t\h.exe with arguments a and "b c" gives "C:\t\h.exe" "a" "b c"; the quotes keep
  // blanks inside one argument, and an empty argument survives as a quoted pair.
  std::wstring commandLine = L"\"" + helper + L"\"";
  for (const std::wstring& argument : arguments) {
    commandLine += L" \"";
    commandLine += argument;
    commandLine += L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!orvo::testing::createProcessRetrying(helper.c_str(), commandLine.data(), TRUE,
                                            CREATE_NO_WINDOW, &startup, &started)) {
    throw std::runtime_error("CreateProcessW failed, error " + std::to_string(GetLastError()));
  }
  CloseHandle(started.hThread);
  // The process handle is closed on both paths, also when the wait throws.
  try {
    const unsigned long code = awaitExit(started.hProcess);
    CloseHandle(started.hProcess);
    return code;
  } catch (...) {
    CloseHandle(started.hProcess);
    throw;
  }
}

// The source handle stays open and remains the caller's. With DUPLICATE_SAME_ACCESS the system
// ignores the access argument, which is why 0 can mean "as the source".
InheritableHandle::InheritableHandle(void* source, unsigned long access) {
  if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, access, TRUE,
                       access == 0 ? DUPLICATE_SAME_ACCESS : 0)) {
    throw std::runtime_error("DuplicateHandle failed, error " + std::to_string(GetLastError()));
  }
}

InheritableHandle::~InheritableHandle() {
  CloseHandle(handle_);
}

// An inherited handle has the same value in the child, so this text names it there too.
std::wstring InheritableHandle::hex() const {
  // Two digits per pointer byte and the terminator: 17 characters in a 64-bit build.
  wchar_t text[2 * sizeof(void*) + 1];
  std::swprintf(text, std::size(text), L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle_)));
  return text;
}

}  // namespace orvo::testing
