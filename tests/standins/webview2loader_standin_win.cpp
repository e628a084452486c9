// Test stand-in for WebView2Loader.dll. The helper pins and loads it but never calls anything in
// it; the framework stand-in imports its one export, as the framework imports the real library,
// so that a test can see the framework find the pinned copy already loaded. The export calls into
// dbghelp.dll, a system library that is not a known DLL, so that a test can see where the loader
// looks for this library's own imports. Never shipped.
#include <windows.h>
#include <dbghelp.h>

extern "C" __declspec(dllexport) int orvo_standin_webview_ready() {
  const API_VERSION* version = ImagehlpApiVersion();
  return version != nullptr && version->MajorVersion > 0 ? 1 : 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
