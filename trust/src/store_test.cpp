// TrustStore: path shape, opening (checks, creation, the exclusive lock) and atomic writes,
// including a failure at each step of a write. Links are covered by tests/store.
#include "store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "fault_injection.h"
#include "fs.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

using testing::FaultInjector;
using testing::TempDir;
using Operation = fs::Operation;

// The span views the caller's characters without copying them, so it must not outlive them. The
// tests pass string literals, which last for the whole program; an empty literal gives a span of
// length zero.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Rebuilds the name that create_temp forms, with this process's own id, so that files planted
// under it collide with the store's attempts. In process 4321, attempt 2 gives
// ".state-4321-2.tmp". A change to the name format in the store has to be made here too.
std::string temp_name(unsigned attempt) {
  return std::string(kTempPrefix) + std::to_string(fs::process_id()) + "-" +
         std::to_string(attempt) + std::string(kTempSuffix);
}

// ---- Path shape ----

struct AbsoluteCase {
  const char* path;
  bool absolute;
};

TEST(StorePath, AbsoluteMeansRootedInThePlatformsSense) {
#ifdef _WIN32
  // The refused rooted forms still depend on the process: "\dir" and "/dir" on the current drive,
  // "C:dir" on the current directory of drive C. "\\server" alone names no share, so there is no
  // root to start from.
  const std::vector<AbsoluteCase> cases = {
      {R"(C:\dir)", true},
      {"c:/dir", true},
      {R"(C:\)", true},
      {R"(\\server\share\dir)", true},
      {R"(\\?\C:\dir)", true},
      {R"(\\.\pipe\x)", true},
      {R"(\\?\UNC\srv\share\d)", true},
      {R"(\dir)", false},
      {"C:dir", false},
      {"C:", false},
      {"dir", false},
      {"", false},
      {R"(\\server)", false},
      {"/dir", false},
  };
#else
  // "~/dir" is relative because the tilde is expanded by a shell, not by the file system; here it
  // would be a directory literally named "~".
  const std::vector<AbsoluteCase> cases = {
      {"/", true},      {"/dir", true}, {"/a/b/", true},  {"dir", false},
      {"./dir", false}, {"", false},    {"~/dir", false},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(fs::absolute(c.path), c.absolute) << c.path;
  }
}

// The chain leaves out the path itself and ends with its root. It is empty when the path is a root
// or is not absolute.
struct AncestorCase {
  const char* path;
  std::vector<std::string> chain;
};

TEST(StorePath, AncestorsRunNearestFirstToTheRoot) {
#ifdef _WIN32
  // Doubled and trailing separators add no ancestor, so three spellings of the same directory
  // share one chain. For a network path the share is the root: the chain ends at "\\srv\share\"
  // and does not go on to the server.
  const std::vector<AncestorCase> cases = {
      {R"(C:\a\b)", {R"(C:\a)", R"(C:\)"}},
      {R"(C:\a\b\\)", {R"(C:\a)", R"(C:\)"}},
      {R"(C:\a\\b)", {R"(C:\a)", R"(C:\)"}},
      {R"(C:\)", {}},
      {R"(\\srv\share\a\b)", {R"(\\srv\share\a)", R"(\\srv\share\)"}},
      {R"(\\?\C:\a)", {R"(\\?\C:\)"}},
      {R"(\\?\UNC\srv\share\a)", {R"(\\?\UNC\srv\share\)"}},
      {"dir", {}},
  };
#else
  // The trailing slash of "/a/b/" must not make "/a/b" its own ancestor. "dir/x" has a parent in
  // its text but still gives an empty chain, because no root can be reached from it.
  const std::vector<AncestorCase> cases = {
      {"/a/b", {"/a", "/"}},
      {"/a/b/", {"/a", "/"}},
      {"/a//b", {"/a", "/"}},
      {"/a", {"/"}},
      {"/", {}},
      {"dir/x", {}},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(fs::ancestors(c.path), c.chain) << c.path;
  }
}

struct TrimCase {
  const char* path;
  std::string trimmed;
};

