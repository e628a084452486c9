#include "helper/installer_win.h"

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include "helper/offer_access.h"
#include "helper/orvo_files.h"

namespace orvo::helper {
namespace {

// True when the file behind `file` has exactly the offer's size and SHA-256. Throws the reason
// words of `field` and `orvo::sha256` (a file larger than the offer's size gives "size").
bool matchesOffer(const Context& context, HANDLE file) {
  const std::string expected = field(context, ORVO_UPDATE_TRUST_FIELD_SHA256);
  const std::uint64_t size = context.trust->size(context.offer);
  std::uint64_t count = 0;
  const std::string actual = orvo::sha256(file, size, &count);
  return actual == expected && count == size;
}

// Marks a claimed hand-off as failed, reports why and ends the session.
int handoffFailed(Context& context, const char* detail) {
  orvo::settleHandoff(context.block, orvo::kHandoffFailed);
  emitPlain(context, orvo::kStateError, detail);
  finish(context);
  return kInstallerRefused;
}

}  // namespace

int verifyDownload(Context& context, const wchar_t* path) noexcept {
  try {
    const int authorizedNow = authorized(context);
    if (path == nullptr || authorizedNow == 0) {
      return kDownloadRefused;
    }
    if (wcsnlen(path, kMaxInstallerPathChars + 1) > kMaxInstallerPathChars) {
      return kDownloadRefused;
    }
    const std::wstring copy(path);
    const std::size_t separator = copy.rfind(L'\\');
    const std::wstring_view name = separator == std::wstring::npos
                                       ? std::wstring_view(copy)
                                       : std::wstring_view(copy).substr(separator + 1);
    if (name != kInstallerName) {
      return kDownloadRefused;
    }
    emitOffer(context, orvo::kStateDownloading, orvo::kDetailVerifying);

    UniqueHandle file(orvo::lockedFile(copy));
    if (!file.valid() || !matchesOffer(context, file.get())) {
      return kDownloadRefused;
    }
    const std::wstring directoryPath =
        separator == std::wstring::npos ? std::wstring() : copy.substr(0, separator);
    UniqueHandle directory(
        CreateFileW(directoryPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!directory.valid()) {
      return kDownloadRefused;
    }
    context.installer = HeldInstaller{std::move(file), std::move(directory), std::move(copy)};
    emitOffer(context, orvo::kStateReady, orvo::kDetailVerified);
    return kDownloadVerified;
  } catch (...) {
    return kDownloadRefused;
  }
}

int startInstaller(Context& context, const wchar_t* path) noexcept {
  std::wstring commandLine;
  try {
    if (path == nullptr || !context.installer.file.valid()) {
      return kInstallerRefused;
    }
    if (std::wstring_view(path) != context.installer.path) {
      return kInstallerRefused;
    }
    if (authorized(context) == 0 || !matchesOffer(context, context.installer.file.get()) ||
        authorized(context) == 0) {
      return kInstallerRefused;
    }
    commandLine = L"\"" + context.installer.path + L"\" " + kInstallerArgument;
  } catch (...) {
    return kInstallerRefused;
  }

  // At most one installer start per block, whoever asks and however often.
  if (!orvo::claimHandoff(context.block)) {
    return kInstallerRefused;
  }
  if (authorized(context) == 0) {
    return handoffFailed(context, orvo::kDetailHandoffRevoked);
  }
  // The system starts the program by its path: that path must still name the held, verified file
  // (not another file, nor a link, put there by a change the held handles could not prevent).
  if (!orvo::sameFileAtPath(context.installer.file.get(), context.installer.path)) {
    return handoffFailed(context, orvo::kDetailInstallerFailed);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(context.installer.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      0, nullptr, nullptr, &startup, &process)) {
    return handoffFailed(context, orvo::kDetailInstallerFailed);
  }
  // The installer runs on by itself; the helper does not wait for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  orvo::settleHandoff(context.block, orvo::kHandoffStarted);
  emitOffer(context, orvo::kStateInstalling, orvo::kDetailVerified);
  return kInstallerStarted;
}

}  // namespace orvo::helper
