/*
 * Reads a secret file into memory after judging the opened descriptor, not the path. Type and mode
 * come from fstat on that descriptor, so the file checked is the file read, even if the path is
 * given to another file in between. A scope object closes the descriptor on return and on a throw.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "failure.h"
#include "private_file.h"

namespace orvo::catalog {

namespace {

// Group and other permission bits: any of them makes a secret file unusable.
constexpr mode_t kOthersMask = 077;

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

 private:
  int fd_;
};

}  // namespace

std::vector<std::uint8_t> read_private_file(const std::filesystem::path& path, std::size_t most,
                                            std::string_view label) {
  const std::string name(label);
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    // Saved before the message is built, since allocating strings may change errno.
    const int error = errno;
    throw ToolError(name + " cannot be opened: " + std::strerror(error));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw ToolError(name + ": its attributes cannot be read");
  }
  if (!S_ISREG(st.st_mode)) {
    throw ToolError(name + " is not a regular file");
  }
  // Mode 0600 or 0400 gives 0 here and passes; 0640 leaves 040 and is refused.
  if ((st.st_mode & kOthersMask) != 0) {
    throw ToolError(name + ": refusing secret key file: its mode " + octal_mode(st.st_mode) +
                    " lets other users access it; make it owner-only (chmod 600) and consider "
                    "the key exposed if others could read it");
  }
  std::vector<std::uint8_t> bytes(most + 1);  // one more: a longer file shows
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    // A signal that interrupts the read before data arrives is no failure, so the same range is
    // asked for again. Short reads simply continue at got.
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      throw ToolError(name + " cannot be read");
    }
    if (n == 0) {
      break;
    }
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace orvo::catalog