// What the own-attributes check reads: the name itself, never "name/" (which resolves a link),
// while a root keeps the separator that makes it the root ("C:" alone is the current directory of
// drive C).
TEST(StorePath, TrailingSeparatorsGoButARootStaysARoot) {
#ifdef _WIN32
  const std::vector<TrimCase> cases = {
      {R"(C:\a\)", R"(C:\a)"},
      {R"(C:\a\\)", R"(C:\a)"},
      {R"(C:\a/)", R"(C:\a)"},
      {R"(C:\a\/\)", R"(C:\a)"},
      {R"(C:\a)", R"(C:\a)"},
      {R"(C:\)", R"(C:\)"},
      {R"(C:\\)", R"(C:\)"},
      {"C:/", "C:/"},
      {"C://", "C:/"},
      {R"(\\server\share\)", R"(\\server\share\)"},
      {R"(\\server\share\\)", R"(\\server\share\)"},
      {R"(\\server\share\a\)", R"(\\server\share\a)"},
      {"//server/share/", "//server/share/"},
      {R"(\\?\C:\)", R"(\\?\C:\)"},
      {R"(\\?\C:\a\)", R"(\\?\C:\a)"},
      {R"(\\?\UNC\srv\share\)", R"(\\?\UNC\srv\share\)"},
      {R"(a\)", "a"},
  };
#else
  const std::vector<TrimCase> cases = {
      {"/a/", "/a"}, {"/a//", "/a"}, {"/a/b/", "/a/b"}, {"/a", "/a"},
      {"/", "/"},    {"//", "/"},    {"///", "/"},      {"a/", "a"},
  };
#endif
  for (const auto& c : cases) {
    EXPECT_EQ(fs::without_trailing_separators(c.path), c.trimmed) << c.path;
  }
}

// The second case matters because open() keeps a trailing separator in the directory it is given
// and then joins the lock file's name to it.
TEST(StorePath, JoinAddsOneSeparatorOnlyWhenMissing) {
  const std::string sep(1, fs::kSeparator);
  EXPECT_EQ(fs::join("dir", "state.json"), "dir" + sep + "state.json");
  EXPECT_EQ(fs::join("dir" + sep, "state.json"), "dir" + sep + "state.json");
}

// ---- Opening ----

TEST(StoreOpen, RefusesAPathThatIsNotAbsoluteAndCreatesNothing) {
  // The name is resolved against the current directory, which other test runs may share; the
  // process id keeps their names apart.
  const std::string name = "orvo-store-relative-" + std::to_string(fs::process_id());
#ifdef _WIN32
  const std::vector<std::string> paths = {name, "\\" + name, "C:" + name};
#else
  const std::vector<std::string> paths = {name, "./" + name};
#endif
  for (const auto& path : paths) {
    const auto store = TrustStore::open(path);
    ASSERT_FALSE(store) << path;
    EXPECT_EQ(store.error(), Error::invalid_state) << path;
  }
  EXPECT_FALSE(std::filesystem::exists(name));
}

// Takes the creating branch of open(): the directory's attributes cannot be read, its ancestors
// are sound, and one level is created before the ordinary checks run.
TEST(StoreOpen, CreatesAMissingDirectoryBelowAnExistingParent) {
  TempDir temp;
  const std::string directory = temp.file("Updater");
  {
    // The inner scope destroys the store first, so the checks below see what outlives it: closing
    // releases the lock but leaves the lock file in place.
    const auto store = TrustStore::open(directory);
    ASSERT_TRUE(store) << error_name(store.error());
    EXPECT_EQ(store.value().directory(), directory);
  }
  EXPECT_TRUE(std::filesystem::is_directory(directory));
  const auto lock = std::filesystem::path(directory) / std::string(kLockFile);
  ASSERT_TRUE(std::filesystem::is_regular_file(lock));
  EXPECT_EQ(std::filesystem::file_size(lock), 0u);
}

// The ancestor check comes before the creation and reads the nearest ancestor first. That is
// "missing", whose attributes cannot be read, so open() returns state_io without trying to create
// anything.
TEST(StoreOpen, AMissingParentIsAnInputOutputFailureAndNothingIsCreated) {
  TempDir temp;
  const std::string directory = fs::join(temp.file("missing"), "Updater");
  const auto store = TrustStore::open(directory);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), Error::state_io);
  EXPECT_TRUE(temp.entries().empty());
}

TEST(StoreOpen, KeepsTheDirectoryExactlyAsGivenWithTrailingSeparators) {
  TempDir temp;
  const std::string sep(1, fs::kSeparator);
  for (const std::string& directory :
       {temp.str() + sep, temp.str() + sep + sep, temp.file("Updater") + sep}) {
    // Each store is destroyed at the end of its pass. The first two paths name the same directory,
    // so a store kept alive would make the second pass fail with state_busy.
    const auto store = TrustStore::open(directory);
    ASSERT_TRUE(store) << directory << ": " << error_name(store.error());
    EXPECT_EQ(store.value().directory(), directory);
  }
  EXPECT_TRUE(std::filesystem::is_directory(temp.path() / "Updater"));
}

