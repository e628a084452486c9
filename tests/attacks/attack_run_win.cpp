/*
 * Runs the helper against a prepared case folder and gathers what a test can judge afterwards: the
 * stored events, exit code, handoff word, installer log and trust state files. runAttack polls
 * both the shared block and the process, so that a watcher can make the parent leave in mid-run,
 * and takes the final snapshot only after the process has ended. The installer's log and the state
 * files are read from disk by separate calls. Waits are bounded by a time guard, and a process
 * that outlasts its guard in runAttack or runChild is terminated and reported by an exception.
 */
#include "attack_run_win.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "orvo_deployment.h"
#include "state_directory_win.h"

#include <windows.h>

#include "helper_start_win.h"

namespace orvo::testing {

namespace {

// Safety nets against a process that never ends; no case measures time.
// Measured by the clock, not by counting polls: a poll's real length varies with the machine.
constexpr ULONGLONG kRunGuardMs = 120000;
constexpr DWORD kPollMs = 2;
constexpr DWORD kChildGuardMs = 120000;

std::optional<std::string> readIfPresent(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) {
    // exists() returns false both for an absent file and for a failed query; only the failure sets
    // `error`. Without this check an unreadable folder would pass for a missing file.
    if (error) {
      throw std::runtime_error("cannot look for " + file.string());
    }
    return std::nullopt;
  }
  return readFileBytes(file);
}

}  // namespace

std::string readFileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + file.string());
  }
  // Binary mode above keeps the bytes as stored, without Windows line-end translation.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

AttackRun runAttack(const CaseFolder& folder, parent::Mode mode, const BlockWatcher& watcher) {
  AttackRun run;
  parent::Block block(deployment::kHandshakeToken);
  const auto helper = testing::startHelper(block, folder.helper(), mode);
  bool left = false;
  std::optional<unsigned long> code;
  for (const ULONGLONG guardEnd = GetTickCount64() + kRunGuardMs;
       !code && GetTickCount64() < guardEnd;) {
    if (watcher && !left) {
      // A busy lock just skips the watcher for this round; stored records stay, so a later poll
      // still shows them. Once the watcher has returned true it is not asked again, but the loop
      // goes on waiting for the helper.
      if (const auto snapshot = block.read(); snapshot && watcher(*snapshot)) {
        block.close();
        left = true;
      }
    }
    code = helper->wait(0);
    if (!code) {
      Sleep(kPollMs);
    }
  }
  if (!code) {
    TerminateProcess(helper->process(), 99);
    throw std::runtime_error("the helper did not end");
  }
  run.exitCode = *code;
  // No lock takeover is tried here, so a helper that ended while holding the lock makes the run
  // fail.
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

// State and detail must match within one record; a match spread over two records does not count.
bool holdsEvent(const parent::Snapshot& snapshot, const char* state, const char* detail) {
  for (const Event& event : snapshot.stored()) {
    if (std::string_view(event.state) == state && std::string_view(event.detail) == detail) {
      return true;
    }
  }
  return false;
}

std::vector<std::string> installerStarts(const CaseFolder& folder, bool expectStart) {
  const auto handed = folder.handedPath();
  if (!handed) {
    return {};
  }
  const std::filesystem::path log = std::filesystem::path(*handed).parent_path() / L"installer.log";
  std::vector<std::string> lines = readLines(log);
  // With `expectStart` false the log is read just once. Otherwise polling goes on until a line
  // appears, and running out of time returns an empty list rather than throwing.
  for (const ULONGLONG guardEnd = GetTickCount64() + kRunGuardMs;
       expectStart && lines.empty() && GetTickCount64() < guardEnd;) {
    Sleep(kPollMs);
    lines = readLines(log);
  }
  return lines;
}

TrustStateFiles readTrustState() {
  const std::filesystem::path directory(helperStateDirectory());
  return {readIfPresent(directory / L"state.json"), readIfPresent(directory / L"initialized")};
}

// Arguments are quoted but not escaped, so none may contain a quote or end in a backslash, which
// would swallow its closing quote.
unsigned long runChild(const std::wstring& program, const std::vector<std::wstring>& arguments) {
  std::wstring commandLine = L"\"";
  commandLine += program;
  commandLine += L"\"";
  for (const std::wstring& argument : arguments) {
    commandLine += L" \"";
    commandLine += argument;
    commandLine += L"\"";
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write to the command line, hence the mutable buffer from data().
  if (!testing::createProcessRetrying(program.c_str(), commandLine.data(), FALSE, 0, &startup,
                                      &process)) {
    throw std::runtime_error("cannot start a child, error " + std::to_string(GetLastError()));
  }
  CloseHandle(process.hThread);
  const DWORD waited = WaitForSingleObject(process.hProcess, kChildGuardMs);
  DWORD code = 0;
  // The exit code is read only after the wait has succeeded, because a running process would
  // report STILL_ACTIVE.
  const bool known = waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code);
  if (!known) {
    TerminateProcess(process.hProcess, 99);
  }
  CloseHandle(process.hProcess);
  if (!known) {
    throw std::runtime_error("the child did not end");
  }
  return code;
}

}  // namespace orvo::testing
