// Verification and hand-off of the downloaded installer. The framework downloads the artifact by
// itself but may neither trust nor start it:
//  - `downloaded(path)` checks the saved file against the verified offer (name "installer.exe",
//    exact size, SHA-256), then holds the file and its directory open, shared for reading only, so
//    that nobody can write, replace, rename or delete either until the helper ends. 1 when
//    verified and held, 0 when refused.
//  - `runInstaller(path)` accepts only the held path, re-authorizes the offer, re-hashes the held
//    file, claims the block's one hand-off, checks that the path still names the held file and
//    starts the installer with "/S". 1 when started, -1 otherwise (never 0, so the framework never
//    starts it itself). After the claim every refusal is reported: "handoff_revoked" when the
//    offer lost its authorization, "installer_failed" when the path names another file, a link or
//    nothing, or the start fails; `handoff` then ends at 3.
// Neither lets a failure escape: a reason word raised inside becomes the refusal result.
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h, live.h,
// offer_access.h, callbacks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>
#include <utility>

#include "helper/callbacks.h"
#include "helper/helper_state.h"
#include "helper/offer_access.h"
#include "helper/orvo_files.h"

namespace {

constexpr std::size_t kMaxInstallerPathChars = 32760;
constexpr std::wstring_view kInstallerName = L"installer.exe";
constexpr wchar_t kInstallerArgument[] = L"/S";
constexpr int kInstallerStarted = 1;
constexpr int kInstallerRefused = -1;

// True when the file behind `file` has exactly the offer's size and SHA-256. Throws the reason
// words of `field` and `orvo::sha256` (a file larger than the offer's size gives "size").
bool matchesOffer(HANDLE file) {
  const std::string expected = field(kFieldSha256);
  const std::uint64_t size = orvo_update_trust_offer_size(offer);
  std::uint64_t count = 0;
  const std::string actual = orvo::sha256(file, size, &count);
  return actual == expected && count == size;
}

int downloaded(const wchar_t* path) {
  try {
    const int authorizedNow = authorized();
    if (path == nullptr || authorizedNow == 0) {
      return 0;
    }
    if (wcsnlen(path, kMaxInstallerPathChars + 1) > kMaxInstallerPathChars) {
      return 0;
    }
    const std::wstring copy(path);
    const std::size_t separator = copy.rfind(L'\\');
    const std::wstring_view name = separator == std::wstring::npos
                                       ? std::wstring_view(copy)
                                       : std::wstring_view(copy).substr(separator + 1);
    if (name != kInstallerName) {
      return 0;
    }
    emitOffer(orvo::kStateDownloading, orvo::kDetailVerifying);

    UniqueHandle file(orvo::lockedFile(copy));
    if (!file.valid() || !matchesOffer(file.get())) {
      return 0;
    }
    const std::wstring directoryPath =
        separator == std::wstring::npos ? std::wstring() : copy.substr(0, separator);
    UniqueHandle directory(
        CreateFileW(directoryPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!directory.valid()) {
      return 0;
    }
    installer = HeldInstaller{std::move(file), std::move(directory), std::move(copy)};
    emitOffer(orvo::kStateReady, orvo::kDetailVerified);
    return 1;
  } catch (...) {
    return 0;
  }
}

// Marks a claimed hand-off as failed, reports why and ends the session.
int handoffFailed(const char* detail) {
  orvo::settleHandoff(shared, orvo::kHandoffFailed);
  emitPlain(orvo::kStateError, detail);
  finish();
  return kInstallerRefused;
}

int runInstaller(const wchar_t* path) {
  std::wstring commandLine;
  try {
    if (path == nullptr || !installer.file.valid()) {
      return kInstallerRefused;
    }
    if (std::wstring_view(path) != installer.path) {
      return kInstallerRefused;
    }
    if (authorized() == 0 || !matchesOffer(installer.file.get()) || authorized() == 0) {
      return kInstallerRefused;
    }
    commandLine = L"\"" + installer.path + L"\" " + kInstallerArgument;
  } catch (...) {
    return kInstallerRefused;
  }

  // At most one installer start per block, whoever asks and however often.
  if (!orvo::claimHandoff(shared)) {
    return kInstallerRefused;
  }
  if (authorized() == 0) {
    return handoffFailed(orvo::kDetailHandoffRevoked);
  }
  // The system starts the program by its path: that path must still name the held, verified file
  // (not another file, nor a link, put there by a change the held handles could not prevent).
  if (!orvo::sameFileAtPath(installer.file.get(), installer.path)) {
    return handoffFailed(orvo::kDetailInstallerFailed);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(installer.path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    return handoffFailed(orvo::kDetailInstallerFailed);
  }
  // The installer runs on by itself; the helper does not wait for it.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  orvo::settleHandoff(shared, orvo::kHandoffStarted);
  emitOffer(orvo::kStateInstalling, orvo::kDetailVerified);
  return kInstallerStarted;
}

}  // namespace
