#include "helper/session_win.h"

#include <stdexcept>
#include <string>
#include <string_view>

#include "helper/callbacks.h"
#include "helper/framework_key.h"
#include "helper/live.h"
#include "helper/offer_access.h"
#include "helper/orvo_files.h"
#include "helper/seams.h"
#include "helper/system_library_win.h"

namespace orvo::helper {
namespace {

constexpr wchar_t kWebViewLibrary[] = L"\\WebView2Loader.dll";
constexpr wchar_t kFrameworkLibrary[] = L"\\WinSparkle.dll";
constexpr std::uint64_t kLibraryHashLimit = 33554432;  // 32 MiB
// The pinned libraries are loaded by full path; their own imports then come from the system folder
// only, or are modules already loaded (the framework imports WebView2Loader.dll, loaded first).
// Searching the libraries' own folder would also search the helper's folder, where nothing but the
// pinned files is checked.
constexpr DWORD kLibraryLoadFlags = LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr wchar_t kCompanyName[] = L"" ORVO_PRODUCT_COMPANY_NAME;
constexpr char kRegistryPath[] = ORVO_PRODUCT_REGISTRY_PATH;

// The export `name` of `module` as the function pointer type T; throws "symbol" when missing.
template <class T>
T symbol(HMODULE module, const char* name) {
  const T address = orvo::system_library::exportAs<T>(module, name);
  if (address == nullptr) {
    throw std::runtime_error("symbol");
  }
  return address;
}

// The helper's own directory joined with `name` (which begins with a backslash).
std::wstring besideHelper(const wchar_t* name) {
  return orvo::moduleDirectory(reinterpret_cast<const void*>(&besideHelper)) + name;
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

}  // namespace

FrameworkApi loadFramework(Context& context) {
  namespace fw = orvo::framework;
  namespace names = orvo::framework::exports;

  const std::wstring webviewPath = besideHelper(kWebViewLibrary);
  pinLibrary(context.webview, webviewPath, seams::webViewPin(), "webview_pin");
  if (LoadLibraryExW(webviewPath.c_str(), nullptr, kLibraryLoadFlags) == nullptr) {
    throw std::runtime_error("webview_pin");
  }

  const std::wstring frameworkPath = besideHelper(kFrameworkLibrary);
  pinLibrary(context.framework, frameworkPath, seams::frameworkPin(), "framework_pin");
  const HMODULE module = LoadLibraryExW(frameworkPath.c_str(), nullptr, kLibraryLoadFlags);
  if (module == nullptr) {
    throw std::runtime_error("framework");
  }

  if (symbol<fw::BridgeVersionFn>(module, names::kBridgeVersion)() != fw::kBridgeVersion) {
    throw std::runtime_error("bridge");
  }

  FrameworkApi api;
  api.setVerifiedFeed = symbol<fw::SetVerifiedFeedFn>(module, names::kSetVerifiedFeed);
  api.setEddsaPublicKey = symbol<fw::SetEddsaPublicKeyFn>(module, names::kSetEddsaPublicKey);
  api.setAppDetails = symbol<fw::SetAppDetailsFn>(module, names::kSetAppDetails);
  api.setAppBuildVersion = symbol<fw::SetAppBuildVersionFn>(module, names::kSetAppBuildVersion);
  api.setRegistryPath = symbol<fw::SetRegistryPathFn>(module, names::kSetRegistryPath);
  api.setAutomaticCheck = symbol<fw::SetAutomaticCheckFn>(module, names::kSetAutomaticCheck);
  api.setErrorCallback = symbol<fw::SetEventCallbackFn>(module, names::kSetErrorCallback);
  api.setDidFindUpdateCallback =
      symbol<fw::SetEventCallbackFn>(module, names::kSetDidFindUpdateCallback);
  api.setDidNotFindUpdateCallback =
      symbol<fw::SetEventCallbackFn>(module, names::kSetDidNotFindUpdateCallback);
  api.setUpdateDismissedCallback =
      symbol<fw::SetEventCallbackFn>(module, names::kSetUpdateDismissedCallback);
  api.setCanShutdownCallback =
      symbol<fw::SetCanShutdownCallbackFn>(module, names::kSetCanShutdownCallback);
  api.setShutdownRequestCallback =
      symbol<fw::SetEventCallbackFn>(module, names::kSetShutdownRequestCallback);
  api.setUserRunInstallerCallback =
      symbol<fw::SetRunInstallerCallbackFn>(module, names::kSetUserRunInstallerCallback);
  api.setHeadless = symbol<fw::SetHeadlessFn>(module, names::kSetHeadless);
  api.init = symbol<fw::VoidFn>(module, names::kInit);
  api.checkUpdateWithoutUi = symbol<fw::VoidFn>(module, names::kCheckUpdateWithoutUi);
  api.stop = symbol<fw::VoidFn>(module, names::kStop);
  return api;
}

void runSession(Context& context, const FrameworkApi& framework, orvo::Mode mode) {
  namespace fw = orvo::framework;

  bindCallbacks(&context);
  // The framework may read the appcast until it is stopped, and a failure after it was handed over
  // leaves the framework running until the process ends: the text is kept in the context (never
  // released on any path), not by this function's frame.
  context.feedText = field(context, ORVO_UPDATE_TRUST_FIELD_APPCAST);
  const std::string& appcast = context.feedText;
  const std::uint64_t artifactSize = context.trust->size(context.offer);
  if (framework.setVerifiedFeed(appcast.c_str(), appcast.size(), artifactSize, authorizedNow,
                                downloaded) != 1) {
    throw std::runtime_error("feed");
  }
  const std::string key = frameworkPublicKey(seams::publicKeyHex());
  if (framework.setEddsaPublicKey(key.c_str()) != 1) {
    throw std::runtime_error("key");
  }

  {
    const std::wstring appVersion = orvo::toWide(seams::currentVersion());
    framework.setAppDetails(kCompanyName, orvo::kApplicationName, appVersion.c_str());
  }
  {
    const std::wstring appBuild = orvo::toWide(seams::currentBuild());
    framework.setAppBuildVersion(appBuild.c_str());
  }
  framework.setRegistryPath(kRegistryPath);
  framework.setAutomaticCheck(0);

  framework.setErrorCallback(failed);
  framework.setDidFindUpdateCallback(found);
  framework.setDidNotFindUpdateCallback(current);
  framework.setUpdateDismissedCallback(dismissed);
  framework.setCanShutdownCallback(canShutdown);
  framework.setShutdownRequestCallback(shutdownRequested);
  framework.setUserRunInstallerCallback(runInstaller);

  if (authorized(context) == 0) {
    throw std::runtime_error("permission");
  }
  context.installRequested = mode == orvo::Mode::install;
  if (framework.setHeadless(context.installRequested ? fw::kHeadlessInstall : fw::kHeadlessCheck,
                            headlessStatus, runInstaller, downloadProgress) != 1) {
    throw std::runtime_error("headless");
  }

  framework.init();
  framework.checkUpdateWithoutUi();
  awaitSessionEnd(context, seams::sessionDeadlineMs());
  framework.stop();
}

void awaitSessionEnd(const Context& context, std::uint64_t deadlineMs) {
  const ULONGLONG deadline = GetTickCount64() + deadlineMs;
  for (;;) {
    if (!live(context) || context.finished.load() || GetTickCount64() >= deadline ||
        orvo::readHandoff(context.block) == orvo::kHandoffStarted) {
      return;
    }
    Sleep(kSessionPollMs);
  }
}

}  // namespace orvo::helper
