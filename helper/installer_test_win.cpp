// The installer hand-off against a fake trust library, a block in memory and real files: the
// checks of a downloaded file (name, size, digest, path) and the one installer start, with the
// test stand-in of a release's installer, which records each start in installer.log beside it.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "helper/callbacks.h"
#include "helper/installer_win.h"
#include "helper/test_fakes_win.h"

namespace orvo::helper {
namespace {

using testing::BoundContext;
using testing::fakeOffer;
using testing::ScratchFolder;
using testing::SeenEvent;
using namespace testing::events;

const std::string kPayload = "the verified release's bytes";

void offerFor(const std::string& bytes) {
  fakeOffer().fields[ORVO_UPDATE_TRUST_FIELD_SHA256] = testing::sha256Hex(bytes);
  fakeOffer().size = bytes.size();
}

struct DownloadRow {
  const char* name;
  std::function<std::wstring(const ScratchFolder&)> path;  // the path the framework reports
  std::function<void()> offer;                             // changes to the offer of kPayload
  int expected;
  std::vector<SeenEvent> events;
};

// `downloaded` holds a file only when its name is "installer.exe" and its size and digest are the
// offer's; the events tell the parent that a check began and how it ended.
TEST(Installer, DownloadedFileIsCheckedAgainstTheOffer) {
  const auto saved = [](const ScratchFolder& folder) {
    return folder.write(L"installer.exe", kPayload);
  };
  const auto none = [] {};
  const std::vector<DownloadRow> rows = {
      {"verified", saved, none, kDownloadVerified, {kVerifying, kReady}},
      {"no path", [](const ScratchFolder&) { return std::wstring(); }, none, kDownloadRefused, {}},
      {"offer no longer valid",
       saved,
       [] { fakeOffer().revalidateDefault = ORVO_UPDATE_TRUST_EXPIRED; },
       kDownloadRefused,
       {}},
      {"other name",
       [](const ScratchFolder& folder) { return folder.write(L"setup.exe", kPayload); },
       none,
       kDownloadRefused,
       {}},
      {"name in other letter case",
       [](const ScratchFolder& folder) { return folder.write(L"Installer.exe", kPayload); },
       none,
       kDownloadRefused,
       {}},
      {"name with a suffix",
       [](const ScratchFolder& folder) { return folder.write(L"installer.exe.part", kPayload); },
       none,
       kDownloadRefused,
       {}},
      {"slash before the name",
       [](const ScratchFolder& folder) {
         std::wstring path = folder.write(L"installer.exe", kPayload);
         path.replace(path.rfind(L'\\'), 1, L"/");
         return path;
       },
       none,
       kDownloadRefused,
       {}},
      {"path longer than the limit",
       [](const ScratchFolder&) {
         return L"C:\\" + std::wstring(kMaxInstallerPathChars, L'a') + L"\\installer.exe";
       },
       none,
       kDownloadRefused,
       {}},
      {"relative path (no folder)",
       [](const ScratchFolder&) { return std::wstring(kInstallerName); },
       none,
       kDownloadRefused,
       {kVerifying}},
      {"missing file",
       [](const ScratchFolder& folder) { return folder.path() + L"\\installer.exe"; },
       none,
       kDownloadRefused,
       {kVerifying}},
      {"one byte longer than the offer",
       [](const ScratchFolder& folder) { return folder.write(L"installer.exe", kPayload + "!"); },
       none,
       kDownloadRefused,
       {kVerifying}},
      {"one byte shorter than the offer",
       [](const ScratchFolder& folder) {
         return folder.write(L"installer.exe", kPayload.substr(1));
       },
       none,
       kDownloadRefused,
       {kVerifying}},
      {"the offer's digest, but shorter than the offer's size",
       [](const ScratchFolder& folder) {
         return folder.write(L"installer.exe", kPayload.substr(1));
       },
       [] {
         fakeOffer().fields[ORVO_UPDATE_TRUST_FIELD_SHA256] =
             testing::sha256Hex(kPayload.substr(1));
       },
       kDownloadRefused,
       {kVerifying}},
      {"same size, other digest",
       [](const ScratchFolder& folder) {
         std::string other = kPayload;
         other[0] ^= 1;
         return folder.write(L"installer.exe", other);
       },
       none,
       kDownloadRefused,
       {kVerifying}},
      {"offer without a digest",
       saved,
       [] { fakeOffer().fields.erase(ORVO_UPDATE_TRUST_FIELD_SHA256); },
       kDownloadRefused,
       {kVerifying}},
  };
  for (const DownloadRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    ScratchFolder folder;
    offerFor(kPayload);
    row.offer();
    const std::wstring path = row.path(folder);
    EXPECT_EQ(downloaded(path.empty() ? nullptr : path.c_str()), row.expected);
    EXPECT_EQ(scene.events(), row.events);
    const Context& context = scene.context();
    if (row.expected == kDownloadVerified) {
      EXPECT_EQ(context.installer.path, path);
      EXPECT_TRUE(context.installer.file.valid());
      EXPECT_TRUE(context.installer.directory.valid());
      // Held shared for reading only: nobody can write it or replace it any more.
      std::ofstream writer(std::filesystem::path(path), std::ios::binary | std::ios::app);
      EXPECT_FALSE(writer.is_open());
    } else {
      EXPECT_TRUE(context.installer.path.empty());
      EXPECT_FALSE(context.installer.file.valid());
    }
  }
}

// The stand-in installer copied into a case folder, with the offer made for its bytes.
class HeldInstaller {
 public:
  HeldInstaller() {
    std::ifstream in(std::filesystem::path(ORVO_STANDIN_INSTALLER), std::ios::binary);
    bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    path_ = folder_.write(L"installer.exe", bytes_);
    offerFor(bytes_);
  }
  const std::wstring& path() const { return path_; }
  const ScratchFolder& folder() const { return folder_; }
  // The command lines the stand-in recorded, one per start.
  std::vector<std::string> starts() const {
    std::vector<std::string> lines;
    std::ifstream log(std::filesystem::path(folder_.path() + L"\\installer.log"));
    for (std::string line; std::getline(log, line);) {
      lines.push_back(line);
    }
    return lines;
  }

