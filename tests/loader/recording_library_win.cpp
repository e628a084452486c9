// A library planted beside a program under the name of a system library, to see whether the
// program's loader ever takes it. Loading it leaves a mark and nothing else: DllMain creates
// "<its own path>.loaded" holding the path of the program that loaded it. It exports nothing, so
// a program that resolved its imports from it would fail on the first call; the tests never get
// that far without having seen the mark. Test-only; never shipped.
#include <string>

#include <windows.h>

namespace {

constexpr DWORD kPathCapacity = 32768;
constexpr wchar_t kMarkSuffix[] = L".loaded";

std::wstring moduleName(HMODULE module) {
  std::wstring name(kPathCapacity, L'\0');
  const DWORD length = GetModuleFileNameW(module, name.data(), kPathCapacity);
  name.resize(length < kPathCapacity ? length : 0);
  return name;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) {
    return TRUE;
  }
  const std::wstring self = moduleName(instance);
  const std::wstring program = moduleName(nullptr);
  const HANDLE mark = CreateFileW((self + kMarkSuffix).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(mark, program.data(), static_cast<DWORD>(program.size() * sizeof(wchar_t)), &written,
              nullptr);
    CloseHandle(mark);
  }
  return TRUE;
}
