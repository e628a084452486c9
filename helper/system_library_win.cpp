// System libraries from the system folder only. Contract and failure word in
// system_library_win.h.
#include <stdexcept>

#include "helper/system_library_win.h"

namespace orvo::system_library {

namespace {

constexpr wchar_t kWinHttpLibrary[] = L"winhttp.dll";
constexpr wchar_t kBCryptLibrary[] = L"bcrypt.dll";
constexpr wchar_t kShellLibrary[] = L"shell32.dll";
constexpr wchar_t kComLibrary[] = L"ole32.dll";

[[noreturn]] void fail() {
  throw std::runtime_error(kFailure);
}

// Sets `target` to the export `name` of `module` as its own function pointer type.
template <class T>
void resolve(HMODULE module, const char* name, T& target) {
  target = exportAs<T>(module, name);
  if (target == nullptr) {
    fail();
  }
}

WinHttp loadWinHttp() {
  // WinHTTP's TLS stack loads BCrypt by name later, on first use, and not every loader restricts
  // that load to the system folder: under Wine, a delay-loaded dependency of WinHTTP looked for
  // bcrypt.dll in the program's folder despite SetDefaultDllDirectories. A library of that name
  // already loaded is used as it is, so BCrypt comes from the system folder first.
  (void)bcrypt();
  const HMODULE module = load(kWinHttpLibrary);
  WinHttp table{};
  resolve(module, "WinHttpOpen", table.open);
  resolve(module, "WinHttpSetTimeouts", table.setTimeouts);
  resolve(module, "WinHttpConnect", table.connect);
  resolve(module, "WinHttpOpenRequest", table.openRequest);
  resolve(module, "WinHttpSetOption", table.setOption);
  resolve(module, "WinHttpSendRequest", table.sendRequest);
  resolve(module, "WinHttpReceiveResponse", table.receiveResponse);
  resolve(module, "WinHttpQueryHeaders", table.queryHeaders);
  resolve(module, "WinHttpQueryDataAvailable", table.queryDataAvailable);
  resolve(module, "WinHttpReadData", table.readData);
  resolve(module, "WinHttpCloseHandle", table.closeHandle);
  return table;
}

BCrypt loadBCrypt() {
  const HMODULE module = load(kBCryptLibrary);
  BCrypt table{};
  resolve(module, "BCryptOpenAlgorithmProvider", table.openAlgorithmProvider);
  resolve(module, "BCryptGetProperty", table.getProperty);
  resolve(module, "BCryptCreateHash", table.createHash);
  resolve(module, "BCryptHashData", table.hashData);
  resolve(module, "BCryptFinishHash", table.finishHash);
  resolve(module, "BCryptDestroyHash", table.destroyHash);
  resolve(module, "BCryptCloseAlgorithmProvider", table.closeAlgorithmProvider);
  return table;
}

KnownFolders loadKnownFolders() {
  KnownFolders table{};
  resolve(load(kShellLibrary), "SHGetKnownFolderPath", table.getPath);
  resolve(load(kComLibrary), "CoTaskMemFree", table.free);
  return table;
}

}  // namespace

HMODULE load(const wchar_t* name) {
  const HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) {
    fail();
  }
  return module;
}

FARPROC function(HMODULE module, const char* name) {
  FARPROC address = nullptr;
  resolve(module, name, address);
  return address;
}

// A static initialized by a call that throws stays uninitialized, and the next call tries again.
const WinHttp& winHttp() {
  static const WinHttp table = loadWinHttp();
  return table;
}

const BCrypt& bcrypt() {
  static const BCrypt table = loadBCrypt();
  return table;
}

const KnownFolders& knownFolders() {
  static const KnownFolders table = loadKnownFolders();
  return table;
}

}  // namespace orvo::system_library
