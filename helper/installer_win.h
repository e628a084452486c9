// Verification and hand-off of the downloaded installer. The framework downloads the artifact by
// itself but may neither trust nor start it:
//  - `verifyDownload(path)` checks the saved file against the verified offer (name
//    "installer.exe", exact size, SHA-256), then holds the file and its directory open, shared for
//    reading only, so that nobody can write, replace, rename or delete either until the helper
//    ends. kDownloadVerified when verified and held (events downloading/verifying, then
//    ready/verified), kDownloadRefused when refused.
//  - `startInstaller(path)` accepts only the held path, re-authorizes the offer, re-hashes the held
//    file, claims the block's one hand-off, checks that the path still names the held file and
//    starts the installer with "/S". kInstallerStarted when started (`handoff` 2, event
//    installing/verified), kInstallerRefused otherwise (never 0, so the framework never starts it
//    itself). A refusal after the claim settles `handoff` 3, emits error/handoff_revoked (the
//    offer no longer holds) or error/installer_failed (the path names another file, a link or
//    nothing, or the process could not be created) and ends the session.
// Neither lets a failure escape: a reason word raised inside becomes the refusal result.
#pragma once

#include <cstddef>

#include "helper/context.h"

namespace orvo::helper {

inline constexpr int kDownloadVerified = 1;
inline constexpr int kDownloadRefused = 0;
inline constexpr int kInstallerStarted = 1;
inline constexpr int kInstallerRefused = -1;

// The installer's file name, the command line argument it is started with, and the longest path
// accepted for it.
inline constexpr wchar_t kInstallerName[] = L"installer.exe";
inline constexpr wchar_t kInstallerArgument[] = L"/S";
inline constexpr std::size_t kMaxInstallerPathChars = 32760;

int verifyDownload(Context& context, const wchar_t* path) noexcept;
int startInstaller(Context& context, const wchar_t* path) noexcept;

}  // namespace orvo::helper
