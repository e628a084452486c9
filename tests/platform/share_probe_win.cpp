// Child process of the file tests: tries to open a file for writing ("write") or to delete it
// ("delete"), and reports the outcome as its exit code: 0 when the operation succeeded, otherwise
// the Windows error code (a sharing violation is 32), 1000 for a wrong command line.
//   orvo_platform_share_probe write|delete <path>
#include <string>

#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    return 1000;
  }
  const std::wstring action = argv[1];
  if (action == L"write") {
    HANDLE file =
        CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      return static_cast<int>(GetLastError());
    }
    CloseHandle(file);
    return 0;
  }
  if (action == L"delete") {
    return DeleteFileW(argv[2]) ? 0 : static_cast<int>(GetLastError());
  }
  return 1000;
}
