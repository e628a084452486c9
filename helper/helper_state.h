// The helper's process-wide state. Each value is set once (or, for the installer, by each
// successful verification of a downloaded file) and kept until the process ends: nothing is
// unmapped, freed or closed explicitly; ExitProcess releases it all.
//
// Writers and readers:
//  - `shared`, `parent`: set by wmain during the handshake, before anything else runs.
//  - `offer`, `version`, `build`: set by the update check before any framework thread exists.
//  - `installRequested`: set by the session driver before the framework starts; read-only after.
//  - `finished`: set (never cleared) by the framework callbacks; read by the session's wait.
//  - `webview`, `framework`: the pinned libraries' file handles, held so nobody can change them.
//  - `installer`: the verified installer, its file and directory held open, with its path.
//
// Part of the helper's single translation unit: internal linkage.
#pragma once

#include <atomic>
#include <string>
#include <type_traits>

#include "helper/orvo_shared.h"
#include "helper/unique_handle.h"
#include "orvo_update_trust.h"

namespace {

orvo::Shared* shared = nullptr;
HANDLE parent = nullptr;

OrvoVerifiedOffer* offer = nullptr;
std::string version;
std::string build;

bool installRequested = false;
std::atomic<bool> finished{false};
UniqueHandle webview;
UniqueHandle framework;

// The file and the directory are held under `path`, the name they were verified under. The three
// are replaced only together, by one assignment that cannot throw, so that a held file is never
// paired with another path.
struct HeldInstaller {
  UniqueHandle file;
  UniqueHandle directory;
  std::wstring path;
};
static_assert(std::is_nothrow_move_assignable_v<HeldInstaller>);

HeldInstaller installer;

}  // namespace
