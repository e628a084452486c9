// The tool's one writer: what a target looks like after a write, a refusal and a failure.
#include "output_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "failure.h"

namespace orvo::catalog {
namespace {

namespace fs = std::filesystem;

// A fresh folder for one test, removed with its contents afterwards.
class Folder {
 public:
  Folder() {
    std::random_device random;
    path_ = fs::temp_directory_path() /
            ("orvo-output-test-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  fs::path operator/(std::string_view name) const { return path_ / name; }
  std::set<std::string> names() const {
    std::set<std::string> out;
    for (const fs::directory_entry& entry : fs::directory_iterator(path_)) {
      out.insert(entry.path().filename().string());
    }
    return out;
  }

 private:
  fs::path path_;
};

std::vector<std::uint8_t> bytes_of(std::string_view text) {
  return {text.begin(), text.end()};
}

void put(const fs::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string content(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A link at `link` to `target`; false where links cannot be made (Wine reports success and makes
// none), so that the row is skipped rather than passed.
bool link_made(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error && fs::is_symlink(fs::symlink_status(link));
}

// The message of the ToolError that `write` throws, or "" when it throws none.
template <typename Write>
std::string refusal_of(Write write) {
  try {
    write();
  } catch (const ToolError& error) {
    return error.what();
  }
  return "";
}

TEST(TemporaryBeside, AFreshUnpredictableNameInTheTargetsFolder) {
  const fs::path target = fs::path("folder") / "catalog.json";
  const fs::path first = temporary_beside(target);
  const fs::path second = temporary_beside(target);
  EXPECT_NE(first, second);
  EXPECT_EQ(first.parent_path(), target.parent_path());
  const std::string name = first.filename().string();
  const std::string head = "catalog.json.";
  ASSERT_EQ(name.size(), head.size() + 32 + 4) << name;
  EXPECT_EQ(name.substr(0, head.size()), head);
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", head.size()), head.size() + 32) << name;
  EXPECT_EQ(name.substr(head.size() + 32), ".tmp");
}

TEST(WriteOutput, AReplaceableOutputTakesTheNameWholeAndLeavesNoTemporary) {
  struct Row {
    const char* name;
    const char* before;  // what is at the target first: nullptr nothing, "link" a link
  };
  const Row rows[] = {{"no file yet", nullptr},
                      {"an earlier output", "old catalog"},
                      {"a link to another file", "link"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Folder folder;
    const fs::path target = folder / "catalog.json";
    const fs::path victim = folder / "victim.bin";
    put(victim, "someone else's file");
    if (row.before != nullptr && std::string_view(row.before) == "link") {
      if (!link_made(victim, target)) {
        GTEST_SKIP() << "no links can be made here";
      }
    } else if (row.before != nullptr) {
      put(target, row.before);
    }
    write_output(target, bytes_of("new catalog"), OutputKind::replaceable, "--out \"t\"");
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(target)));
    EXPECT_EQ(content(target), "new catalog");
    EXPECT_EQ(content(victim), "someone else's file");
    EXPECT_EQ(folder.names(), (std::set<std::string>{"catalog.json", "victim.bin"}));
  }
}

TEST(WriteOutput, ASecretNeverReplacesAName) {
  const std::string label = "--secret \"k\"";
  struct Row {
    const char* name;
    const char* before;  // nullptr nothing, "dangling" a link to nothing, else a file's text
  };
  const Row rows[] = {
      {"no file yet", nullptr}, {"an existing key", "0123\n"}, {"a link to nothing", "dangling"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Folder folder;
    const fs::path target = folder / "catalog.secret";
    if (row.before != nullptr && std::string_view(row.before) == "dangling") {
      if (!link_made(folder / "none", target)) {
        GTEST_SKIP() << "no links can be made here";
      }
    } else if (row.before != nullptr) {
      put(target, row.before);
    }
    const std::string refusal =
        refusal_of([&] { write_output(target, bytes_of("secret\n"), OutputKind::secret, label); });
    EXPECT_EQ(folder.names(), std::set<std::string>{"catalog.secret"}) << "no temporary left";
    if (row.before == nullptr) {
      EXPECT_EQ(refusal, "");
      EXPECT_EQ(content(target), "secret\n");
      continue;
    }
    EXPECT_EQ(refusal, existing_name_refusal(label));
    if (std::string_view(row.before) == "dangling") {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(target)));
      EXPECT_FALSE(fs::exists(folder / "none"));
    } else {
      EXPECT_EQ(content(target), row.before);
    }
  }
}

TEST(WriteOutput, AFailureLeavesTheTargetAsItWasAndNoTemporary) {
  const Folder folder;
  // A folder at the target's name: the final rename fails after the temporary is complete.
  const fs::path taken = folder / "catalog.json";
  fs::create_directories(taken / "inside");
  const std::string in_place = refusal_of(
      [&] { write_output(taken, bytes_of("new"), OutputKind::replaceable, "--out \"c\""); });
  EXPECT_EQ(in_place.rfind("--out \"c\" cannot be written (", 0), 0u) << in_place;
  EXPECT_NE(in_place.find("; the temporary file was removed"), std::string::npos) << in_place;
  EXPECT_TRUE(fs::is_directory(taken / "inside"));
  EXPECT_EQ(folder.names(), std::set<std::string>{"catalog.json"});

  // No folder to hold the temporary: nothing is created anywhere.
  const std::string nowhere = refusal_of([&] {
    write_output(folder / "absent" / "catalog.json", bytes_of("new"), OutputKind::replaceable,
                 "--out \"n\"");
  });
  EXPECT_EQ(nowhere.rfind("--out \"n\" cannot be written (no temporary file can be created", 0), 0u)
      << nowhere;
  EXPECT_EQ(folder.names(), std::set<std::string>{"catalog.json"});
}

}  // namespace
}  // namespace orvo::catalog
