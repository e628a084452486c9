// Test stand-in for WinSparkle.dll with the four bridge exports: a headless update framework that
// does what the helper relies on and nothing more. Never shipped.
//
// What it does with the helper's configuration: `win_sparkle_check_update_without_ui` starts one
// worker thread that asks `authorized`, reads the enclosure of the verified appcast (url, length,
// sparkle:edSignature), reports "update found" (status 0) and, in install mode, "download begins"
// (status 1), downloads the enclosure over HTTPS with WinHTTP into a fresh folder beside this DLL
// as "installer.exe" while reporting progress (kind 1), checks its size and its EdDSA signature
// with the key it was given, hands the path to `downloaded` and, when that answered 1, to
// `runInstaller`. `win_sparkle_orvo_stop` ends and joins the worker, so no callback runs after it
// returns.
//
// An artifact URL carries no port (the policy's prefix is "https://<host>/"); the stand-in sends
// requests for the build's catalog host, where the HTTPS test server runs and which test builds
// also use as artifact host ("localhost"), to the server's port (the build's catalog port). Other
// hosts keep the URL's port.
//
// With `handle_probe` set, the worker first starts that program with handle inheritance on,
// handing it the two handle values of the helper's command line (the block's mapping, the parent's
// process), and records which of them the program could use ("handles mapping=unusable
// parent=unusable" when neither).
//
// Test-only controls, read from "standin.cfg" beside this DLL (one "key=value" per line; the
// helper itself reads no file): see the `Config` fields. The stand-in appends what it did to
// "standin.log" beside this DLL, one line per step ("loaded", "bridge_version", "downloaded 1",
// "run_installer -1", "stop", ...), so a test can see what happened without relying on timing.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base64.h"
#include "crypto.h"
#include "framework/win_sparkle_bridge.h"
#include "orvo_deployment.h"
#include "tests/standins/handle_probe.h"
#include "utf8_win.h"
#include "wininet_call.h"

#include <windows.h>
#include <winhttp.h>

#include "tests/process/start_retry_win.h"

namespace fw = orvo::framework;

// The one export of the WebView2Loader.dll stand-in, imported (not looked up) as the framework
// imports the real library.
extern "C" __declspec(dllimport) int orvo_standin_webview_ready();

