// The file-system interface on POSIX (Linux). A symbolic link plays the Windows reparse point.
// Every descriptor is opened close-on-exec (never inherited) and non-blocking, so that a FIFO
// planted under an expected file name cannot stall the caller while it holds the state lock.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_hook.h"
#include "fs.h"

namespace orvo::trust::fs {

namespace {

Attributes from_mode(mode_t mode) {
  return {S_ISDIR(mode), S_ISLNK(mode)};
}

// The path as a C string; nullopt when it holds a NUL (it would name another file).
std::optional<std::string> c_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(path);
}

int fd(const File& file) {
  return static_cast<int>(file.native());
}

// Flushes the directory that holds `path`, so that a rename or creation inside it survives a
// power loss.
bool sync_parent(std::string_view path) {
  const auto directory = parent(path);
  if (!directory || inject_failure(Operation::flush_directory, *directory)) {
    return false;
  }
  const int d = ::open(directory->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) {
    return false;
  }
  const bool ok = ::fsync(d) == 0;
  ::close(d);
  return ok;
}

}  // namespace

std::optional<Attributes> own_attributes(std::string_view path) {
  // lstat("link/") follows the link: read the name itself.
  const auto p = c_path(without_trailing_separators(path));
  struct stat st {};
  if (!p || ::lstat(p->c_str(), &st) != 0) {
    return std::nullopt;
  }
  return from_mode(st.st_mode);
}

std::optional<Attributes> followed_attributes(std::string_view path) {
  const auto p = c_path(path);
  struct stat st {};
  if (!p || ::stat(p->c_str(), &st) != 0) {
    return std::nullopt;
  }
  return from_mode(st.st_mode);
}

void File::close() noexcept {
  if (valid()) {
    ::close(static_cast<int>(native_));
    native_ = kInvalid;
  }
}

bool create_directory(std::string_view path) {
  const auto p = c_path(path);
  return p && ::mkdir(p->c_str(), 0700) == 0;
}

std::optional<File> open_lock_file(std::string_view path) {
  const auto p = c_path(path);
  if (!p) {
    return std::nullopt;
  }
  const int d = ::open(p->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (d < 0) {
    return std::nullopt;
  }
  return File(d);
}

std::optional<HandleAttributes> handle_attributes(const File& file) {
  struct stat st {};
  if (!file.valid() || ::fstat(fd(file), &st) != 0) {
    return std::nullopt;
  }
  const bool link = S_ISLNK(st.st_mode);
  return HandleAttributes{S_ISDIR(st.st_mode), link, link};
}

bool try_lock_exclusive(const File& file) {
  if (!file.valid()) {
    return false;
  }
#ifdef F_OFD_SETLK
  // An open-file-description lock belongs to this one open of the file: a second open in the same
  // process conflicts with it, unlike a classic per-process record lock.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  whole.l_start = 0;
  whole.l_len = 0;  // to the end of the file, however long it grows
  return ::fcntl(fd(file), F_OFD_SETLK, &whole) == 0;
#else
  return ::flock(fd(file), LOCK_EX | LOCK_NB) == 0;
#endif
}

std::optional<File> open_read(std::string_view path) {
  const auto p = c_path(path);
  if (!p) {
    return std::nullopt;
  }
  const int d = ::open(p->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (d < 0) {
    return std::nullopt;
  }
  return File(d);
}

std::optional<std::uint64_t> handle_size(const File& file) {
  struct stat st {};
  if (!file.valid() || ::fstat(fd(file), &st) != 0 || st.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> followed_size(std::string_view path) {
  const auto p = c_path(path);
  struct stat st {};
  if (!p || ::stat(p->c_str(), &st) != 0 || st.st_size < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::vector<std::uint8_t>> read_up_to(const File& file, std::size_t limit) {
  if (!file.valid()) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(limit);
  std::size_t total = 0;
  while (total < limit) {
    const ssize_t n = ::read(fd(file), bytes.data() + total, limit - total);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    total += static_cast<std::size_t>(n);
  }
  bytes.resize(total);
  return bytes;
}

Created create_new(std::string_view path) {
  if (inject_failure(Operation::create, path)) {
    return {};
  }
  const auto p = c_path(path);
  if (!p) {
    return {};
  }
  const int d =
      ::open(p->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
  if (d < 0) {
    return {errno == EEXIST ? CreateOutcome::exists : CreateOutcome::failed, File()};
  }
  return {CreateOutcome::created, File(d)};
}

bool write_all(const File& file, std::span<const std::uint8_t> bytes) {
  if (!file.valid() || inject_failure(Operation::write, {})) {
    return false;
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd(file), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool flush(const File& file) {
  if (!file.valid() || inject_failure(Operation::flush, {})) {
    return false;
  }
  return ::fsync(fd(file)) == 0;
}

bool replace(std::string_view target, std::string_view replacement) {
  if (inject_failure(Operation::replace, target)) {
    return false;
  }
  const auto to = c_path(target);
  const auto from = c_path(replacement);
  if (!to || !from || ::rename(from->c_str(), to->c_str()) != 0) {
    return false;
  }
  // The rename is done and visible; a failed flush only leaves its durability to the system.
  (void)sync_parent(target);
  return true;
}

bool move_new(std::string_view from, std::string_view to) {
  if (inject_failure(Operation::move, to)) {
    return false;
  }
  const auto source = c_path(from);
  const auto target = c_path(to);
  if (!source || !target) {
    return false;
  }
  if (::renameat2(AT_FDCWD, source->c_str(), AT_FDCWD, target->c_str(), RENAME_NOREPLACE) != 0) {
    if (errno != EINVAL && errno != ENOSYS) {
      return false;
    }
    // A file system without RENAME_NOREPLACE: a hard link refuses an existing name just as well.
    if (::link(source->c_str(), target->c_str()) != 0) {
      return false;
    }
    (void)::unlink(source->c_str());
  }
  // As in replace: the rename is done whatever the flush gives.
  (void)sync_parent(to);
  return true;
}

bool remove(std::string_view path) {
  const auto p = c_path(path);
  return p && ::unlink(p->c_str()) == 0;
}

std::uint32_t process_id() noexcept {
  return static_cast<std::uint32_t>(::getpid());
}

}  // namespace orvo::trust::fs
