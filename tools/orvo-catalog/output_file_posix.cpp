#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "failure.h"
#include "output_file.h"

namespace orvo::catalog {

namespace {

constexpr mode_t kOwnerReadWrite = 0600;
constexpr mode_t kEveryoneReadWrite = 0666;  // narrowed by the umask, as any new file is
constexpr int kAttempts = 8;                 // fresh names tried before giving up

// The temporary's descriptor, closed and the file removed unless it was handed on.
class Temporary {
 public:
  Temporary(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~Temporary() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!kept_) {
      ::unlink(path_.c_str());
    }
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }
  void keep() { kept_ = true; }

 private:
  std::filesystem::path path_;
  int fd_;
  bool kept_ = false;
};

bool write_all(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Flushes the folder that holds `path`, so that a completed rename is on the disk. Some file
// systems cannot flush a folder; the file itself is flushed already, so that is not a failure.
void flush_folder(const std::filesystem::path& path) {
  const std::filesystem::path folder =
      path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    static_cast<void>(::fsync(fd));
    ::close(fd);
  }
}

[[noreturn]] void fail(std::string_view label, const std::string& reason) {
  throw ToolError(std::string(label) + " cannot be written (" + reason +
                  "); the temporary file was removed");
}

}  // namespace

void write_output(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                  OutputKind kind, std::string_view label) {
  const mode_t mode = kind == OutputKind::secret ? kOwnerReadWrite : kEveryoneReadWrite;
  std::filesystem::path name;
  int fd = -1;
  int error = 0;
  for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
    name = temporary_beside(path);
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    error = errno;
    if (fd < 0 && error != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    throw ToolError(std::string(label) + " cannot be written (no temporary file can be created " +
                    "beside it: " + std::strerror(error) + ")");
  }
  Temporary temporary(name, fd);
  // The umask may have taken bits away but never adds any; a secret is set to exactly owner read
  // and write all the same.
  if (kind == OutputKind::secret && ::fchmod(temporary.fd(), kOwnerReadWrite) != 0) {
    fail(label, std::strerror(errno));
  }
  if (!write_all(temporary.fd(), bytes)) {
    fail(label, std::strerror(errno));
  }
  if (::fsync(temporary.fd()) != 0) {
    fail(label, std::strerror(errno));
  }
  if (!temporary.close()) {
    fail(label, std::strerror(errno));
  }
  if (kind == OutputKind::secret) {
    // link() gives the file its name only where no name exists (a dangling link included);
    // the temporary's own name is removed by Temporary on a failure. On success it is removed
    // before the folder is flushed, so that a crash after this call leaves the key under its one
    // name, not a second name of it beside.
    if (::link(temporary.path().c_str(), path.c_str()) != 0) {
      error = errno;
      if (error == EEXIST) {
        throw ToolError(existing_name_refusal(label));
      }
      fail(label, std::strerror(error));
    }
    ::unlink(temporary.path().c_str());
    temporary.keep();
  } else {
    if (::rename(temporary.path().c_str(), path.c_str()) != 0) {
      fail(label, std::strerror(errno));
    }
    temporary.keep();
  }
  flush_folder(path);
}

}  // namespace orvo::catalog
