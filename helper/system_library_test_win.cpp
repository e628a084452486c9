// The system library module: each table comes from the copy in the system folder, and a library
// found anywhere else, a missing library or a missing function is refused with "system_library".
#include <cwctype>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "helper/system_library_win.h"

namespace {

namespace system_library = orvo::system_library;

// A recording library copied beside this program by the build, under a name no system folder
// holds; loading it would create "<its path>.loaded".
constexpr wchar_t kBesideOnly[] = L"orvo_beside_only.dll";
constexpr wchar_t kBesideOnlyMark[] = L"orvo_beside_only.dll.loaded";

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) {
    c = static_cast<wchar_t>(std::towlower(c));
  }
  return text;
}

std::wstring moduleFile(HMODULE module) {
  wchar_t name[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
  return std::wstring(name, length < MAX_PATH ? length : 0);
}

// The folder of the module that holds the code at `address`, lower case.
std::wstring folderOfCode(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module)) {
    return L"";
  }
  return lower(std::filesystem::path(moduleFile(module)).parent_path().wstring());
}

std::wstring systemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  return lower(std::wstring(folder, length < MAX_PATH ? length : 0));
}

std::wstring besideThisProgram(const wchar_t* name) {
  return (std::filesystem::path(moduleFile(nullptr)).parent_path() / name).wstring();
}

TEST(SystemLibrary, TablesComeFromTheSystemFolder) {
  const std::wstring system = systemFolder();
  ASSERT_FALSE(system.empty());
  struct Table {
    const char* name;
    const void* first;
    const void* last;
  };
  const system_library::WinHttp& http = system_library::winHttp();
  const system_library::BCrypt& bcrypt = system_library::bcrypt();
  const system_library::KnownFolders& folders = system_library::knownFolders();
  const Table tables[] = {
      {"winhttp", reinterpret_cast<const void*>(http.open),
       reinterpret_cast<const void*>(http.closeHandle)},
      {"bcrypt", reinterpret_cast<const void*>(bcrypt.openAlgorithmProvider),
       reinterpret_cast<const void*>(bcrypt.closeAlgorithmProvider)},
      {"known folders", reinterpret_cast<const void*>(folders.getPath),
       reinterpret_cast<const void*>(folders.free)},
  };
  for (const Table& table : tables) {
    SCOPED_TRACE(table.name);
    EXPECT_EQ(folderOfCode(table.first), system);
    EXPECT_EQ(folderOfCode(table.last), system);
  }
  // A second call hands out the same table.
  EXPECT_EQ(&system_library::winHttp(), &http);
  EXPECT_EQ(&system_library::bcrypt(), &bcrypt);
  EXPECT_EQ(&system_library::knownFolders(), &folders);
}

TEST(SystemLibrary, RefusesWhatTheSystemFolderDoesNotHold) {
  ASSERT_TRUE(std::filesystem::exists(besideThisProgram(kBesideOnly)))
      << "the build copies the recording library beside this program";
  std::filesystem::remove(besideThisProgram(kBesideOnlyMark));  // a mark left by an earlier run
  struct Refusal {
    const char* name;
    std::function<void()> call;
  };
  const Refusal refusals[] = {
      {"a library beside the program only", [] { (void)system_library::load(kBesideOnly); }},
      {"a library nowhere", [] { (void)system_library::load(L"orvo_nowhere.dll"); }},
      {"a missing function",
       [] {
         (void)system_library::function(system_library::load(L"kernel32.dll"),
                                        "OrvoNoSuchFunction");
       }},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.name);
    try {
      refusal.call();
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), system_library::kFailure);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(besideThisProgram(kBesideOnlyMark)))
      << "the library beside the program was loaded";
}

}  // namespace
