// The delay-loaded system libraries (cmake/DelayLoad.cmake), linked into this program exactly as
// into the helper: a listed function's library is not loaded before the function's first call,
// the call reaches the real function, and the library is loaded from then on. This is what a
// statically linked library's call would meet if it ever made one.
#include <winsock2.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <windows.h>

namespace {

struct DelayLoadCase {
  const char* name;
  const wchar_t* library;
  std::function<bool()> call;  // true when the real function answered as it does
};

TEST(DelayLoad, AListedFunctionLoadsItsLibraryOnItsFirstCall) {
  const DelayLoadCase cases[] = {
      {.name = "ws2_32, a pure function",
       .library = L"ws2_32.dll",
       .call = [] { return htons(0x1234) == 0x3412; }},
      {.name = "user32, a function of the window station",
       .library = L"user32.dll",
       .call = [] { return GetProcessWindowStation() != nullptr; }},
  };
  for (const DelayLoadCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GetModuleHandleW(row.library), nullptr) << "loaded before the first call";
    EXPECT_TRUE(row.call());
    EXPECT_NE(GetModuleHandleW(row.library), nullptr) << "not loaded by the call";
  }
}

}  // namespace
