// The trust library's small file-system interface: everything the rules and the trust store ask
// of the file system, with one Win32 file (fs_win.cpp) and one POSIX file (fs_posix.cpp).
//
// Paths are UTF-8. On Windows they have Windows semantics and are converted to UTF-16 for the
// calls (invalid UTF-8 fails the call). On POSIX a path is absolute when it begins with "/", and a
// symbolic link plays the Windows reparse point (a name-surrogate one: it designates another
// name). No operation here follows a link at the end of a path unless its name says "followed".
//
// Every operation reports failure as a value (nullopt, false or an outcome); none throws, none
// retries on its own except to finish a partial read or write. The writing operations can be made
// to fail by the fault hook (fault_hook.h), a unit chosen at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvo::trust::fs {

// The separator that `join` inserts: a backslash on Windows, "/" on POSIX.
#ifdef _WIN32
inline constexpr char kSeparator = '\\';
#else
inline constexpr char kSeparator = '/';
#endif

struct Attributes {
  bool directory = false;      // FILE_ATTRIBUTE_DIRECTORY / S_ISDIR
  bool reparse_point = false;  // FILE_ATTRIBUTE_REPARSE_POINT / S_ISLNK
};

// The attributes of the path itself: a link at the end of the path is not followed, also when the
// path is spelled with trailing separators ("link/", "link\"), which would make the system
// resolve the link: they are read through `without_trailing_separators(path)`.
// nullopt when they cannot be read, for any reason (a missing path included).
[[nodiscard]] std::optional<Attributes> own_attributes(std::string_view path);

// The attributes of what the path finally designates, links followed.
[[nodiscard]] std::optional<Attributes> followed_attributes(std::string_view path);

// `directory`, then kSeparator unless it already ends in a separator, then `name`.
[[nodiscard]] std::string join(std::string_view directory, std::string_view name);

// ---- Path shape (pure text, no file-system access) ----

// Windows: a drive letter followed by a separator ("C:\"), a UNC path ("\\server\share"), or a
// device or verbatim path ("\\.\X", "\\?\C:\"); "\dir" and "C:dir" are not absolute.
// POSIX: the path begins with "/".
[[nodiscard]] bool absolute(std::string_view path);

// The directory that contains `path`, lexically: trailing separators are ignored, the root keeps
// its separator ("C:\", "\\server\share\", "/"). nullopt for a root, or a path without a root.
[[nodiscard]] std::optional<std::string> parent(std::string_view path);

// `path` without its trailing separators; a root keeps its own ("/", "C:\", "\\server\share\",
// "\\?\C:\"), and a path without a root that holds only separators is returned as it is.
[[nodiscard]] std::string_view without_trailing_separators(std::string_view path);

// The parent, its parent, ... up to and including the root, nearest first; empty when `path` has
// no parent.
[[nodiscard]] std::vector<std::string> ancestors(std::string_view path);

// ---- Open files ----

// One open file: a HANDLE on Windows, a descriptor on POSIX. Move-only; closed when destroyed
// (closing a lock file releases its lock).
class File {
 public:
  using Native = std::intptr_t;
  static constexpr Native kInvalid = -1;

  File() noexcept = default;
  explicit File(Native native) noexcept : native_(native) {}
  File(File&& other) noexcept : native_(other.release()) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }

  bool valid() const noexcept { return native_ != kInvalid; }
  Native native() const noexcept { return native_; }
  // Closes the file if it is open; a close error is not reported (the data was flushed before
  // every close that matters).
  void close() noexcept;

 private:
  Native release() noexcept {
    const Native n = native_;
    native_ = kInvalid;
    return n;
  }
  Native native_ = kInvalid;
};

struct HandleAttributes {
  bool directory = false;
  bool reparse_point = false;
  // The reparse tag has the name-surrogate bit (0x20000000: symbolic links, junctions). On POSIX
  // every symbolic link is one.
  bool name_surrogate = false;
};

