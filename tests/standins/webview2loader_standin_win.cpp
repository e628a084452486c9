// Test stand-in for WebView2Loader.dll: the helper pins and loads it but never calls anything in
// it, so it exports nothing. Never shipped.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
  return TRUE;
}
