/*
 * Writes and reads small secret files through raw descriptors, so that permissions are settled on
 * the open file itself and not on its name. Creation goes from an exclusive open through mode,
 * write and sync to a checked close, and one failure flag decides whether the file stays. Reading
 * checks type and mode before it takes in a single byte.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "failure.h"
#include "options.h"
#include "private_file.h"

namespace orvo::catalog {

namespace {

// Group and other permission bits: any of them makes a secret file unusable.
constexpr mode_t kOthersMask = 077;
constexpr mode_t kOwnerReadWrite = 0600;

std::string quoted(const std::filesystem::path& path) {
  return "\"" + path_utf8(path) + "\"";
}

// Keeps the permission and set-id bits and drops the file type: 0100644 becomes "0644". Four
// digits and the terminator fit the buffer.
std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Gives up ownership: with fd_ at -1 the destructor does nothing, so the caller can close the
  // number itself and see the result without a second close.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

void create_private_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Descriptor fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerReadWrite));
  if (fd.get() < 0) {
    // Saved first, because the calls that build the message may change errno.
    const int error = errno;
    if (error == EEXIST) {
      throw ToolError("refusing to overwrite " + quoted(path) + ": the name exists already");
    }
    throw ToolError("cannot create " + quoted(path) + ": " + std::strerror(error));
  }
  // The umask may have taken bits away but never adds any; set the mode explicitly anyway so the
  // file is exactly owner read and write.
  bool ok = ::fchmod(fd.get(), kOwnerReadWrite) == 0;
  std::size_t done = 0;
  // write may take fewer bytes than asked, so done advances by what was really written. An
  // interrupted call is repeated; a result of zero counts as failure, which keeps the loop from
  // spinning. Empty input skips the loop and leaves an empty file.
  while (ok && done < bytes.size()) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    ok = written > 0;
    if (ok) {
      done += static_cast<std::size_t>(written);
    }
  }
  ok = ok && ::fsync(fd.get()) == 0;
  // The close comes before "&& ok" so that it runs even after an earlier failure; its own error
  // also makes the write fail.
  ok = (::close(fd.release()) == 0) && ok;
  if (!ok) {
    ::unlink(path.c_str());
    throw ToolError("cannot write " + quoted(path) + "; the partial file was removed");
  }
}

std::vector<std::uint8_t> read_private_file(const std::filesystem::path& path, std::size_t most) {
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    throw ToolError("cannot open secret key file " + quoted(path) + ": " + std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw ToolError("cannot read the attributes of secret key file " + quoted(path));
  }
  if (!S_ISREG(st.st_mode)) {
    throw ToolError("secret key file " + quoted(path) + " is not a regular file");
  }
  // 0640 & 077 leaves 040 and is refused; 0600 and 0400 leave 0 and pass.
  if ((st.st_mode & kOthersMask) != 0) {
    throw ToolError("refusing secret key file " + quoted(path) + ": its mode " +
                    octal_mode(st.st_mode) +
                    " lets other users access it; make it owner-only (chmod 600) and consider "
                    "the key exposed if others could read it");
  }
  // One byte of room beyond the limit tells a file of exactly `most` bytes from a longer one: with
  // a limit of 66, a 67th byte makes got exceed most.
  std::vector<std::uint8_t> bytes(most + 1);
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw ToolError("cannot read secret key file " + quoted(path));
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  if (got > most) {
    throw ToolError("secret key file " + quoted(path) + " is longer than a secret key file can be");
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace orvo::catalog