// Creates one directory level (missing parents are not created). Windows: default security.
// POSIX: mode 0700, the per-user state being nobody else's business. False on any failure, an
// existing entry of that name included.
[[nodiscard]] bool create_directory(std::string_view path);

// Opens the lock file: read and write access, sharing read, write and delete, opened if present
// else created empty, a link at the end of the path opened as itself (Windows) or refused (POSIX),
// never inherited by child processes.
[[nodiscard]] std::optional<File> open_lock_file(std::string_view path);

// The attributes through an open handle (GetFileInformationByHandleEx FileAttributeTagInfo /
// fstat).
[[nodiscard]] std::optional<HandleAttributes> handle_attributes(const File& file);

// An exclusive lock over the whole file, without waiting. It excludes every other handle, in this
// process as in another (LockFileEx / an open-file-description lock). False when it is held
// elsewhere or cannot be taken for any other reason. Released when the file is closed.
[[nodiscard]] bool try_lock_exclusive(const File& file);

// Opens an existing file for reading without following a link at the end of the path.
[[nodiscard]] std::optional<File> open_read(std::string_view path);

// The size of an open file.
[[nodiscard]] std::optional<std::uint64_t> handle_size(const File& file);

// The size of what the path designates, links followed.
[[nodiscard]] std::optional<std::uint64_t> followed_size(std::string_view path);

// Reads from the current position until the end of the file or until `limit` bytes have arrived,
// whichever is first. nullopt on a read error. A caller that must detect an oversized file asks
// for one byte more than it accepts.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_up_to(const File& file,
                                                                  std::size_t limit);

enum class CreateOutcome : std::uint8_t { created, exists, failed };
struct Created {
  CreateOutcome outcome = CreateOutcome::failed;
  File file;  // valid only when created
};

// Creates a new file for writing: sharing read, write and delete, failing when the name exists
// (CREATE_NEW / O_CREAT|O_EXCL), a link at the end of the path never followed, never inherited.
// `exists` only when the name is taken (ERROR_FILE_EXISTS, ERROR_ALREADY_EXISTS / EEXIST).
[[nodiscard]] Created create_new(std::string_view path);

// Writes every byte, repeating partial writes. False on a failed write or one that writes nothing.
[[nodiscard]] bool write_all(const File& file, std::span<const std::uint8_t> bytes);

// Flushes the file's data to the disk (FlushFileBuffers / fsync).
[[nodiscard]] bool flush(const File& file);

// Puts `replacement` in the place of the existing `target` in one step, so that the target's name
// holds the old or the new content at every moment, a crash in the middle included (Windows:
// MoveFileExW with MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH, a rename that replaces the
// name on NTFS and rename(2) under Wine; POSIX: rename, then the directory is flushed so that the
// rename survives a power loss). ReplaceFileW is not used: it promises no such single step, and
// under Wine it moves the old file away and deletes it before it moves the new one in, so that a
// process ended in between leaves no target at all.
// True when the rename happened: the target then holds the new content. False when it did not:
// the target holds its old content and the replacement keeps its name. A failed directory flush
// after a rename that happened is not a failure: the new content is in place and read from there,
// and a caller told otherwise would act on a state that is no longer the one on disk.
[[nodiscard]] bool replace(std::string_view target, std::string_view replacement);

// Gives `from` the name `to`, which must not exist yet (MoveFileExW with MOVEFILE_WRITE_THROUGH
// only; POSIX: a rename that refuses an existing target, then the directory is flushed). True when
// the rename happened, whatever the directory flush after it gave (as for `replace`).
[[nodiscard]] bool move_new(std::string_view from, std::string_view to);

// Deletes a file (DeleteFileW / unlink).
[[nodiscard]] bool remove(std::string_view path);

// The current process id in the form the temporary file names use.
[[nodiscard]] std::uint32_t process_id() noexcept;

}  // namespace orvo::trust::fs
