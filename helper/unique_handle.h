// UniqueHandle: the holder of one Windows handle. Empty is INVALID_HANDLE_VALUE; a held value is
// valid when it is neither null nor INVALID_HANDLE_VALUE. Destroying the holder closes a valid
// handle and leaves any other value alone; assigning stores the value unchanged, valid or not
// (the previous valid handle is closed first, so nothing leaks). Moving hands the handle over and
// leaves the source empty; it never throws.
#pragma once

#include <utility>

#include <windows.h>

namespace orvo::helper {

class UniqueHandle {
 public:
  UniqueHandle() noexcept = default;
  explicit UniqueHandle(HANDLE handle) noexcept : handle_(handle) {}
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      closeIfValid();
      handle_ = other.release();
    }
    return *this;
  }
  ~UniqueHandle() { closeIfValid(); }

  UniqueHandle& operator=(HANDLE handle) noexcept {
    if (handle != handle_) {
      closeIfValid();
      handle_ = handle;
    }
    return *this;
  }

  HANDLE get() const noexcept { return handle_; }
  bool valid() const noexcept { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

  // Gives up ownership without closing; the holder is empty afterwards.
  HANDLE release() noexcept { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

 private:
  void closeIfValid() noexcept {
    if (valid()) {
      CloseHandle(handle_);
    }
  }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace orvo::helper
