// A mitigations seam (helper/mitigations_win.h) of test builds: a SetProcessMitigationPolicy that
// grants every policy and appends one line per call, "<policy number> <flags word>", to the file
// whose Linux path the build names in ORVO_SEAM_MITIGATIONS_RECORD (read by Wine as drive Z:), so
// that a run shows which policies the helper asked for in its mode.
#include <cstdio>
#include <cstring>
#include <string>

#include "helper/mitigations_win.h"

namespace orvo::helper::mitigations {
namespace {

BOOL WINAPI record(PROCESS_MITIGATION_POLICY policy, PVOID buffer, SIZE_T size) {
  DWORD flags = 0;
  std::memcpy(&flags, buffer, size < sizeof flags ? size : sizeof flags);
  std::wstring path = L"Z:";
  for (const char c : std::string(ORVO_SEAM_MITIGATIONS_RECORD)) {
    path += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  }
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return FALSE;
  }
  char line[32];
  const int length = std::snprintf(line, sizeof line, "%d %lu\n", static_cast<int>(policy),
                                   static_cast<unsigned long>(flags));
  DWORD written = 0;
  const BOOL wrote = WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
  return wrote;
}

}  // namespace

SetPolicy resolve() noexcept {
  return record;
}

}  // namespace orvo::helper::mitigations
