/*
 * Starts a program, waits for its end under a time guard and returns what it left. runHelper goes
 * through the parent client and polls, so that it can read the shared block between waits; the
 * final events and words are taken only after the exit code is known. runProgram has no block and
 * simply blocks in awaitExit. A program still running when the guard expires is terminated and the
 * run throws.
 */
#include "helper_run_win.h"

#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>

#include "orvo_deployment.h"
#include "wine_path.h"

#include <windows.h>

#include "helper_start_win.h"

namespace orvo::testing {

namespace {

// Only a guard against a program that hangs; a run takes well under a second when Wine is warm.
// Measured by the clock, not by counting polls: a poll's real length varies with the machine.
constexpr ULONGLONG kRunGuardMs = 120000;
constexpr DWORD kPollMs = 2;

// The caller keeps ownership of the handle. TerminateProcess only requests the end, so a second
// wait lets the process go before the exception leaves.
unsigned long awaitExit(HANDLE process) {
  if (WaitForSingleObject(process, static_cast<DWORD>(kRunGuardMs)) != WAIT_OBJECT_0) {
    TerminateProcess(process, 99);
    WaitForSingleObject(process, static_cast<DWORD>(kRunGuardMs));
    throw std::runtime_error("the program did not end");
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

HelperRun runHelper(const std::wstring& helper, parent::Mode mode, const RunOptions& options) {
  HelperRun run;
  parent::Block block(deployment::kHandshakeToken);
  const auto process = startHelper(block, helper, mode);
  bool left = false;
  std::optional<unsigned long> code;
  for (const ULONGLONG guardEnd = GetTickCount64() + kRunGuardMs;
       !code && GetTickCount64() < guardEnd;) {
    // Once the parent has left, the watcher is no longer asked, but sampling goes on if it was
    // requested.
    const bool watching = options.leaveWhen && !left;
    if (options.sampleProgress || watching) {
      // A read can come back empty while the lock is held; that poll then adds no sample and the
      // loop goes on.
      if (const auto snapshot = block.read()) {
        if (options.sampleProgress) {
          run.progress.push_back(snapshot->progress);
          run.counts.push_back(snapshot->count);
        }
        if (watching && options.leaveWhen(*snapshot)) {
          block.close();
          left = true;
        }
      }
    }
    // Waiting zero milliseconds only asks whether the helper has ended, so the loop stays free to
    // read the block.
    code = process->wait(0);
    if (!code) {
      Sleep(kPollMs);
    }
  }
  if (!code) {
    TerminateProcess(process->process(), 99);
    throw std::runtime_error("the helper did not end");
  }
  run.exitCode = *code;
  // The helper has ended: nobody else holds the lock any more, so a read succeeds.
  const auto snapshot = block.read();
  if (!snapshot) {
    throw std::runtime_error("the block's lock stayed taken after the helper ended");
  }
  for (const Event& event : snapshot->stored()) {
    run.events.push_back(event);
  }
  run.exited = block.exited() ? 1 : 0;
  run.handoff = block.handoff();
  return run;
}

unsigned long runProgram(const std::wstring& program, const std::vector<std::wstring>& arguments,
                         Inherit inherit) {
  // CreateProcessW may write into its command line, so this is a mutable string. For the argument
  // 0 the text is the quoted program path, a blank and "0".
  std::wstring commandLine = L"\"" + program + L"\"";
  for (const std::wstring& argument : arguments) {
    commandLine += L" \"";
    commandLine += argument;
    commandLine += L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!createProcessRetrying(program.c_str(), commandLine.data(),
                             inherit == Inherit::inheritableHandles ? TRUE : FALSE,
                             CREATE_NO_WINDOW, &startup, &started)) {
    throw std::runtime_error("CreateProcessW failed, error " + std::to_string(GetLastError()));
  }
  CloseHandle(started.hThread);
  // The process handle is closed on both ways out, as awaitExit throws on a timeout.
  try {
    const unsigned long code = awaitExit(started.hProcess);
    CloseHandle(started.hProcess);
    return code;
  } catch (...) {
    CloseHandle(started.hProcess);
    throw;
  }
}

InheritableHandle::InheritableHandle(void* source, unsigned long access) {
  // TRUE makes the duplicate inheritable. With DUPLICATE_SAME_ACCESS the `access` argument is
  // ignored. If this throws, the destructor does not run, and there is no duplicate to close.
  if (!DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &handle_, access, TRUE,
                       access == 0 ? DUPLICATE_SAME_ACCESS : 0)) {
    throw std::runtime_error("DuplicateHandle failed, error " + std::to_string(GetLastError()));
  }
}

InheritableHandle::~InheritableHandle() {
  CloseHandle(handle_);
}

std::wstring InheritableHandle::hex() const {
  // Two digits for each byte of a pointer plus the terminator: 17 characters in a 64-bit build. A
  // handle of value 420 gives "1a4".
  wchar_t text[2 * sizeof(void*) + 1];
  std::swprintf(text, std::size(text), L"%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle_)));
  return text;
}

}  // namespace orvo::testing
