// The two-process tests' child program (see child_protocol.h). Not the helper: it shares only the
// block's rules with it.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "child_protocol.h"
#include "orvo/block.h"

#include <windows.h>

namespace {

namespace child = orvo::test_child;

// A handle value in hexadecimal: the whole argument consumed, not zero.
std::uintptr_t parseHandle(const wchar_t* text) {
  wchar_t* end = nullptr;
  // wcstoull reports overflow only through errno and never clears it, so an old ERANGE would
  // refuse a good handle.
  errno = 0;
  const unsigned long long value = std::wcstoull(text, &end, 16);
  // Zero is the refusal value here, so callers test for it alone. "1a4" gives 420, while "1a4x"
  // stops at the x and gives 0, as does an empty argument.
  if (errno != 0 || end == text || *end != L'\0') {
    return 0;
  }
  return static_cast<std::uintptr_t>(value);
}

int checkParent(orvo::Shared* shared, HANDLE parent) {
  if (orvo::readReady(shared) != 1 || orvo::readClosed(shared) != 0 ||
      GetProcessId(parent) != shared->parentId) {
    return child::kExitParent;
  }
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(parent, &created, &exited, &kernel, &user)) {
    return child::kExitParent;
  }
  // The two 32-bit halves of the FILETIME become one number: high 1 and low 2 give 4294967298.
  const std::uint64_t creation =
      (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  // An id can be reused once its process is gone, so the creation time must match too. The zero
  // timeout only polls: WAIT_TIMEOUT means the parent still runs, and an ended parent or a failed
  // wait is refused.
  if (creation != shared->parentCreated || WaitForSingleObject(parent, 0) != WAIT_TIMEOUT) {
    return child::kExitParent;
  }
  return child::kExitDone;
}

void stream(orvo::Shared* shared) {
  std::uint64_t received = 0;
  for (int i = 0; i < child::kStreamEvents; ++i) {
    orvo::emit(shared, orvo::kStateDownloading, orvo::kDetailVerified,
               child::streamVersion(i).c_str(), child::streamBuild(i).c_str());
    for (int r = 0; r < child::kReportsPerEvent; ++r) {
      // The value before the increment is sent: the first record is followed by 0 to 1999, the
      // second by 2000 to 3999, and the last report of the loop is 79999. Only the report after
      // the loop reaches 80000.
      orvo::publishProgress(shared, received++, child::kStreamTotal, orvo::kProgressKindDownload);
    }
  }
  orvo::publishProgress(shared, child::kStreamTotal, child::kStreamTotal,
                        orvo::kProgressKindDownload);
  // This has to follow the final report, because it switches publication off.
  orvo::emit(shared, orvo::kStateReady, orvo::kDetailVerified, "1.0.0", "1");
}

void untilClosed(orvo::Shared* shared, HANDLE parent) {
  std::uint64_t received = 0;
  for (int i = 0; orvo::readClosed(shared) == 0; ++i) {
    // Rounds 0, 256, 512 and so on check the parent and write a record; the 255 rounds between
    // them only report progress.
    if (i % 256 == 0) {
      if (WaitForSingleObject(parent, 0) != WAIT_TIMEOUT) {
        return;  // the parent is gone: nobody will ever close
      }
      orvo::emit(shared, orvo::kStateDownloading, orvo::kDetailVerified,
                 child::streamVersion(i).c_str(), child::streamBuild(i).c_str());
    }
    orvo::publishProgress(shared, received++, 0, orvo::kProgressKindDownload);
  }
}

void probe() {
  wchar_t value[64];
  const DWORD length = GetEnvironmentVariableW(child::kProbeVariable, value, 64);
  // The call returns 0 for an unset or empty variable, and the size it needs when the buffer is
  // too small. A length of 64 or more therefore means that the buffer holds no usable value.
  if (length == 0 || length >= 64) {
    return;
  }
  const std::uintptr_t handle = parseHandle(value);
  if (handle != 0) {
    SetEvent(reinterpret_cast<HANDLE>(handle));  // fails unless the handle was inherited
  }
}

// What kLockVariable asks for: nothing (empty), or one of its words.
std::wstring lockRequest() {
  wchar_t value[16];
  const DWORD length = GetEnvironmentVariableW(child::kLockVariable, value, 16);
  return length == 0 || length >= 16 ? std::wstring() : std::wstring(value, length);
}

// Writes the first records, then takes the lock for good and starts the next record (see
// child_protocol.h); returns when the child should end.
void holdLock(orvo::Shared* shared, HANDLE parent, const std::wstring& request) {
  for (int i = 0; i < child::kLockedRecords; ++i) {
    orvo::emit(shared, orvo::kStateDownloading, orvo::kDetailVerified,
               child::streamVersion(i).c_str(), child::streamBuild(i).c_str());
  }
  // A failed attempt is simply repeated. Nothing after this loop releases the lock, which is the
  // state the parent is meant to meet.
  while (!orvo::acquireLock(shared)) {
  }
  orvo::Event next;
  std::memset(&next, 0, sizeof next);
  std::strcpy(next.state, orvo::kStateDownloading);
  std::strcpy(next.version, child::streamVersion(child::kLockedRecords).c_str());
  // The count stays as it is, so after three stored records this writes into slot 3, outside the
  // counted ones. Bytes of the slot beyond kPartialBytes keep their former content.
  std::memcpy(&shared->events[shared->count], &next, child::kPartialBytes);
  if (request == child::kLockAndStay) {
    // The wait of one millisecond is also the pause between two looks at `closed`, and it ends at
    // once when the parent does.
    while (orvo::readClosed(shared) == 0 && WaitForSingleObject(parent, 1) == WAIT_TIMEOUT) {
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Without this, a crash could put up a dialog and keep the child alive while the parent waits
  // for it to end.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  if (argc != 4) {
    return child::kExitUsage;
  }
  const std::uintptr_t mapping = parseHandle(argv[1]);
  const std::uintptr_t parentValue = parseHandle(argv[2]);
  const std::wstring mode = argv[3];
  if (mapping == 0 || parentValue == 0 || (mode != L"0" && mode != L"1" && mode != L"2")) {
    return child::kExitUsage;
  }
  const HANDLE parent = reinterpret_cast<HANDLE>(parentValue);
  // Mapping the full kSharedSize fails if the section is smaller, so the field reads below stay
  // inside the view.
  void* view = MapViewOfFile(reinterpret_cast<HANDLE>(mapping), FILE_MAP_ALL_ACCESS, 0, 0,
                             orvo::kSharedSize);
  if (view == nullptr) {
    return child::kExitMapping;
  }
  auto* shared = static_cast<orvo::Shared*>(view);
  if (shared->magic != orvo::kSharedMagic || shared->size != orvo::kSharedSize) {
    return child::kExitHeader;
  }
  // strcmp needs a NUL inside the token field, or it would read on into the fields behind it;
  // memchr has to come first.
  if (std::memchr(shared->token, '\0', orvo::kTokenBytes) == nullptr ||
      std::strcmp(shared->token, std::string(child::kToken).c_str()) != 0) {
    return child::kExitToken;
  }
  if (const int refusal = checkParent(shared, parent); refusal != child::kExitDone) {
    return refusal;
  }

  // A lock request replaces the mode, but only after the block and the parent have passed the same
  // checks. Its return skips markExited, which leaves `exited` unset.
  if (const std::wstring request = lockRequest(); !request.empty()) {
    if (request != child::kLockAndExit && request != child::kLockAndStay) {
      return child::kExitUsage;
    }
    holdLock(shared, parent, request);
    return child::kExitLockHeld;
  }
  if (mode == L"0") {
    stream(shared);
  } else if (mode == L"1") {
    untilClosed(shared, parent);
  } else {
    probe();
  }
  // Set after the last write to the block. The refusals above return before this line, so they
  // show only in the exit code.
  orvo::markExited(shared);
  return child::kExitDone;
}
