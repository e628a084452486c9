// A writer stopped in the middle of `emit`. A child process appends records to a block in shared
// memory; the page holding the second half of its next record's slot is read-only in the child,
// so its copy of that record faults halfway and the child ends by the signal, lock held. The block
// then holds what a reader finds after a helper ended mid-emit.
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "orvo/block.h"

namespace {

constexpr int kWhole = 3;               // records the child completes
constexpr std::size_t kFirstHalf = 88;  // bytes of the next record before the read-only page

std::string version(int i) {
  return "1.0." + std::to_string(i);
}

void append(orvo::Shared* shared, int i) {
  orvo::emit(shared, orvo::kStateDownloading, orvo::kDetailVerified, version(i).c_str(), "7");
}

class Mapping {
 public:
  explicit Mapping(std::size_t bytes)
      : bytes_(bytes),
        base_(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0)) {}
  ~Mapping() {
    if (base_ != MAP_FAILED) {
      munmap(base_, bytes_);
    }
  }
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  bool valid() const { return base_ != MAP_FAILED; }
  unsigned char* bytes() const { return static_cast<unsigned char*>(base_); }

 private:
  std::size_t bytes_;
  void* base_;
};

TEST(SharedStoppedWriter, ARecordIsCountedOnlyOnceWhollyWritten) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The block starts where the read-only page begins kFirstHalf bytes into record kWhole's slot.
  const std::size_t boundary =
      offsetof(orvo::Shared, events) + kWhole * sizeof(orvo::Event) + kFirstHalf;
  const std::size_t start = (page - boundary % page) % page;
  ASSERT_EQ(start % alignof(orvo::Shared), 0u);
  if (offsetof(orvo::Shared, progress) < boundary + page) {
    GTEST_SKIP() << "the progress area would share the read-only page at this page size";
  }
  const Mapping mapping(start + sizeof(orvo::Shared) + 2 * page);
  ASSERT_TRUE(mapping.valid());
  auto* shared = reinterpret_cast<orvo::Shared*>(mapping.bytes() + start);
  std::memset(shared, 0, sizeof *shared);

  const pid_t writer = fork();
  ASSERT_NE(writer, -1);
  if (writer == 0) {
    for (int i = 0; i < kWhole; ++i) {
      append(shared, i);
    }
    if (mprotect(mapping.bytes() + start + boundary, page, PROT_READ) != 0) {
      _exit(1);
    }
    append(shared, kWhole);  // faults inside the record's copy
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(writer, &status, 0), writer);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not stopped inside emit";
  EXPECT_TRUE(WTERMSIG(status) == SIGSEGV || WTERMSIG(status) == SIGBUS) << WTERMSIG(status);

  EXPECT_EQ(shared->lock, 1);  // stopped while holding it
  ASSERT_EQ(shared->count, kWhole) << "a record was counted before it was written";
  for (int i = 0; i < kWhole; ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_TRUE(orvo::eventValid(shared->events[i]));
    EXPECT_STREQ(shared->events[i].version, version(i).c_str());
  }
}

}  // namespace
