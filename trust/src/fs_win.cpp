// The file-system interface on Win32. Paths are converted from UTF-8 to UTF-16 and passed to the
// calls exactly as formed (no long-path prefix is added). No handle is inheritable (no security
// attributes are passed).

#include <algorithm>
#include <utility>

#include "fault_hook.h"
#include "fs.h"
#include "fs_win.h"

#include <windows.h>

namespace orvo::trust::fs {

// The first MultiByteToWideChar call only measures, the second fills a string of that size. Empty
// text gives an engaged but empty result, so a caller that needs a name must test empty() as well
// as the optional.
std::optional<std::wstring> widen(std::string_view utf8) {
  // MultiByteToWideChar fails on a length of 0, which would make empty text look like invalid
  // UTF-8.
  if (utf8.empty()) {
    return std::wstring();
  }
  // The call takes an int length, so a larger size would turn negative in the cast below. A NUL
  // would cut the path short once it is passed on as c_str().
  if (utf8.find('\0') != std::string_view::npos || utf8.size() > 0x7fffffff) {
    return std::nullopt;
  }
  const int length = static_cast<int>(utf8.size());
  // With an explicit length the count includes no terminator: the two bytes C3 A9 give 1. The
  // wstring supplies its own terminator.
  const int count =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (count <= 0) {
    return std::nullopt;
  }
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), count) !=
      count) {
    return std::nullopt;
  }
  return wide;
}

