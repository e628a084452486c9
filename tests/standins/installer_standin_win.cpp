// Test stand-in for a release's installer.exe: appends its own command line (UTF-8, one line per
// start) to "installer.log" beside itself, so a test sees how it was started and how often.
// Never shipped.
#include <string>

#include <windows.h>

#include "utf8_win.h"

int wmain() {
  wchar_t self[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring log(self, length);
  log.resize(log.rfind(L'\\') + 1);
  log += L"installer.log";

  std::string line = orvo::testing::narrow(GetCommandLineW());
  line += '\n';

  const HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return 1;
  }
  DWORD written = 0;
  const BOOL ok = WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == line.size() ? 0 : 1;
}
