// The start tests' probe: a program started with handle inheritance from another thread's point
// of view, which reports whether it received the two handles made for a helper.
//   orvo_handle_probe.exe <mapping hex> <parent hex> <parent process id>
// Exit code: the bits of start_probe_win.h (kHeldMapping, kHeldParent) for each handle value that
// names, in this process, the parent's block (a view of it carries the parent's id) or the parent
// process itself; kProbeUsage for another command line. A value that names nothing, or something
// else, counts as not held.
#include <cstdint>
#include <cwchar>

#include "orvo/block.h"
#include "start_probe_win.h"

#include <windows.h>

namespace {

std::uintptr_t parseHex(const wchar_t* text) {
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text, &end, 16);
  return end == text || *end != L'\0' ? 0 : static_cast<std::uintptr_t>(value);
}

bool holdsBlock(HANDLE mapping, DWORD parentId) {
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, orvo::kSharedSize);
  if (view == nullptr) {
    return false;
  }
  const auto* shared = static_cast<const orvo::Shared*>(view);
  const bool block = shared->magic == orvo::kSharedMagic && shared->parentId == parentId;
  UnmapViewOfFile(view);
  return block;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc != 4) {
    return orvo::test_probe::kProbeUsage;
  }
  const auto mapping = reinterpret_cast<HANDLE>(parseHex(argv[1]));
  const auto parent = reinterpret_cast<HANDLE>(parseHex(argv[2]));
  const auto parentId = static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10));
  int held = 0;
  if (mapping != nullptr && holdsBlock(mapping, parentId)) {
    held |= orvo::test_probe::kHeldMapping;
  }
  if (parent != nullptr && GetProcessId(parent) == parentId) {
    held |= orvo::test_probe::kHeldParent;
  }
  return held;
}