namespace {

// The test controls of "standin.cfg".
struct Config {
  int bridgeVersion = fw::kBridgeVersion;  // bridge_version
  int feedResult = 1;                      // feed_result
  int keyResult = 1;                       // key_result
  int headlessResult = 1;                  // headless_result
  // outcome: what the worker does after `authorized`:
  //   "update" (default) the full sequence; "status:<n>" reports status n instead of 0 and stops;
  //   "error" calls the error callback ("error2": twice); "dismiss" the dismissal callback;
  //   "current" the no-update callback; "found" the update-found callback, then the dismissal
  //   callback; "shutdown" asks the can-shutdown callback (its answer is recorded), calls the
  //   shutdown-request callback, then the dismissal callback; "silent" nothing at all until
  //   stopped.
  std::string outcome = "update";
  // progress: "forward" (default), "backwards" (one report goes back), "total" (the total changes
  // midway).
  std::string progress = "forward";
  std::size_t chunk = 16384;     // progress_chunk: bytes per progress report
  DWORD chunkDelayMs = 0;        // progress_delay_ms: pause after each report
  std::string progressPauseFor;  // progress_pause_for: after the first report, waits for this
                                 // file beside the DLL (bounded) before reading on
  std::string fileName = "installer.exe";  // file_name: the saved file's name
  std::string folder;       // folder: an existing folder (full path, or relative to the
                            // DLL) to save into
  std::string tamper;       // tamper: after the signature check, "append" or "truncate" one
                            // byte, or "flip" the last byte of the saved file
  bool runTwice = false;    // run_twice=1: calls `runInstaller` a second time
  std::string pauseFor;     // pause_for: waits for this file beside the DLL before
                            // `runInstaller` (bounded)
  bool slashPath = false;   // slash_path=1: hands over the path with "/" as last separator
  std::string handleProbe;  // handle_probe: full path of the handle probe program to start
};

constexpr DWORD kPauseLimitMs = 120000;  // a pause never outlasts a test's safety net
constexpr DWORD kPausePollMs = 20;

std::mutex logMutex;
std::wstring moduleFolder;
Config config;

// Callbacks and settings given by the helper.
std::string appcast;
unsigned long long artifactSize = 0;
fw::AuthorizedCallback authorizedCallback = nullptr;
fw::DownloadedCallback downloadedCallback = nullptr;
fw::EventCallback errorCallback = nullptr;
fw::EventCallback foundCallback = nullptr;
fw::EventCallback notFoundCallback = nullptr;
fw::EventCallback dismissedCallback = nullptr;
fw::CanShutdownCallback canShutdownCallback = nullptr;
fw::EventCallback shutdownCallback = nullptr;
fw::RunInstallerCallback userRunInstaller = nullptr;
int headlessMode = 0;
fw::HeadlessStatusCallback statusCallback = nullptr;
fw::RunInstallerCallback runInstallerCallback = nullptr;
fw::DownloadProgressCallback progressCallback = nullptr;
std::vector<std::uint8_t> publicKey;

std::thread worker;
std::atomic<bool> stopping{false};

using orvo::testing::narrow;
using orvo::testing::widen;

std::wstring besideModule(std::string_view name) {
  std::wstring path = moduleFolder;
  path += L'\\';
  path += widen(name);
  return path;
}

// Appends one line to "standin.log".
void record(const std::string& line) {
  const std::lock_guard<std::mutex> guard(logMutex);
  const HANDLE file = CreateFileW(besideModule("standin.log").c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  std::string text = line;
  text += '\n';
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

void readConfig() {
  const HANDLE file = CreateFileW(besideModule("standin.cfg").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  CloseHandle(file);

  std::map<std::string, std::string> values;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const std::size_t equals = line.find('=');
    if (equals != std::string::npos) {
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    start = end + 1;
  }
  const auto number = [&](const char* key, int fallback) {
    const auto found = values.find(key);
    return found == values.end() ? fallback : std::atoi(found->second.c_str());
  };
  const auto word = [&](const char* key, const std::string& fallback) {
    const auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
  };
  config.bridgeVersion = number("bridge_version", config.bridgeVersion);
  config.feedResult = number("feed_result", config.feedResult);
  config.keyResult = number("key_result", config.keyResult);
  config.headlessResult = number("headless_result", config.headlessResult);
  config.outcome = word("outcome", config.outcome);
  config.progress = word("progress", config.progress);
  config.chunk = static_cast<std::size_t>(
      std::max(1, number("progress_chunk", static_cast<int>(config.chunk))));
  config.chunkDelayMs = static_cast<DWORD>(std::max(0, number("progress_delay_ms", 0)));
  config.fileName = word("file_name", config.fileName);
  config.folder = word("folder", config.folder);
  config.tamper = word("tamper", config.tamper);
  config.runTwice = number("run_twice", 0) == 1;
  config.pauseFor = word("pause_for", config.pauseFor);
  config.progressPauseFor = word("progress_pause_for", config.progressPauseFor);
  config.slashPath = number("slash_path", 0) == 1;
  config.handleProbe = word("handle_probe", config.handleProbe);
}

// The value of attribute `name` in the first <enclosure> element, XML entities resolved.
std::optional<std::string> enclosureAttribute(std::string_view name) {
  const std::size_t element = appcast.find("<enclosure ");
  if (element == std::string::npos) {
    return std::nullopt;
  }
  const std::size_t close = appcast.find('>', element);
  const std::string_view tag = std::string_view(appcast).substr(
      element, close == std::string::npos ? std::string::npos : close - element);
  std::string key = " ";
  key += name;
  key += "=\"";
  const std::size_t at = tag.find(key);
  if (at == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t begin = at + key.size();
  const std::size_t end = tag.find('"', begin);
  if (end == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view raw = tag.substr(begin, end - begin);
  std::string value;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '&') {
      value += raw[i];
      continue;
    }
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    bool known = false;
    for (const auto& [entity, character] : kEntities) {
      if (raw.substr(i).starts_with(entity)) {
        value += character;
        i += entity.size() - 1;
        known = true;
        break;
      }
    }
    if (!known) {
      return std::nullopt;
    }
  }
  return value;
}

// Waits (bounded) for the file `name` beside the DLL; false when stopped or the bound passed.
bool awaitSignal(const std::string& name) {
  const std::wstring path = besideModule(name);
  for (DWORD waited = 0; waited < kPauseLimitMs; waited += kPausePollMs) {
    if (stopping.load()) {
      return false;
    }
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
    Sleep(kPausePollMs);
  }
  return false;
}

class Internet {
 public:
  explicit Internet(HINTERNET handle) : handle_(handle) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (handle_ != nullptr) {
      WinHttpCloseHandle(handle_);
    }
  }
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

void reportProgress(unsigned long long received, unsigned long long total) {
  if (progressCallback != nullptr && !stopping.load()) {
    progressCallback(received, total, fw::kProgressKindDownload);
  }
}

// Downloads `url` into `target`, reporting progress. False on any failure.
bool download(const std::string& url, const std::wstring& target) {
  const std::wstring wideUrl = widen(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  wchar_t host[256] = {};
  wchar_t path[2048] = {};
  parts.lpszHostName = host;
  parts.dwHostNameLength = static_cast<DWORD>(std::size(host));
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = static_cast<DWORD>(std::size(path));
  if (!WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    record("download bad_url");
    return false;
  }
  INTERNET_PORT port = parts.nPort;
  if (std::wstring_view(host) == orvo::deployment::kCatalogHost) {
    port = orvo::deployment::kCatalogPort;  // the test server's port
  }
  const Internet session(WinHttpOpen(L"orvo-standin", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (session.get() == nullptr) {
    return false;
  }
  const Internet connection(WinHttpConnect(session.get(), host, port, 0));
  if (connection.get() == nullptr) {
    return false;
  }
  const Internet request(WinHttpOpenRequest(connection.get(), L"GET", path, nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            WINHTTP_FLAG_SECURE));
  if (request.get() == nullptr ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    record("download failed " + std::to_string(GetLastError()));
    return false;
  }
  DWORD status = 0;
  DWORD statusSize = sizeof status;
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                           WINHTTP_NO_HEADER_INDEX) ||
      status != 200) {
    record("download status " + std::to_string(status));
    return false;
  }

  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> buffer(config.chunk);
  unsigned long long total = artifactSize;
  bool wentBack = false;
  bool pausedInDownload = false;
  for (;;) {
    DWORD read = 0;
    if (!WinHttpReadData(request.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &read)) {
      record("download read_failed");
      return false;
    }
    if (read == 0) {
      break;
    }
    body.insert(body.end(), buffer.begin(), buffer.begin() + read);
    if (config.progress == "backwards" && !wentBack && body.size() > read) {
      reportProgress(body.size() - read - 1, total);
      wentBack = true;
    } else if (config.progress == "total" && body.size() * 2 >= artifactSize) {
      total = artifactSize + 1;
      reportProgress(body.size(), total);
    } else {
      reportProgress(body.size(), total);
    }
    if (!config.progressPauseFor.empty() && !pausedInDownload) {
      pausedInDownload = true;
      record("download paused");
      if (!awaitSignal(config.progressPauseFor)) {
        return false;
      }
    }
    if (config.chunkDelayMs > 0) {
      Sleep(config.chunkDelayMs);
    }
  }

  const HANDLE file = CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    record("download cannot_create");
    return false;
  }
  DWORD written = 0;
  const bool ok = body.empty() || (WriteFile(file, body.data(), static_cast<DWORD>(body.size()),
                                             &written, nullptr) &&
                                   written == body.size());
  CloseHandle(file);
  return ok;
}

std::optional<std::vector<std::uint8_t>> readWhole(const std::wstring& path) {
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    bytes.insert(bytes.end(), buffer, buffer + read);
  }
  CloseHandle(file);
  return bytes;
}

// The saved file has the announced size and carries the enclosure's EdDSA signature.
bool signatureHolds(const std::wstring& path, const std::string& signature) {
  const auto bytes = readWhole(path);
  const auto decoded = orvo::trust::base64_decode(signature);
  if (!bytes || !decoded || bytes->size() != artifactSize) {
    return false;
  }
  return orvo::trust::ed25519_verify(publicKey, *bytes, *decoded);
}

void applyTamper(const std::wstring& path) {
  if (config.tamper.empty()) {
    return;
  }
  auto bytes = readWhole(path);
  if (!bytes || bytes->empty()) {
    return;
  }
  if (config.tamper == "append") {
    bytes->push_back(0);
  } else if (config.tamper == "truncate") {
    bytes->pop_back();
  } else if (config.tamper == "flip") {
    bytes->back() ^= 0x01;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD written = 0;
  WriteFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr);
  CloseHandle(file);
  record("tampered " + config.tamper);
}

void fail(const char* why) {
  record(std::string("error_callback ") + why);
  if (errorCallback != nullptr) {
    errorCallback();
  }
}

// Starts the handle probe with inheritance on and the helper's two handle values, and records
// what it could use. The helper's command line is "<path>" <mapping hex> <parent hex> <mode>.
void probeHandles() {
  const std::wstring line = GetCommandLineW();
  const std::size_t close = line.size() > 1 && line[0] == L'"' ? line.find(L'"', 1) : line.npos;
  std::wistringstream rest(close == line.npos ? std::wstring() : line.substr(close + 1));
  std::wstring mapping;
  std::wstring parentProcess;
  if (!(rest >> mapping >> parentProcess)) {
    record("handles no_command_line");
    return;
  }
  const std::wstring program = widen(config.handleProbe);
  std::wstring commandLine = L"\"" + program + L"\" " + mapping + L" " + parentProcess;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!orvo::testing::createProcessRetrying(program.c_str(), commandLine.data(), TRUE,
                                            CREATE_NO_WINDOW, &startup, &started)) {
    record("handles start_failed " + std::to_string(GetLastError()));
    return;
  }
  DWORD code = 0;
  const bool ended = WaitForSingleObject(started.hProcess, kPauseLimitMs) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(started.hProcess, &code);
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  namespace probe = orvo::test_standins;
  if (!ended || (code & ~DWORD{probe::kMappingUsable | probe::kParentUsable}) != probe::kProbeRan) {
    record("handles probe_failed " + std::to_string(code));
    return;
  }
  const auto usable = [](bool yes) { return yes ? "usable" : "unusable"; };
  record(std::string("handles mapping=") + usable((code & probe::kMappingUsable) != 0) +
         " parent=" + usable((code & probe::kParentUsable) != 0));
}

void session() {
  if (!config.handleProbe.empty()) {
    probeHandles();
  }
  if (config.outcome == "silent") {
    record("silent");
    return;
  }
  const int allowed = authorizedCallback != nullptr ? authorizedCallback() : 0;
  record("authorized " + std::to_string(allowed));
  if (allowed != 1) {
    fail("unauthorized");
    return;
  }
  if (config.outcome == "error" || config.outcome == "error2") {
    fail("configured");
    if (config.outcome == "error2") {
      fail("configured");
    }
    return;
  }
  if (config.outcome == "dismiss") {
    record("dismissed");
    dismissedCallback();
    return;
  }
  if (config.outcome == "found") {
    record("found");
    foundCallback();
    dismissedCallback();
    return;
  }
  if (config.outcome == "shutdown") {
    record("can_shutdown " + std::to_string(canShutdownCallback()));
    shutdownCallback();
    dismissedCallback();
    return;
  }
  if (config.outcome == "current") {
    record("not_found");
    notFoundCallback();
    return;
  }
  if (config.outcome.starts_with("status:")) {
    const int status = std::atoi(config.outcome.c_str() + 7);
    record("status " + std::to_string(status));
    statusCallback(status);
    return;
  }

  const auto url = enclosureAttribute("url");
  const auto length = enclosureAttribute("length");
  const auto signature = enclosureAttribute("sparkle:edSignature");
  if (!url || !length || !signature || std::to_string(artifactSize) != *length) {
    fail("appcast");
    return;
  }
  record("status 0");
  statusCallback(fw::kStatusUpdateFound);
  if (headlessMode != fw::kHeadlessInstall) {
    return;
  }
  record("status 1");
  statusCallback(fw::kStatusDownloadBegins);

  std::wstring folder;
  if (config.folder.empty()) {
    // A fresh folder of its own.
    folder = besideModule("download-" + std::to_string(GetCurrentProcessId()));
    if (!CreateDirectoryW(folder.c_str(), nullptr)) {
      fail("folder");
      return;
    }
  } else if (config.folder.size() > 2 && config.folder[1] == ':') {
    folder = widen(config.folder);  // a full path
  } else {
    folder = besideModule(config.folder);
  }
  const std::wstring target = folder + L"\\" + widen(config.fileName);
  if (!download(*url, target)) {
    fail("download");
    return;
  }
  if (!signatureHolds(target, *signature)) {
    fail("signature");
    return;
  }
  applyTamper(target);

  std::wstring handed = target;
  if (config.slashPath) {
    handed[folder.size()] = L'/';
  }
  record("path " + narrow(handed));
  const int verified = downloadedCallback(handed.c_str());
  record("downloaded " + std::to_string(verified));
  if (verified != 1) {
    fail("refused");
    return;
  }
  if (!config.pauseFor.empty()) {
    record("paused");
    if (!awaitSignal(config.pauseFor)) {
      record("pause_ended");
      return;
    }
    record("resumed");
  }
  const int started = runInstallerCallback(handed.c_str());
  record("run_installer " + std::to_string(started));
  if (config.runTwice) {
    const int again = runInstallerCallback(handed.c_str());
    record("run_installer " + std::to_string(again));
  }
}

}  // namespace

extern "C" {

#ifndef ORVO_STANDIN_WITHOUT_BRIDGE_VERSION
__declspec(dllexport) int win_sparkle_orvo_bridge_version() {
  record("bridge_version " + std::to_string(config.bridgeVersion));
  return config.bridgeVersion;
}
#endif

__declspec(dllexport) int win_sparkle_orvo_set_verified_feed(const char* text,
                                                             unsigned long long length,
                                                             unsigned long long size,
                                                             fw::AuthorizedCallback authorized,
                                                             fw::DownloadedCallback downloaded) {
  record("set_verified_feed " + std::to_string(config.feedResult));
  if (config.feedResult != 1 || text == nullptr || authorized == nullptr || downloaded == nullptr) {
    return config.feedResult == 1 ? 0 : config.feedResult;
  }
  appcast.assign(text, static_cast<std::size_t>(length));
  artifactSize = size;
  authorizedCallback = authorized;
  downloadedCallback = downloaded;
  return 1;
}

__declspec(dllexport) int win_sparkle_set_eddsa_public_key(const char* key) {
  record("set_eddsa_public_key " + std::to_string(config.keyResult));
  if (config.keyResult != 1 || key == nullptr) {
    return config.keyResult == 1 ? 0 : config.keyResult;
  }
  const auto decoded = orvo::trust::base64_decode(key);
  if (!decoded || decoded->size() != orvo::trust::kEd25519PublicKeyBytes) {
    return 0;
  }
  publicKey = *decoded;
  return 1;
}

__declspec(dllexport) void win_sparkle_set_app_details(const wchar_t* company, const wchar_t* app,
                                                       const wchar_t* version) {
  record("set_app_details " + narrow(company) + "|" + narrow(app) + "|" + narrow(version));
}

__declspec(dllexport) void win_sparkle_set_app_build_version(const wchar_t* build) {
  record("set_app_build_version " + narrow(build));
}

__declspec(dllexport) void win_sparkle_set_registry_path(const char* path) {
  record(std::string("set_registry_path ") + path);
}

__declspec(dllexport) void win_sparkle_set_automatic_check_for_updates(int enabled) {
  record("set_automatic_check_for_updates " + std::to_string(enabled));
}

__declspec(dllexport) void win_sparkle_set_error_callback(fw::EventCallback callback) {
  errorCallback = callback;
}
__declspec(dllexport) void win_sparkle_set_did_find_update_callback(fw::EventCallback callback) {
  foundCallback = callback;
}
__declspec(dllexport) void win_sparkle_set_did_not_find_update_callback(
    fw::EventCallback callback) {
  notFoundCallback = callback;
}
__declspec(dllexport) void win_sparkle_set_update_dismissed_callback(fw::EventCallback callback) {
  dismissedCallback = callback;
}
__declspec(dllexport) void win_sparkle_set_can_shutdown_callback(fw::CanShutdownCallback callback) {
  canShutdownCallback = callback;
}
__declspec(dllexport) void win_sparkle_set_shutdown_request_callback(fw::EventCallback callback) {
  shutdownCallback = callback;
}
__declspec(dllexport) void win_sparkle_set_user_run_installer_callback(
    fw::RunInstallerCallback callback) {
  userRunInstaller = callback;
}

__declspec(dllexport) int win_sparkle_orvo_set_headless(int mode, fw::HeadlessStatusCallback status,
                                                        fw::RunInstallerCallback run,
                                                        fw::DownloadProgressCallback progress) {
  record("set_headless " + std::to_string(mode) + " " + std::to_string(config.headlessResult));
  if (config.headlessResult != 1) {
    return config.headlessResult;
  }
  if (status == nullptr || run == nullptr || progress == nullptr ||
      (mode != fw::kHeadlessCheck && mode != fw::kHeadlessInstall)) {
    return 0;
  }
  headlessMode = mode;
  statusCallback = status;
  runInstallerCallback = run;
  progressCallback = progress;
  return 1;
}

__declspec(dllexport) void win_sparkle_init() {
  record("init");
  // Both imports in use: the pinned WebView2Loader.dll, and a system library beside it.
  record("webview_ready " + std::to_string(orvo_standin_webview_ready()));
  record("wininet " + std::to_string(orvo::standins::wininetAnswers() ? 1 : 0));
}

__declspec(dllexport) void win_sparkle_check_update_without_ui() {
  record("check_update_without_ui");
  if (!worker.joinable()) {
    worker = std::thread(session);
  }
}

__declspec(dllexport) void win_sparkle_orvo_stop() {
  stopping.store(true);
  if (worker.joinable()) {
    worker.join();
  }
  record("stop");
}

}  // extern "C"

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(instance, path, MAX_PATH);
    std::wstring full(path, length);
    const std::size_t slash = full.rfind(L'\\');
    moduleFolder = slash == std::wstring::npos ? std::wstring() : full.substr(0, slash);
    readConfig();
    record("loaded");
  }
  return TRUE;
}