 private:
  ScratchFolder folder_;
  std::string bytes_;
  std::wstring path_;
};

// Waits up to five seconds for the stand-in's record of `count` starts.
std::vector<std::string> awaitStarts(const HeldInstaller& installer, std::size_t count) {
  for (int i = 0; i < 50 && installer.starts().size() < count; ++i) {
    Sleep(100);
  }
  return installer.starts();
}

struct HandoffRow {
  const char* name;
  bool download;                                          // `downloaded` held the file first
  std::function<std::wstring(const HeldInstaller&)> ask;  // the path `runInstaller` is given
  std::function<void(BoundContext&)> before;              // after the download, before the start
  int expected;
  std::int32_t handoff;
  std::vector<SeenEvent> laterEvents;  // after those of the download
  bool finished;
  bool started;
};

// `runInstaller` starts only the held file, only while the offer holds, and only once per block:
// it claims the block's hand-off first, and a refusal after the claim settles it as failed.
TEST(Installer, HandOffStartsTheHeldInstallerOnce) {
  const auto held = [](const HeldInstaller& installer) { return installer.path(); };
  const auto nothing = [](BoundContext&) {};
  const std::vector<HandoffRow> rows = {
      {"held path",
       true,
       held,
       nothing,
       kInstallerStarted,
       orvo::kHandoffStarted,
       {kInstalling},
       false,
       true},
      {"nothing held",
       false,
       held,
       nothing,
       kInstallerRefused,
       orvo::kHandoffNone,
       {},
       false,
       false},
      {"no path",
       true,
       [](const HeldInstaller&) { return std::wstring(); },
       nothing,
       kInstallerRefused,
       orvo::kHandoffNone,
       {},
       false,
       false},
      {"another spelling of the held path",
       true,
       [](const HeldInstaller& installer) {
         std::wstring other = installer.path();
         other.replace(other.rfind(L'\\'), 1, L"/");
         return other;
       },
       nothing,
       kInstallerRefused,
       orvo::kHandoffNone,
       {},
       false,
       false},
      {"offer no longer valid",
       true,
       held,
       [](BoundContext&) { fakeOffer().revalidateDefault = ORVO_UPDATE_TRUST_EXPIRED; },
       kInstallerRefused,
       orvo::kHandoffNone,
       {},
       false,
       false},
      {"offer revoked between the claim and the start",
       true,
       held,
       [](BoundContext&) {
         fakeOffer().revalidateAnswers = {ORVO_UPDATE_TRUST_OK, ORVO_UPDATE_TRUST_OK,
                                          ORVO_UPDATE_TRUST_EXPIRED};
       },
       kInstallerRefused,
       orvo::kHandoffFailed,
       {kRevoked},
       true,
       false},
      {"hand-off already claimed",
       true,
       held,
       [](BoundContext& scene) { ASSERT_TRUE(orvo::claimHandoff(&scene.block())); },
       kInstallerRefused,
       orvo::kHandoffClaimed,
       {},
       false,
       false},
      {"block closed by the parent",
       true,
       held,
       [](BoundContext& scene) { scene.closeBlock(); },
       kInstallerRefused,
       orvo::kHandoffNone,
       {},
       false,
       false},
  };
  for (const HandoffRow& row : rows) {
    SCOPED_TRACE(row.name);
    BoundContext scene;
    HeldInstaller installer;
    if (row.download) {
      ASSERT_EQ(downloaded(installer.path().c_str()), kDownloadVerified);
    }
    const std::size_t downloadEvents = scene.events().size();
    row.before(scene);
    const std::wstring asked = row.ask(installer);
    EXPECT_EQ(runInstaller(asked.empty() ? nullptr : asked.c_str()), row.expected);
    EXPECT_EQ(orvo::readHandoff(&scene.block()), row.handoff);
    const std::vector<SeenEvent> events = scene.events();
    EXPECT_EQ(std::vector<SeenEvent>(events.begin() + static_cast<std::ptrdiff_t>(downloadEvents),
                                     events.end()),
              row.laterEvents);
    EXPECT_EQ(scene.context().finished.load(), row.finished);
    const std::vector<std::string> starts = awaitStarts(installer, row.started ? 1 : 0);
    if (row.started) {
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_TRUE(starts[0].ends_with("installer.exe\" /S")) << starts[0];
    } else {
      Sleep(300);
      EXPECT_TRUE(installer.starts().empty());
    }
  }
}

// However often the framework asks, one block gets one installer start.
TEST(Installer, SecondStartIsRefused) {
  BoundContext scene;
  HeldInstaller installer;
  ASSERT_EQ(downloaded(installer.path().c_str()), kDownloadVerified);
  EXPECT_EQ(runInstaller(installer.path().c_str()), kInstallerStarted);
  EXPECT_EQ(runInstaller(installer.path().c_str()), kInstallerRefused);
  EXPECT_EQ(awaitStarts(installer, 2).size(), 1u);
  EXPECT_EQ(orvo::readHandoff(&scene.block()), orvo::kHandoffStarted);
}

// A held file that is no program: the claim is settled as failed and the parent told why.
TEST(Installer, StartThatCannotCreateTheProcessFailsTheHandOff) {
  BoundContext scene;
  ScratchFolder folder;
  offerFor(kPayload);
  const std::wstring path = folder.write(L"installer.exe", kPayload);
  ASSERT_EQ(downloaded(path.c_str()), kDownloadVerified);
  EXPECT_EQ(runInstaller(path.c_str()), kInstallerRefused);
  EXPECT_EQ(orvo::readHandoff(&scene.block()), orvo::kHandoffFailed);
  EXPECT_EQ(scene.events(), (std::vector<SeenEvent>{kVerifying, kReady, kInstallerFailed}));
  EXPECT_TRUE(scene.context().finished.load());
}

}  // namespace
}  // namespace orvo::helper
