// The update session driver, `manual`: one headless session of the update framework, run in modes
// "1" (check) and "2" (install) once a newer release has been verified and `offer`, `version` and
// `build` are set.
//
// Nothing the framework can act on is unverified: both outside libraries are opened by
// `orvo::lockedFile` (no reparse point on the path; held shared-for-read so they cannot change),
// hashed and compared with their build-time pins before they are loaded by full path,
// WebView2Loader first, with their own imports taken from the system folder or from modules already
// loaded; the framework's only feed is the appcast of the verified offer; its key is the catalog
// key; and every callback that acts on the offer re-authorizes it first.
//
// `manual` returns when the session is over: the parent is gone or closed the block, a callback
// set `finished`, the installer was started (`handoff` 2), or the deadline passed. It emits no
// event of its own. Failures are thrown as reason words: "webview_pin", "framework_pin",
// "framework", "bridge", "feed", "key", "encoding", "permission", "headless", "symbol", and those
// of the calls it makes ("module", "size", "hash", "system_library", "field"). A failure leaves
// everything already done in place.
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h, live.h,
// offer_access.h, callbacks.h, installer_win.h and the generated deployment header.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "framework/win_sparkle_bridge.h"
#include "helper/callbacks.h"
#include "helper/helper_state.h"
#include "helper/installer_win.h"
#include "helper/offer_access.h"
#include "helper/orvo_files.h"
#include "orvo_deployment.h"

// Test builds of the helper pin the test stand-ins of the two libraries, whose digests exist only
// once those are built: the build then names a generated header defining orvo::test_pins. The
// shipped helper never defines ORVO_TEST_PINS_HEADER and takes the deployment values.
#ifdef ORVO_TEST_PINS_HEADER
#include ORVO_TEST_PINS_HEADER
#endif

namespace {

#ifdef ORVO_TEST_PINS_HEADER
constexpr std::string_view kWebViewPin = orvo::test_pins::kWebView2LoaderSha256;
constexpr std::string_view kFrameworkPin = orvo::test_pins::kWinSparkleSha256;
#else
constexpr std::string_view kWebViewPin = orvo::deployment::kWebView2LoaderSha256;
constexpr std::string_view kFrameworkPin = orvo::deployment::kWinSparkleSha256;
#endif

constexpr wchar_t kWebViewLibrary[] = L"\\WebView2Loader.dll";
constexpr wchar_t kFrameworkLibrary[] = L"\\WinSparkle.dll";
constexpr std::uint64_t kLibraryHashLimit = 33554432;  // 32 MiB
// The pinned libraries are loaded by full path; their own imports then come from the system folder
// only, or are modules already loaded (the framework imports WebView2Loader.dll, loaded first).
// Searching the libraries' own folder would also search the helper's folder, where nothing but the
// pinned files is checked.
constexpr DWORD kLibraryLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr wchar_t kCompanyName[] = L"Varnoki Trellume";
constexpr wchar_t kAppName[] = L"VarnokiOrvo";
constexpr char kRegistryPath[] = "Software\\VarnokiOrvo\\Updater\\production";
#ifdef ORVO_TEST_SESSION_DEADLINE_MS
// Test builds of the helper may shorten the session so that a silent framework ends in seconds.
constexpr ULONGLONG kSessionDeadlineMs = ORVO_TEST_SESSION_DEADLINE_MS;
#else
constexpr ULONGLONG kSessionDeadlineMs = 1800000;  // 30 minutes
#endif
constexpr DWORD kPollIntervalMs = 100;

// The verified appcast handed to the framework, set once by `manual` and kept until the process
// ends.
std::string feedText;

// The export `name` of `module` as the function pointer type T; throws "symbol" when missing.
template <class T>
T symbol(HMODULE module, const char* name) {
  const FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    throw std::runtime_error("symbol");
  }
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(address));
}

// The helper's own directory joined with `name` (which begins with a backslash).
std::wstring besideHelper(const wchar_t* name) {
  return orvo::moduleDirectory(&installRequested) + name;
}

// Opens `path` into `holder` (whatever the result), hashes it and compares it with `pin`; throws
// `word` when the file cannot be opened safely or differs from its pin.
void pinLibrary(UniqueHandle& holder, const std::wstring& path, std::string_view pin,
                const char* word) {
  holder = orvo::lockedFile(path);
  if (!holder.valid()) {
    throw std::runtime_error(word);
  }
  if (orvo::sha256(holder.get(), kLibraryHashLimit) != pin) {
    throw std::runtime_error(word);
  }
}

