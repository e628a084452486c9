// Strict UTF-8/UTF-16 conversion on the Windows API (contract in orvo_files.h). Its own unit, so
// that a program that needs only the conversion imports nothing beyond kernel32.
#include <climits>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "helper/orvo_files.h"

namespace orvo {
namespace {

[[noreturn]] void fail(const char* word) {
  throw std::runtime_error(word);
}

}  // namespace

std::string toUtf8(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) {
    fail("encoding");
  }
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, nullptr,
                                       0, nullptr, nullptr);
  if (size == 0) {
    fail("encoding");
  }
  std::string utf8(static_cast<std::size_t>(size), '\0');
  if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), length, utf8.data(), size,
                          nullptr, nullptr) != size) {
    fail("encoding");
  }
  return utf8;
}

std::wstring toWide(std::string_view text) {
  if (text.empty() || text.size() > INT_MAX) {
    fail("encoding");
  }
  const int length = static_cast<int>(text.size());
  const int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (count == 0) {
    fail("encoding");
  }
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, wide.data(), count) !=
      count) {
    fail("encoding");
  }
  return wide;
}

}  // namespace orvo
