// The tests' unit of the client's start hooks (parent/start_hooks_win.h): while probing is on,
// each hook point starts the probe program beside the test program with handle inheritance and
// no handle list, as system() or _popen on another thread of a game would, waits for it and keeps
// what it received.
#include <cstdio>
#include <string>
#include <vector>

#include "parent/start_hooks_win.h"
#include "start_probe_win.h"

#include <windows.h>

#include "start_retry_win.h"

namespace orvo::test_probe {
namespace {

bool probing = false;
std::vector<Probe> taken;
void* seenMapping = nullptr;
void* seenParent = nullptr;

long runProbe(void* mapping, void* parent) {
  const std::wstring program = besideThisProgram(kProbeProgram);
  wchar_t arguments[128];
  std::swprintf(arguments, 128, L"\"%ls\" %llx %llx %lu", kProbeProgram,
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(mapping)),
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(parent)),
                GetCurrentProcessId());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!orvo::testing::createProcessRetrying(program.c_str(), arguments, TRUE, CREATE_NO_WINDOW,
                                            &startup, &started)) {
    return -1;
  }
  CloseHandle(started.hThread);
  DWORD code = 0;
  const bool ended = WaitForSingleObject(started.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hProcess);
  return ended ? static_cast<long>(code) : -1;
}

void atPoint(const char* point, void* mapping, void* parent) {
  seenMapping = mapping;
  seenParent = parent;
  if (probing) {
    taken.push_back({point, runProbe(mapping, parent)});
  }
}

}  // namespace

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return {};
  }
  const std::wstring full(path, length);
  return full.substr(0, full.find_last_of(L"\\/") + 1) + name;
}

void setProbing(bool on) {
  probing = on;
  if (on) {
    taken.clear();
  }
}

std::vector<Probe> probes() {
  return taken;
}

Probe probeNow(void* mapping, void* parent) {
  return {"now", runProbe(mapping, parent)};
}

void* lastMapping() {
  return seenMapping;
}

void* lastParent() {
  return seenParent;
}

}  // namespace orvo::test_probe

namespace orvo::parent::start_hooks {

void afterDuplicates(void* mapping, void* parent) noexcept {
  test_probe::atPoint("afterDuplicates", mapping, parent);
}

void afterCreateProcess(void* mapping, void* parent) noexcept {
  test_probe::atPoint("afterCreateProcess", mapping, parent);
}

}  // namespace orvo::parent::start_hooks
