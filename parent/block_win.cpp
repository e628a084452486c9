// The parent's side of the shared control block: creation with the handshake header, snapshots
// under the lock, the atomic flags and closing.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "parent/orvo_parent.h"

#include <windows.h>

namespace orvo::parent {
namespace {

bool validToken(std::string_view token) {
  return token.size() == kTokenChars && std::all_of(token.begin(), token.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// The last serial given to a block of this process. 64 bits never wrap in a process's life.
std::atomic<std::uint64_t> lastSerial{0};

// Closes the mapping and its view unless released: cleanup for a constructor that throws.
struct PartialBlock {
  HANDLE mapping = nullptr;
  void* view = nullptr;
  ~PartialBlock() {
    if (view != nullptr) {
      UnmapViewOfFile(view);
    }
    if (mapping != nullptr) {
      CloseHandle(mapping);
    }
  }
};

}  // namespace

std::span<const Event> Snapshot::stored() const noexcept {
  const std::int32_t n =
      std::clamp<std::int32_t>(acceptedCount, 0, static_cast<std::int32_t>(kMaxEvents));
  return {accepted, static_cast<std::size_t>(n)};
}

Block::Block(std::string_view token) {
  if (!validToken(token)) {
    throw std::invalid_argument("the handshake token must be 64 lower-case hexadecimal characters");
  }
  PartialBlock partial;
  // Unnamed and backed by the paging file: only handles given out by this process reach it. The
  // pages start zeroed.
  partial.mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, nullptr);
  if (partial.mapping == nullptr) {
    throw WindowsError("CreateFileMappingW", GetLastError());
  }
  partial.view = MapViewOfFile(partial.mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, kBlockSize);
  if (partial.view == nullptr) {
    throw WindowsError("MapViewOfFile", GetLastError());
  }
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    throw WindowsError("GetProcessTimes", GetLastError());
  }

  auto* shared = static_cast<ControlBlock*>(partial.view);
  shared->magic = kBlockMagic;
  shared->size = kBlockSize;
  shared->parentId = GetCurrentProcessId();
  shared->parentCreated =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  std::memcpy(shared->token, token.data(), kTokenChars);
  shared->token[kTokenChars] = '\0';
  markReady(shared);

  mapping_ = partial.mapping;
  shared_ = shared;
  serial_ = lastSerial.fetch_add(1, std::memory_order_relaxed) + 1;
  partial.mapping = nullptr;
  partial.view = nullptr;
}

Block::~Block() {
  close();
  UnmapViewOfFile(shared_);
  CloseHandle(mapping_);
}

std::optional<Snapshot> Block::read() const noexcept {
  if (!acquireLock(shared_)) {
    return std::nullopt;
  }
  Snapshot snapshot;
  snapshot.count = shared_->count;
  std::memcpy(snapshot.events, shared_->events, sizeof snapshot.events);
  std::memcpy(&snapshot.progress, &shared_->progress, sizeof snapshot.progress);
  releaseLock(shared_);

  const std::int32_t slots =
      std::clamp<std::int32_t>(snapshot.count, 0, static_cast<std::int32_t>(kMaxEvents));
  for (std::int32_t i = 0; i < slots; ++i) {
    if (eventValid(snapshot.events[i])) {
      snapshot.accepted[snapshot.acceptedCount++] = snapshot.events[i];
    }
  }
  return snapshot;
}

bool Block::takeOverLock(const HelperProcess& helper) {
  if (helper.blockSerial_ != serial_) {
    throw std::invalid_argument("the helper was not started on this block");
  }
  switch (WaitForSingleObject(helper.process_, 0)) {
    case WAIT_OBJECT_0:
      // The process has ended, and with it every thread that could have held the lock.
      releaseLock(shared_);
      return true;
    case WAIT_TIMEOUT:
      return false;
    default:
      throw WindowsError("WaitForSingleObject", GetLastError());
  }
}

bool Block::exited() const noexcept {
  return readExited(shared_) != 0;
}

std::int32_t Block::handoff() const noexcept {
  return readHandoff(shared_);
}

bool Block::close() noexcept {
  markClosed(shared_);
  // Anyone who read `closed` as 0 and then took the lock has finished once we hold it; every later
  // holder reads `closed` under the lock and writes nothing.
  if (!acquireLock(shared_)) {
    return false;
  }
  releaseLock(shared_);
  return true;
}

}  // namespace orvo::parent
