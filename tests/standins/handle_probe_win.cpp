// Test program the framework stand-in starts, with handle inheritance on, from inside the helper's
// process: it tries the two handle values the helper was given (the block's mapping, the parent's
// process) and reports through its exit code which of them it could use. Never shipped.
//   handle_probe.exe <mapping hex> <parent hex>
// Exit code: kProbeRan, plus kMappingUsable when the mapping value maps a view that carries the
// block's magic, plus kParentUsable when the parent value names a process. Anything else means
// the probe could not run as asked.
#include <cerrno>
#include <cstdint>
#include <cwchar>

#include "orvo/block.h"
#include "tests/standins/handle_probe.h"

#include <windows.h>

namespace {

namespace probe = orvo::test_standins;

HANDLE parseHandle(const wchar_t* text) {
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long long value = std::wcstoull(text, &end, 16);
  if (value == 0 || end == text || *end != L'\0' || errno == ERANGE) {
    return nullptr;
  }
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

bool mappingUsable(HANDLE mapping) {
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(orvo::Shared));
  if (view == nullptr) {
    return false;
  }
  const bool block = static_cast<const orvo::Shared*>(view)->magic == orvo::kSharedMagic;
  UnmapViewOfFile(view);
  return block;
}

bool parentUsable(HANDLE parent) {
  return GetProcessId(parent) != 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc != 3) {
    return probe::kProbeUsage;
  }
  const HANDLE mapping = parseHandle(argv[1]);
  const HANDLE parent = parseHandle(argv[2]);
  if (mapping == nullptr || parent == nullptr) {
    return probe::kProbeUsage;
  }
  int code = probe::kProbeRan;
  if (mappingUsable(mapping)) {
    code |= probe::kMappingUsable;
  }
  if (parentUsable(parent)) {
    code |= probe::kParentUsable;
  }
  return code;
}
