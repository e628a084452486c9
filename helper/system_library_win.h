// System libraries that are not known DLLs (WinHTTP, BCrypt), loaded from the system folder only,
// and known DLLs needed on some paths only (Shell32 and OLE32 for the known folders), loaded there
// when first needed so that a run that does not need them never loads them.
//
// Windows looks for a library that is not a known DLL in the program's own folder first, and for
// a program's import table it does so before the entry point runs: a file planted beside the
// helper under such a name would run inside it before any check. The helper therefore imports
// only known DLLs, and reaches every other system library through this module, which loads it
// with LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32): never from the program's
// folder, the current directory or PATH.
//
// Each library is loaded, and the functions listed below resolved, when its table is first asked
// for: in the helper after the handshake and after wmain has restricted the default search to the
// system folder. A loaded library stays loaded until the process ends, so the tables stay valid.
// The tables may be asked for from several threads at once; the first call loads, the others wait
// for it.
//
// Failures are std::runtime_error carrying the reason word "system_library": the library cannot be
// loaded from the system folder, or lacks one of the functions. Nothing is kept of a failed
// attempt; the next call tries again.
#pragma once

#include <windows.h>
#include <bcrypt.h>
#include <objbase.h>
#include <shlobj.h>
#include <winhttp.h>

#include "trust/src/export_win.h"

namespace orvo::system_library {

// The reason word of every failure here.
inline constexpr char kFailure[] = "system_library";

// The WinHTTP functions the catalog download calls.
struct WinHttp {
  decltype(&::WinHttpOpen) open;
  decltype(&::WinHttpSetTimeouts) setTimeouts;
  decltype(&::WinHttpConnect) connect;
  decltype(&::WinHttpOpenRequest) openRequest;
  decltype(&::WinHttpSetOption) setOption;
  decltype(&::WinHttpSendRequest) sendRequest;
  decltype(&::WinHttpReceiveResponse) receiveResponse;
  decltype(&::WinHttpQueryHeaders) queryHeaders;
  decltype(&::WinHttpQueryDataAvailable) queryDataAvailable;
  decltype(&::WinHttpReadData) readData;
  decltype(&::WinHttpCloseHandle) closeHandle;
};

// The BCrypt functions of a SHA-256 digest.
struct BCrypt {
  decltype(&::BCryptOpenAlgorithmProvider) openAlgorithmProvider;
  decltype(&::BCryptGetProperty) getProperty;
  decltype(&::BCryptCreateHash) createHash;
  decltype(&::BCryptHashData) hashData;
  decltype(&::BCryptFinishHash) finishHash;
  decltype(&::BCryptDestroyHash) destroyHash;
  decltype(&::BCryptCloseAlgorithmProvider) closeAlgorithmProvider;
};

// The known-folder lookup and the allocator that frees the path it hands out.
struct KnownFolders {
  decltype(&::SHGetKnownFolderPath) getPath;  // shell32.dll
  decltype(&::CoTaskMemFree) free;            // ole32.dll
};

// winhttp.dll from the system folder, every member set; bcrypt.dll is loaded from there before it,
// so that WinHTTP's own later loads of BCrypt find it already loaded. Throws "system_library".
[[nodiscard]] const WinHttp& winHttp();

// bcrypt.dll from the system folder, every member set. Throws "system_library".
[[nodiscard]] const BCrypt& bcrypt();

// shell32.dll and ole32.dll from the system folder, every member set. Under Windows and Wine,
// Shell32 brings SHCore, SHLWAPI and COM's libraries with it: a program that imported it would
// load them all before its entry point. Throws "system_library".
[[nodiscard]] const KnownFolders& knownFolders();

// The library `name` (a file name, no path) from the system folder, loaded until the process
// ends. Throws "system_library" when it is not there or cannot be loaded; a file of that name
// anywhere else is never considered.
[[nodiscard]] HMODULE load(const wchar_t* name);

// The export `name` of `module`. Throws "system_library" when it is missing.
[[nodiscard]] FARPROC function(HMODULE module, const char* name);

// The export `name` of `module` as the function pointer type T, or null when `module` has no such
// export (the tree's one lookup, trust/src/export_win.h): every caller decides what a missing
// export means (this module, the framework's loading, the mitigation policies).
template <class T>
[[nodiscard]] T exportAs(HMODULE module, const char* name) noexcept {
  return orvo::trust::export_as<T>(module, name);
}

}  // namespace orvo::system_library
