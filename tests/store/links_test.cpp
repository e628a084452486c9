// Links are refused wherever the store expects a real directory or a plain file, even when they
// lead to an ordinary directory or file.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "fs.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

using testing::CatalogFixture;
using testing::TempDir;

// A folder holding the directory "real" (with "real/inside") and "dirlink", a symbolic link to it.
class LinkedFolder {
 public:
  LinkedFolder() {
#ifdef _WIN32
    // Made from the Linux side by the CTest fixture orvo_store_links_setup, on drive C:.
    for (const char c : std::string_view(ORVO_STORE_LINKS)) {
      root_.push_back(c == '/' ? '\\' : c);
    }
#else
    temp_.emplace();
    root_ = temp_->str();
    std::filesystem::create_directories(temp_->path() / "real" / "inside");
    std::filesystem::create_directory_symlink("real", temp_->path() / "dirlink");
#endif
  }
  // Why the tests cannot run, empty when the link is in place.
  std::string missing_link() const {
    const auto link = fs::own_attributes(fs::join(root_, "dirlink"));
    if (link && link->reparse_point) {
      return {};
    }
    return "no directory link at " + fs::join(root_, "dirlink") +
           ": run this program through ctest, whose fixture orvo_store_links_setup makes the "
           "link from the Linux side";
  }
  std::string operator()(std::string_view relative) const {
    std::string path = root_;
    std::string_view rest = relative;
    while (!rest.empty()) {
      const auto slash = rest.find('/');
      path = fs::join(path, rest.substr(0, slash));
      rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    }
    return path;
  }

 private:
  std::optional<TempDir> temp_;
  std::string root_;
};

TEST(StoreLinks, ADirectoryReachedThroughALinkIsRefused) {
  const LinkedFolder folder;
  if (const std::string why = folder.missing_link(); !why.empty()) {
    GTEST_SKIP() << why;
  }
  // The real directory itself opens: each refusal below is the link's doing.
  {
    const auto real = TrustStore::open(folder("real/inside"));
    ASSERT_TRUE(real) << folder("real/inside") << ": " << error_name(real.error());
  }

  for (const char* path : {"dirlink", "dirlink/inside", "dirlink/missing"}) {
    SCOPED_TRACE(path);
    const auto store = TrustStore::open(folder(path));
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), Error::invalid_state);
  }
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder("real/missing"))))
      << "a directory was created through the link";
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder("real/state.lock"))));
}

// A trailing separator makes the system resolve a link at the end of the path ("dirlink/" names
// the directory the link leads to), so the check must read the name without it.
TEST(StoreLinks, ALinkSpelledWithTrailingSeparatorsIsRefused) {
  const LinkedFolder folder;
  if (const std::string why = folder.missing_link(); !why.empty()) {
    GTEST_SKIP() << why;
  }
#ifdef _WIN32
  const std::vector<std::string> endings = {"\\", "/", "\\\\", "\\/"};
#else
  const std::vector<std::string> endings = {"/", "//"};
#endif
  for (const std::string& ending : endings) {
    const std::string path = folder("dirlink") + ending;
    SCOPED_TRACE(path);
    const auto own = fs::own_attributes(path);
    ASSERT_TRUE(own);
    EXPECT_TRUE(own->reparse_point);
    const auto store = TrustStore::open(path);
    EXPECT_EQ(store ? std::string("opened") : std::string(error_name(store.error())),
              "invalid_state");
  }
  // The same spellings of a real directory open, and the store keeps the path as given.
  for (const std::string& ending : endings) {
    const std::string path = folder("real/inside") + ending;
    SCOPED_TRACE(path);
    const auto store = TrustStore::open(path);
    ASSERT_TRUE(store) << error_name(store.error());
    EXPECT_EQ(store.value().directory(), path);
  }
}

#ifndef _WIN32
// Wine presents links to files as plain files, so these run natively only.

TEST(StoreLinks, ALockFileThatIsALinkIsRefusedAndItsTargetUntouched) {
  TempDir dir;
  TempDir elsewhere;
  elsewhere.write("target", "keep");
  struct Case {
    const char* name;
    std::string target;
  };
  for (const Case& c :
       {Case{"to a file", elsewhere.file("target")}, Case{"dangling", elsewhere.file("missing")}}) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(dir.file(kLockFile));
    std::filesystem::create_symlink(c.target, dir.file(kLockFile));
    const auto store = TrustStore::open(dir.str());
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), Error::invalid_state);
  }
  EXPECT_EQ(elsewhere.read("target"), "keep");
  EXPECT_EQ(elsewhere.entries(), std::set<std::string>{"target"});
}

TEST(StoreLinks, AStateFileOrMarkerThatIsALinkIsRefused) {
  const CatalogFixture f;
  for (const std::string_view name : {kStateFile, kInitializedFile}) {
    SCOPED_TRACE(std::string(name));
    TempDir dir;
    TempDir elsewhere;
    {
      auto store = TrustStore::open(dir.str());
      ASSERT_TRUE(store);
      ASSERT_TRUE(store.value().verify(f.catalog(), f.policy, f.now));
    }
    // The link leads to a copy of the very same, valid file.
    elsewhere.write(name, dir.read(name));
    std::filesystem::remove(dir.file(name));
    std::filesystem::create_symlink(elsewhere.file(name), dir.file(name));

    auto store = TrustStore::open(dir.str());
    ASSERT_TRUE(store);
    const auto again = store.value().verify(f.catalog(), f.policy, f.now);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), Error::invalid_state);
  }
}
#endif

}  // namespace
}  // namespace orvo::trust
