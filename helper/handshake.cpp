/*
 * Parses handle text, restricts handles to this process and admits a mapped block in a fixed
 * order: mapping, header, token, then the parent's liveness, where the first failure ends the
 * handshake.
 */
#include "helper/handshake.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "helper/live.h"
#include "helper/seams.h"

namespace orvo::helper {
namespace {

// The block's token: a NUL within its 65 bytes, and the text before it equal to this build's.
bool tokenMatches(const orvo::ControlBlock& block) {
  // The search is bounded by the array, so a token that fills it without a NUL is refused instead
  // of being read past its end.
  const void* nul = std::memchr(block.token, '\0', sizeof block.token);
  if (nul == nullptr) {
    return false;
  }
  const std::string_view token(
      block.token, static_cast<std::size_t>(static_cast<const char*>(nul) - block.token));
  return token == seams::handshakeToken();
}

}  // namespace

std::optional<HANDLE> parseHandle(const wchar_t* text) noexcept {
  wchar_t* end = nullptr;
  // Cleared first because wcstoull leaves errno alone on success; a stale ERANGE would otherwise
  // refuse good text.
  errno = 0;
  const unsigned long long value = std::wcstoull(text, &end, 16);
  if (value == 0 || end == text || *end != L'\0' || errno == ERANGE) {
    return std::nullopt;
  }
  return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

bool keepToThisProcess(HANDLE handle) noexcept {
  return SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0) != 0;
}

bool attach(Context& context, HANDLE mapping) noexcept {
  void* view = MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(orvo::ControlBlock));
  if (view == nullptr) {
    return false;
  }
  context.block = static_cast<orvo::ControlBlock*>(view);
  if (context.block->magic != orvo::kBlockMagic || context.block->size != orvo::kBlockSize) {
    return false;
  }
  if (!tokenMatches(*context.block)) {
    return false;
  }
  return live(context);
}

}  // namespace orvo::helper
