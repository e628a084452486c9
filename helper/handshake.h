// The command line and the handshake with the parent. The helper runs only when started as
//   orvo_updater_helper.exe <mapping handle> <parent process handle> <mode>
// with both handles in hexadecimal (as wcstoull reads base 16: optional leading white space, sign
// and 0x prefix), valid inside the helper (inherited or duplicated in), and the mode "0", "1" or
// "2"; both handles must accept being made non-inheritable (so that no process the helper or the
// framework starts receives them); the block must carry the magic, the size and this build's
// handshake token, and `live` must hold. Every refusal writes nothing.
//
// Part of the helper's single translation unit: internal linkage. Needs helper_state.h, live.h.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string_view>

#include "helper/helper_state.h"
#include "helper/live.h"
#include "orvo_deployment.h"

namespace {

// A handle argument: the whole text must be consumed and the value must be non-zero. A value that
// does not fit 64 bits is refused too (wcstoull would clamp it to the pseudo-handle value -1).
std::optional<HANDLE> parseHandle(const wchar_t* text) {
  wchar_t* end = nullptr;
  errno = 0;
  const unsigned long long value = std::wcstoull(text, &end, 16);
  if (value == 0 || end == text || *end != L'\0' || errno == ERANGE) {
    return std::nullopt;
  }
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// Makes `handle` non-inheritable; false when that fails (a value that names no handle too).
bool keepToThisProcess(HANDLE handle) {
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0) != 0;
}

bool validMode(std::wstring_view mode) {
  return mode == L"0" || mode == L"1" || mode == L"2";
}

// The block's token: a NUL within its 65 bytes, and the text before it equal to this build's.
bool tokenMatches(const orvo::Shared& block) {
  const void* nul = std::memchr(block.token, '\0', sizeof block.token);
  if (nul == nullptr) {
    return false;
  }
  const std::string_view token(
      block.token, static_cast<std::size_t>(static_cast<const char*>(nul) - block.token));
  return token == std::string_view(orvo::deployment::kHandshakeToken);
}

// Maps the block and runs every handshake test; true when the helper may go on.
bool attach(HANDLE mapping) {
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(orvo::Shared));
  if (view == nullptr) {
    return false;
  }
  shared = static_cast<orvo::Shared*>(view);
  if (shared->magic != orvo::kSharedMagic || shared->size != orvo::kSharedSize) {
    return false;
  }
  if (!tokenMatches(*shared)) {
    return false;
  }
  return live();
}

}  // namespace
