// The detector's control: a program that imports WinHTTP the ordinary way, through its import
// table, as the helper must not. Run beside a planted winhttp.dll with Wine searching like Windows
// for that name, its planted library is loaded before wmain; the planted-library tests expect
// exactly that mark from it. It never calls WinHTTP (a planted library exports nothing), and ends
// with exit code 0. Test-only; never shipped.
#include <windows.h>
#include <winhttp.h>

namespace {

// Keeps the import in the table: the address is taken at run time, so the linker cannot drop it.
BOOL(WINAPI* volatile closeHandle)(HINTERNET) = &WinHttpCloseHandle;

}  // namespace

int wmain() {
  return closeHandle != nullptr ? 0 : 1;
}