// The file's attributes can be read, so open() does not try to create a directory; the refusal
// comes from the later check that the path leads to a directory.
TEST(StoreOpen, RefusesAFileInPlaceOfTheDirectory) {
  TempDir temp;
  temp.write("plain", "x");
  const auto store = TrustStore::open(temp.file("plain"));
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), Error::invalid_state);
}

// open() looks at an existing lock path before opening it. That gives invalid_state here, where a
// failed open of the lock file would give state_io.
TEST(StoreOpen, RefusesALockFileThatIsADirectory) {
  TempDir temp;
  std::filesystem::create_directory(temp.path() / std::string(kLockFile));
  const auto store = TrustStore::open(temp.str());
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), Error::invalid_state);
}

TEST(StoreOpen, OpensWithAnExistingLockFileAndLeavesItEmpty) {
  TempDir temp;
  temp.write(kLockFile, "");
  // The store is a temporary that dies with this statement, so the lock is already released when
  // the file is read below.
  ASSERT_TRUE(TrustStore::open(temp.str()));
  EXPECT_EQ(temp.read(kLockFile), "");
}

// The lock has to belong to the open file and not to the process. A lock owned by the process, as
// with POSIX fcntl, would let the second opener in.
TEST(StoreLock, ASecondOpenerInTheSameProcessIsBusyUntilTheFirstStoreIsDestroyed) {
  TempDir temp;
  {
    auto first = TrustStore::open(temp.str());
    ASSERT_TRUE(first);
    const auto second = TrustStore::open(temp.str());
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), Error::state_busy);

    // Moving the store moves the lock with it.
    TrustStore moved = std::move(first.value());
    // The moved-from store is still alive here, and the second opener has failed and closed its
    // own handle. Neither may have released the lock that `moved` now holds.
    const auto third = TrustStore::open(temp.str());
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), Error::state_busy);
  }
  // Succeeds although the lock file still exists: a held lock makes the store busy, not the
  // presence of the file.
  EXPECT_TRUE(TrustStore::open(temp.str()));
}

// ---- Atomic writes ----

TEST(StoreWrite, CreatesAnAbsentTargetAndReplacesAnExistingOneLeavingNoTemporaryFile) {
  TempDir temp;
  const std::string target = temp.file("state.json");
  // With no target yet, atomic_write takes the move_new path; the two writes after it find the
  // target and take the replace path.
  ASSERT_TRUE(TrustStore::atomic_write(temp.str(), target, bytes_of("first")));
  EXPECT_EQ(temp.read("state.json"), "first");
  EXPECT_EQ(temp.entries(), std::set<std::string>{"state.json"});

  ASSERT_TRUE(TrustStore::atomic_write(temp.str(), target, bytes_of("second, longer")));
  EXPECT_EQ(temp.read("state.json"), "second, longer");
  EXPECT_EQ(temp.entries(), std::set<std::string>{"state.json"});

  // Empty content is a valid write and must leave none of the 14 earlier bytes behind.
  ASSERT_TRUE(TrustStore::atomic_write(temp.str(), target, bytes_of("")));
  EXPECT_EQ(temp.read("state.json"), "");
}

TEST(StoreWrite, UsesTheFirstFreeAttemptNumberAndLeavesStaleFilesInPlace) {
  TempDir temp;
  temp.write(temp_name(0), "stale 0");
  temp.write(temp_name(1), "stale 1");
  // Given no faults, the injector serves here to record the names tried, including those refused
  // because they exist.
  FaultInjector watch;
  ASSERT_TRUE(TrustStore::atomic_write(temp.str(), temp.file("state.json"), bytes_of("new")));
  const std::vector<std::string> expected_tries = {temp.file(temp_name(0)), temp.file(temp_name(1)),
                                                   temp.file(temp_name(2))};
  EXPECT_EQ(watch.created(), expected_tries);
  EXPECT_EQ(temp.read(temp_name(0)), "stale 0");
  EXPECT_EQ(temp.read(temp_name(1)), "stale 1");
  EXPECT_EQ(temp.read("state.json"), "new");
  EXPECT_EQ(temp.entries(), (std::set<std::string>{temp_name(0), temp_name(1), "state.json"}));
}

TEST(StoreWrite, AllAttemptNamesTakenIsAnInputOutputFailure) {
  TempDir temp;
  temp.write("state.json", "old");
  // Takes attempts 0 to 127, so create_temp runs out of names and atomic_write returns before it
  // touches the target. The planted files stay, since a write removes no temporary file but its
  // own.
  for (unsigned attempt = 0; attempt < kTempAttempts; ++attempt) {
    temp.write(temp_name(attempt), "");
  }
  const auto written =
      TrustStore::atomic_write(temp.str(), temp.file("state.json"), bytes_of("new"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), Error::state_io);
  EXPECT_EQ(temp.read("state.json"), "old");
  EXPECT_EQ(temp.entries().size(), kTempAttempts + 1);
}

