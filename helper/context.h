// The process context: everything one run of the helper knows, owned by that run (helper/run.h)
// and kept until the process ends. Nothing in it is unmapped, freed or closed explicitly on the
// helper's paths; ExitProcess releases it all, because framework threads may still read it.
//
// Writers and readers:
//  - `trust`, `download`: the trust library (helper/trust_library.h) and the catalog download
//    (helper/catalog_win.h) every module of the run calls; the linked ones unless a unit test
//    puts its fakes in before the run's modules see the context. Never changed afterwards.
//  - `block`, `parent`: set by the handshake, before anything else runs.
//  - `offer`, `version`, `build`: set by the update check before any framework thread exists.
//  - `installRequested`: set by the session driver before the framework starts; read-only after.
//  - `finished`: set (never cleared) by the framework callbacks; read by the session's wait.
//  - `webview`, `framework`: the pinned libraries' file handles, held so nobody can change them.
//  - `feedText`: the verified appcast handed to the framework, which may read it until stopped.
//  - `installer`: the verified installer, its file and directory held open, with its path.
//
// The event helpers below write only through `block` (orvo::emit drops what it cannot store);
// none of them throws.
#pragma once

#include <atomic>
#include <string>
#include <type_traits>

#include "helper/catalog_win.h"
#include "helper/trust_library.h"
#include "helper/unique_handle.h"
#include "orvo/block.h"
#include "orvo_update_trust.h"

namespace orvo::helper {

// The file and the directory are held under `path`, the name they were verified under. The three
// are replaced only together, by one assignment that cannot throw, so that a held file is never
// paired with another path.
struct HeldInstaller {
  UniqueHandle file;
  UniqueHandle directory;
  std::wstring path;
};
static_assert(std::is_nothrow_move_assignable_v<HeldInstaller>);

struct Context {
  const TrustLibrary* trust = &kLinkedTrustLibrary;
  CatalogDownload download = downloadCatalog;

  orvo::ControlBlock* block = nullptr;
  HANDLE parent = nullptr;

  OrvoVerifiedOffer* offer = nullptr;
  std::string version;
  std::string build;

  bool installRequested = false;
  std::atomic<bool> finished{false};
  UniqueHandle webview;
  UniqueHandle framework;
  std::string feedText;

  HeldInstaller installer;
};

// One event carrying the offer's version and build.
void emitOffer(Context& context, const char* state, const char* detail) noexcept;
// One event with empty version and build.
void emitPlain(Context& context, const char* state, const char* detail) noexcept;
// Ends the session: sets `finished` (never cleared).
void finish(Context& context) noexcept;

}  // namespace orvo::helper