// UTF-8 to UTF-16 with invalid sequences refused ("encoding").
std::wstring toWide(std::string_view text) {
  const int length = static_cast<int>(text.size());
  const int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count == 0) {
    throw std::runtime_error("encoding");
  }
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), count) !=
      count) {
    throw std::runtime_error("encoding");
  }
  return wide;
}

// Waits until the session is over; the first test comes before any sleep.
void awaitSessionEnd() {
  const ULONGLONG deadline = GetTickCount64() + kSessionDeadlineMs;
  for (;;) {
    if (!live() || finished.load() || GetTickCount64() >= deadline ||
        orvo::readHandoff(shared) == orvo::kHandoffStarted) {
      return;
    }
    Sleep(kPollIntervalMs);
  }
}

void manual(bool install) {
  namespace fw = orvo::framework;
  namespace names = orvo::framework::exports;

  const std::wstring webviewPath = besideHelper(kWebViewLibrary);
  pinLibrary(webview, webviewPath, kWebViewPin, "webview_pin");
  if (LoadLibraryExW(webviewPath.c_str(), nullptr, kLibraryLoadFlags) == nullptr) {
    throw std::runtime_error("webview_pin");
  }

  const std::wstring frameworkPath = besideHelper(kFrameworkLibrary);
  pinLibrary(framework, frameworkPath, kFrameworkPin, "framework_pin");
  const HMODULE module = LoadLibraryExW(frameworkPath.c_str(), nullptr, kLibraryLoadFlags);
  if (module == nullptr) {
    throw std::runtime_error("framework");
  }

  if (symbol<fw::BridgeVersionFn>(module, names::kBridgeVersion)() != fw::kBridgeVersion) {
    throw std::runtime_error("bridge");
  }

  // The framework may read the appcast until it is stopped, and a failure after it was handed over
  // leaves the framework running until the process ends: the text is kept for the whole process
  // (never released on any path), not by this function's frame.
  feedText = field(kFieldAppcast);
  const std::string& appcast = feedText;
  const std::uint64_t artifactSize = orvo_update_trust_offer_size(offer);
  if (symbol<fw::SetVerifiedFeedFn>(module, names::kSetVerifiedFeed)(
          appcast.c_str(), appcast.size(), artifactSize, authorized, downloaded) != 1) {
    throw std::runtime_error("feed");
  }
  if (symbol<fw::SetEddsaPublicKeyFn>(
          module, names::kSetEddsaPublicKey)(orvo::deployment::kPublicKeyBase64) != 1) {
    throw std::runtime_error("key");
  }

  {
    const std::wstring appVersion = toWide(orvo::deployment::kCurrentVersion);
    symbol<fw::SetAppDetailsFn>(module, names::kSetAppDetails)(kCompanyName, kAppName,
                                                               appVersion.c_str());
  }
  {
    const std::wstring appBuild = toWide(orvo::deployment::kCurrentBuild);
    symbol<fw::SetAppBuildVersionFn>(module, names::kSetAppBuildVersion)(appBuild.c_str());
  }
  symbol<fw::SetRegistryPathFn>(module, names::kSetRegistryPath)(kRegistryPath);
  symbol<fw::SetAutomaticCheckFn>(module, names::kSetAutomaticCheck)(0);

  symbol<fw::SetEventCallbackFn>(module, names::kSetErrorCallback)(failed);
  symbol<fw::SetEventCallbackFn>(module, names::kSetDidFindUpdateCallback)(found);
  symbol<fw::SetEventCallbackFn>(module, names::kSetDidNotFindUpdateCallback)(current);
  symbol<fw::SetEventCallbackFn>(module, names::kSetUpdateDismissedCallback)(dismissed);
  symbol<fw::SetCanShutdownCallbackFn>(module, names::kSetCanShutdownCallback)(canShutdown);
  symbol<fw::SetEventCallbackFn>(module, names::kSetShutdownRequestCallback)(shutdownRequested);
  symbol<fw::SetRunInstallerCallbackFn>(module, names::kSetUserRunInstallerCallback)(runInstaller);

  if (authorized() == 0) {
    throw std::runtime_error("permission");
  }
  installRequested = install;
  if (symbol<fw::SetHeadlessFn>(module, names::kSetHeadless)(
          installRequested ? fw::kHeadlessInstall : fw::kHeadlessCheck, headlessStatus,
          runInstaller, downloadProgress) != 1) {
    throw std::runtime_error("headless");
  }

  symbol<fw::VoidFn>(module, names::kInit)();
  symbol<fw::VoidFn>(module, names::kCheckUpdateWithoutUi)();
  awaitSessionEnd();
  symbol<fw::VoidFn>(module, names::kStop)();
}

}  // namespace
