// Test stand-in for WebView2Loader.dll: the helper pins and loads it but never calls anything in
// it, so it exports nothing. Never shipped.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