namespace {

// Sharing everything, deletion included, leaves other opens and renames possible while a handle is
// held, so exclusion comes from try_lock_exclusive, not from the open.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Set in reparse tags that stand for another name, such as symbolic links and mount points.
constexpr DWORD kNameSurrogateBit = 0x20000000;

Attributes from_flags(DWORD flags) {
  return {(flags & FILE_ATTRIBUTE_DIRECTORY) != 0, (flags & FILE_ATTRIBUTE_REPARSE_POINT) != 0};
}

HANDLE handle(const File& file) {
  return reinterpret_cast<HANDLE>(file.native());
}

File adopt(HANDLE h) {
  return File(reinterpret_cast<File::Native>(h));
}

// Opens `path` with the given access, disposition and flags; nullopt on failure (GetLastError is
// left as the call set it).
std::optional<File> open_file(std::string_view path, DWORD access, DWORD disposition, DWORD flags) {
  const auto wide = widen(path);
  // widen accepts empty text, so it is refused here. Setting the error matters to create_new,
  // which reads GetLastError and could otherwise take a stale "exists" code for its own.
  if (!wide || wide->empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return std::nullopt;
  }
  HANDLE h = CreateFileW(wide->c_str(), access, kShareAll, nullptr, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  return adopt(h);
}

}  // namespace

std::optional<Attributes> own_attributes(std::string_view path) {
  // GetFileAttributesW reports a link or junction at the end of the path as itself, but only when
  // the name does not end in a separator ("link\" designates what the link leads to).
  const auto wide = widen(without_trailing_separators(path));
  if (!wide) {
    return std::nullopt;
  }
  const DWORD flags = GetFileAttributesW(wide->c_str());
  if (flags == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  return from_flags(flags);
}

// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory. A link whose target is
// missing gives nullopt, because the open fails.
std::optional<Attributes> followed_attributes(std::string_view path) {
  // Opening without FILE_FLAG_OPEN_REPARSE_POINT resolves every link; no access reads metadata.
  const auto file = open_file(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) {
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle(*file), &info)) {
    return std::nullopt;
  }
  return from_flags(info.dwFileAttributes);
}

// Resetting native_ makes a second call do nothing, so the handle is not closed twice.
void File::close() noexcept {
  if (valid()) {
    CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = kInvalid;
  }
}

bool create_directory(std::string_view path) {
  const auto wide = widen(path);
  return wide && !wide->empty() && CreateDirectoryW(wide->c_str(), nullptr) != 0;
}

// OPEN_ALWAYS creates a missing file and leaves the content of an existing one alone. A link under
// this name is opened itself, not followed, so handle_attributes can then report it.
std::optional<File> open_lock_file(std::string_view path) {
  return open_file(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<HandleAttributes> handle_attributes(const File& file) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!file.valid() ||
      !GetFileInformationByHandleEx(handle(file), FileAttributeTagInfo, &info, sizeof info)) {
    return std::nullopt;
  }
  // The tag has a meaning only when the reparse attribute is set, so the last value tests both. A
  // reparse point whose tag lacks the surrogate bit gives true, then false.
  const bool reparse = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return HandleAttributes{(info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, reparse,
                          reparse && (info.ReparseTag & kNameSurrogateBit) != 0};
}

bool try_lock_exclusive(const File& file) {
  if (!file.valid()) {
    return false;
  }
  // The range runs from offset 0 for the largest length and may reach past the end, so an empty
  // file can be locked too. The lock belongs to this handle: a second open conflicts even within
  // the same process.
  OVERLAPPED whole{};  // offset 0
  return LockFileEx(handle(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                    0xFFFFFFFF, 0xFFFFFFFF, &whole) != 0;
}

std::optional<File> open_read(std::string_view path) {
  return open_file(path, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
}

std::optional<std::uint64_t> handle_size(const File& file) {
  LARGE_INTEGER size{};
  if (!file.valid() || !GetFileSizeEx(handle(file), &size) || size.QuadPart < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(size.QuadPart);
}

std::optional<std::uint64_t> followed_size(std::string_view path) {
  const auto file =
      open_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (!file) {
    return std::nullopt;
  }
  return handle_size(*file);
}

// Reading starts at the handle's current position. A result of exactly `limit` bytes does not tell
// whether more follow.
std::optional<std::vector<std::uint8_t>> read_up_to(const File& file, std::size_t limit) {
  if (!file.valid()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(limit);
  std::size_t total = 0;
  while (total < limit) {
    // ReadFile counts in a 32-bit DWORD, so a request is capped at 1 GiB; a limit of 3 GiB takes
    // at least three reads.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(limit - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle(file), bytes.data() + total, chunk, &got, nullptr)) {
      return std::nullopt;
    }
    // Success with zero bytes is the end of the file.
    if (got == 0) {
      break;
    }
    total += got;
  }
  bytes.resize(total);
  return bytes;
}

Created create_new(std::string_view path) {
  if (inject_failure(Operation::create, path)) {
    return {};
  }
  auto file = open_file(path, GENERIC_WRITE, CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT);
  if (!file) {
    // Read before any other call can overwrite it.
    const DWORD error = GetLastError();
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return {taken ? CreateOutcome::exists : CreateOutcome::failed, File()};
  }
  return {CreateOutcome::created, std::move(*file)};
}

// On false, part of the bytes may already be in the file. An empty span succeeds without a write.
bool write_all(const File& file, std::span<const std::uint8_t> bytes) {
  if (!file.valid() || inject_failure(Operation::write, {})) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    // A write that reports success but no progress counts as failure; otherwise the loop could
    // spin forever.
    if (!WriteFile(handle(file), bytes.data() + done, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

// FlushFileBuffers needs write access, so a handle from open_read fails here.
bool flush(const File& file) {
  if (!file.valid() || inject_failure(Operation::flush, {})) {
    return false;
  }
  return FlushFileBuffers(handle(file)) != 0;
}

// Write-through makes the call return only once the move is on disk. Without
// MOVEFILE_COPY_ALLOWED, a move to another volume fails instead of becoming a copy.
bool replace(std::string_view target, std::string_view replacement) {
  if (inject_failure(Operation::replace, target)) {
    return false;
  }
  const auto to = widen(target);
  const auto from = widen(replacement);
  // One rename over the existing name (see fs.h for why not ReplaceFileW).
  return to && from &&
         MoveFileExW(from->c_str(), to->c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

// Without MOVEFILE_REPLACE_EXISTING, an existing `to` makes the move fail and stays as it was.
bool move_new(std::string_view from, std::string_view to) {
  if (inject_failure(Operation::move, to)) {
    return false;
  }
  const auto source = widen(from);
  const auto target = widen(to);
  return source && target && MoveFileExW(source->c_str(), target->c_str(), MOVEFILE_WRITE_THROUGH);
}

bool remove(std::string_view path) {
  const auto wide = widen(path);
  return wide && DeleteFileW(wide->c_str()) != 0;
}

std::uint32_t process_id() noexcept {
  return GetCurrentProcessId();
}

}  // namespace orvo::trust::fs
