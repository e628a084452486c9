// A separate process that tries to swap the installer the helper holds, the way another program
// of the same user could between the installer's check and its start:
//   orvo_attack_swapper <installer path> <replacement file>
// It tries each attempt of swap_attempts.h once, in order, against the live files (an attempt that
// succeeds is not undone), and exits with the bit mask of the attempts that succeeded.
#include <cstddef>
#include <string>

#include "swap_attempts.h"

#include <windows.h>

namespace {

bool openForWriting(const std::wstring& file) {
  const HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(handle);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    return static_cast<int>(orvo::testing::kSwapUsage);
  }
  const std::wstring installer = argv[1];
  const std::wstring replacement = argv[2];
  const std::size_t slash = installer.rfind(L'\\');
  if (slash == std::wstring::npos || slash == 0) {
    return static_cast<int>(orvo::testing::kSwapUsage);
  }
  const std::wstring folder = installer.substr(0, slash);
  const std::wstring renamed = folder + L"\\renamed.exe";
  const std::wstring movedFolder = folder + L"-moved";
  // Two copies of the replacement beside the folder: MoveFileExW and ReplaceFileW consume theirs.
  const std::wstring staged = folder + L"-staged.exe";
  const std::wstring stagedForReplace = folder + L"-staged-replace.exe";
  if (!CopyFileW(replacement.c_str(), staged.c_str(), FALSE) ||
      !CopyFileW(replacement.c_str(), stagedForReplace.c_str(), FALSE)) {
    return static_cast<int>(orvo::testing::kSwapNoReplacement);
  }

  const bool succeeded[] = {
      openForWriting(installer),
      DeleteFileW(installer.c_str()) != 0,
      MoveFileExW(installer.c_str(), renamed.c_str(), 0) != 0,
      MoveFileExW(staged.c_str(), installer.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0,
      ReplaceFileW(installer.c_str(), stagedForReplace.c_str(), nullptr, 0, nullptr, nullptr) != 0,
      MoveFileExW(folder.c_str(), movedFolder.c_str(), 0) != 0,
      RemoveDirectoryW(folder.c_str()) != 0,
  };
  static_assert(std::size(succeeded) == orvo::testing::kSwapAttempts.size());
  unsigned long mask = 0;
  for (std::size_t i = 0; i < std::size(succeeded); ++i) {
    if (succeeded[i]) {
      mask |= 1UL << i;
    }
  }
  return static_cast<int>(mask);
}
