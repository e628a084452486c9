// The update session driver: one headless session of the update framework, run in modes "1"
// (check) and "2" (install) once a newer release has been verified and the context's `offer`,
// `version` and `build` are set.
//
// Nothing the framework can act on is unverified: both outside libraries are opened by
// `orvo::lockedFile` (no reparse point on the path; held shared-for-read in the context so they
// cannot change), hashed and compared with their pins (seams.h) before they are loaded by full
// path, WebView2Loader first, with their own imports taken from the system folder or from modules
// already loaded; the framework's only feed is the appcast of the verified offer; its key is the
// catalog key; and every callback that acts on the offer re-authorizes it first.
//
//  - `loadFramework` pins and loads WebView2Loader.dll, then WinSparkle.dll, from the helper's own
//    folder, checks the bridge version and resolves every export the session uses. Throws
//    "webview_pin", "framework_pin", "framework", "bridge", "symbol" and the words of
//    `orvo::moduleDirectory` and `orvo::sha256` ("module", "size", "hash", "system_library").
//  - `runSession` binds the callbacks to `context`, hands the framework the verified appcast, the
//    key, the application's identity and every callback, re-authorizes the offer, starts the
//    headless session of `mode` (one of the two modes that run the framework) and waits for its end
//    (`awaitSessionEnd`), then stops the framework. It emits no event of its own. Throws "feed",
//    "key", "encoding", "permission", "headless" and "field". A failure leaves everything already
//    done in place.
//  - `awaitSessionEnd` returns when the session is over: `live` is false, a callback set
//    `finished`, the installer was started (`handoff` 2), or `deadlineMs` passed. It tests before
//    the first sleep and then every kSessionPollMs.
#pragma once

#include <cstdint>

#include "framework/win_sparkle_bridge.h"
#include "helper/context.h"
#include "orvo/mode.h"

namespace orvo::helper {

inline constexpr unsigned long kSessionPollMs = 100;

// The framework's exports that a session uses, resolved once.
struct FrameworkApi {
  orvo::framework::SetVerifiedFeedFn setVerifiedFeed = nullptr;
  orvo::framework::SetEddsaPublicKeyFn setEddsaPublicKey = nullptr;
  orvo::framework::SetAppDetailsFn setAppDetails = nullptr;
  orvo::framework::SetAppBuildVersionFn setAppBuildVersion = nullptr;
  orvo::framework::SetRegistryPathFn setRegistryPath = nullptr;
  orvo::framework::SetAutomaticCheckFn setAutomaticCheck = nullptr;
  orvo::framework::SetEventCallbackFn setErrorCallback = nullptr;
  orvo::framework::SetEventCallbackFn setDidFindUpdateCallback = nullptr;
  orvo::framework::SetEventCallbackFn setDidNotFindUpdateCallback = nullptr;
  orvo::framework::SetEventCallbackFn setUpdateDismissedCallback = nullptr;
  orvo::framework::SetCanShutdownCallbackFn setCanShutdownCallback = nullptr;
  orvo::framework::SetEventCallbackFn setShutdownRequestCallback = nullptr;
  orvo::framework::SetRunInstallerCallbackFn setUserRunInstallerCallback = nullptr;
  orvo::framework::SetHeadlessFn setHeadless = nullptr;
  orvo::framework::VoidFn init = nullptr;
  orvo::framework::VoidFn checkUpdateWithoutUi = nullptr;
  orvo::framework::VoidFn stop = nullptr;
};

FrameworkApi loadFramework(Context& context);

void runSession(Context& context, const FrameworkApi& framework, orvo::Mode mode);

void awaitSessionEnd(const Context& context, std::uint64_t deadlineMs);

}  // namespace orvo::helper
