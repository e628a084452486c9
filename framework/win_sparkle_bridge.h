// The update framework's exports that the helper calls, and the callback types it registers.
//
// The framework is WinSparkle.dll extended by four bridge exports (`win_sparkle_orvo_*`). The
// helper never links against it: after checking the library's digest it loads it by full path,
// checks the bridge version and looks up every export the session uses, all before the session
// starts (a missing one refuses the library, helper/session_win.h), so this header declares the
// function pointer types and the export names only. The same declarations serve the test stand-in.
//
// Contract relied on by the helper:
//  - `win_sparkle_orvo_bridge_version` returns 3.
//  - `win_sparkle_orvo_set_verified_feed` takes the appcast text (valid until
//    `win_sparkle_orvo_stop` returns), its byte length, the artifact size, the authorization
//    callback and the downloaded-file callback; it returns 1 when accepted. It is the only feed.
//  - `win_sparkle_set_eddsa_public_key` takes the 44-character standard Base64 of the 32-byte
//    catalog key and returns 1 when accepted.
//  - `win_sparkle_orvo_set_headless` takes 1 (check only) or 2 (install), the status, run-installer
//    and progress callbacks, returns 1 when accepted, and then never shows a window.
//  - Callbacks run on the framework's own threads. `downloaded` is called with the full path of the
//    saved artifact "installer.exe"; after it returns, `runInstaller` may be called with the same
//    path; the two are never called concurrently. The framework never starts the installer itself.
//  - After `win_sparkle_orvo_stop` returns, no callback runs.
#pragma once

namespace orvo::framework {

// Callback types.
using AuthorizedCallback = int (*)();
using DownloadedCallback = int (*)(const wchar_t* path);
using RunInstallerCallback = int (*)(const wchar_t* path);
using EventCallback = void (*)();
using CanShutdownCallback = int (*)();
using HeadlessStatusCallback = void (*)(int status);
using DownloadProgressCallback = void (*)(unsigned long long received, unsigned long long total,
                                          int kind);

// Export types.
using BridgeVersionFn = int (*)();
using SetVerifiedFeedFn = int (*)(const char* appcast, unsigned long long length,
                                  unsigned long long artifact_size, AuthorizedCallback authorized,
                                  DownloadedCallback downloaded);
using SetEddsaPublicKeyFn = int (*)(const char* base64_key);
using SetAppDetailsFn = void (*)(const wchar_t* company, const wchar_t* app,
                                 const wchar_t* version);
using SetAppBuildVersionFn = void (*)(const wchar_t* build);
using SetRegistryPathFn = void (*)(const char* path);
using SetAutomaticCheckFn = void (*)(int enabled);
using SetEventCallbackFn = void (*)(EventCallback callback);
using SetCanShutdownCallbackFn = void (*)(CanShutdownCallback callback);
using SetRunInstallerCallbackFn = void (*)(RunInstallerCallback callback);
using SetHeadlessFn = int (*)(int mode, HeadlessStatusCallback status, RunInstallerCallback run,
                              DownloadProgressCallback progress);
using VoidFn = void (*)();

// The bridge version this helper speaks.
inline constexpr int kBridgeVersion = 3;

// Headless modes and statuses.
inline constexpr int kHeadlessCheck = 1;
inline constexpr int kHeadlessInstall = 2;
inline constexpr int kStatusUpdateFound = 0;
inline constexpr int kStatusDownloadBegins = 1;
inline constexpr int kStatusNoUpdate = 2;

// Progress reports of this kind carry download progress.
inline constexpr int kProgressKindDownload = 1;

// Export names.
namespace exports {
inline constexpr char kBridgeVersion[] = "win_sparkle_orvo_bridge_version";
inline constexpr char kSetVerifiedFeed[] = "win_sparkle_orvo_set_verified_feed";
inline constexpr char kSetEddsaPublicKey[] = "win_sparkle_set_eddsa_public_key";
inline constexpr char kSetAppDetails[] = "win_sparkle_set_app_details";
inline constexpr char kSetAppBuildVersion[] = "win_sparkle_set_app_build_version";
inline constexpr char kSetRegistryPath[] = "win_sparkle_set_registry_path";
inline constexpr char kSetAutomaticCheck[] = "win_sparkle_set_automatic_check_for_updates";
inline constexpr char kSetErrorCallback[] = "win_sparkle_set_error_callback";
inline constexpr char kSetDidFindUpdateCallback[] = "win_sparkle_set_did_find_update_callback";
inline constexpr char kSetDidNotFindUpdateCallback[] =
    "win_sparkle_set_did_not_find_update_callback";
inline constexpr char kSetUpdateDismissedCallback[] = "win_sparkle_set_update_dismissed_callback";
inline constexpr char kSetCanShutdownCallback[] = "win_sparkle_set_can_shutdown_callback";
inline constexpr char kSetShutdownRequestCallback[] = "win_sparkle_set_shutdown_request_callback";
inline constexpr char kSetUserRunInstallerCallback[] =
    "win_sparkle_set_user_run_installer_callback";
inline constexpr char kSetHeadless[] = "win_sparkle_orvo_set_headless";
inline constexpr char kInit[] = "win_sparkle_init";
inline constexpr char kCheckUpdateWithoutUi[] = "win_sparkle_check_update_without_ui";
inline constexpr char kStop[] = "win_sparkle_orvo_stop";
}  // namespace exports

}  // namespace orvo::framework