// `target_exists` decides which final step runs: replace when the target is there, move when it is
// not. `step` is just the label in the failure trace.
struct StepFailure {
  const char* step;
  Operation operation;
  bool target_exists;
};

// A failure at any step leaves the old target byte for byte (or still absent) and no temporary
// file of the attempt.
TEST(StoreWrite, AFailureAtEachStepLeavesTheOldTargetAndNoTemporaryFile) {
  // The length 19 takes in the 18 bytes written out and the literal's closing NUL. The old content
  // thus holds a newline, a control byte, a byte that is not valid UTF-8 and a zero byte, so
  // stopping at the NUL or converting the text would show in the comparison.
  const std::string old_state = std::string("{\"old\":\"state\"}\n\x01\xff", 19);
  // Create, write and flush come before the target is looked at, so they are tried with and
  // without one. Replace and move each have a single row because each runs in just one of the two
  // situations.
  const std::vector<StepFailure> cases = {
      {"create", Operation::create, true},   {"create", Operation::create, false},
      {"write", Operation::write, true},     {"write", Operation::write, false},
      {"flush", Operation::flush, true},     {"flush", Operation::flush, false},
      {"replace", Operation::replace, true}, {"move", Operation::move, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step) + (c.target_exists ? ", target exists" : ", no target"));
    TempDir temp;
    temp.write("other", "untouched");
    if (c.target_exists) {
      temp.write("state.json", old_state);
    }
    const auto before = temp.entries();
    Status written = Ok{};
    {
      FaultInjector fault({{c.operation}});
      written = TrustStore::atomic_write(temp.str(), temp.file("state.json"), bytes_of("new"));
      // Each step fails with the same state_io, so the error alone cannot show that the intended
      // step was the one that failed.
      EXPECT_TRUE(fault.reached(c.operation)) << "the failing step was never attempted";
    }
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), Error::state_io);
    EXPECT_EQ(temp.entries(), before);
    if (c.target_exists) {
      EXPECT_EQ(temp.read("state.json"), old_state);
    }
  }
}

#ifndef _WIN32
// Windows renames with MOVEFILE_WRITE_THROUGH and flushes no directory afterwards.

// Once the rename has happened the new content is what every reader sees: a failed flush of the
// directory afterwards must not be reported as a failed write, or the caller would take the old
// state for the current one.
TEST(StoreWrite, AFailedDirectoryFlushAfterTheRenameIsNotAFailedWrite) {
  // `create_only` selects atomic_create, which refuses an existing name, so it is not combined
  // with `target_exists`.
  struct Case {
    const char* name;
    bool target_exists;
    bool create_only;
  };
  for (const Case& c :
       {Case{"replace an existing target", true, false},
        Case{"write an absent target", false, false}, Case{"create a new target", false, true}}) {
    SCOPED_TRACE(c.name);
    TempDir temp;
    if (c.target_exists) {
      temp.write("state.json", "old");
    }
    Status written = Ok{};
    {
      FaultInjector fault({{Operation::flush_directory}});
      written = c.create_only ? atomic_create(temp.str(), temp.file("state.json"), bytes_of("new"))
                              : TrustStore::atomic_write(temp.str(), temp.file("state.json"),
                                                         bytes_of("new"));
      // Without this check the test would also pass if no directory flush took place at all.
      EXPECT_TRUE(fault.reached(Operation::flush_directory))
          << "the directory flush was never attempted";
    }
    EXPECT_TRUE(written) << error_name(written.error());
    EXPECT_EQ(temp.read("state.json"), "new");
    EXPECT_EQ(temp.entries(), std::set<std::string>{"state.json"});
  }
}
#endif

TEST(StoreCreate, CreatesOnlyANewNameAndNeverLeavesATemporaryFile) {
  TempDir temp;
  ASSERT_TRUE(atomic_create(temp.str(), temp.file("initialized"), bytes_of("tag\n")));
  EXPECT_EQ(temp.read("initialized"), "tag\n");
  EXPECT_EQ(temp.entries(), std::set<std::string>{"initialized"});

  // The second call still writes a complete temporary file; only the final move_new refuses the
  // taken name. The temporary file must then be removed and the first content kept, where
  // atomic_write would have replaced it.
  const auto again = atomic_create(temp.str(), temp.file("initialized"), bytes_of("other\n"));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), Error::state_io);
  EXPECT_EQ(temp.read("initialized"), "tag\n");
  EXPECT_EQ(temp.entries(), std::set<std::string>{"initialized"});
}

}  // namespace
}  // namespace orvo::trust
