// The two handles a start makes for the helper, as another thread of the game sees them: the test
// variant of the client runs a probe child with handle inheritance (start_probe_win.h) right after
// the duplicates are made and once CreateProcessW has returned. Neither probe may receive the
// block's mapping or the process handle; the helper itself, started with its handle list, does.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_protocol.h"
#include "parent/orvo_parent.h"
#include "start_probe_win.h"

#include <windows.h>

#include "helper_start_win.h"

namespace {

namespace child = orvo::test_child;
namespace probe = orvo::test_probe;
using orvo::parent::Block;
using orvo::parent::HelperProcess;
using orvo::parent::Mode;
using orvo::parent::WindowsError;
using probe::besideThisProgram;

std::string held(long bits) {
  if (bits < 0) {
    return "the probe did not run";
  }
  const bool mapping = (bits & probe::kHeldMapping) != 0;
  const bool parent = (bits & probe::kHeldParent) != 0;
  if (mapping && parent) {
    return "both handles";
  }
  return mapping  ? "the block's mapping"
         : parent ? "the parent's process handle"
                  : "neither handle";
}

// Probing on for the life of the object.
class Probing {
 public:
  Probing() { probe::setProbing(true); }
  ~Probing() { probe::setProbing(false); }
  Probing(const Probing&) = delete;
  Probing& operator=(const Probing&) = delete;
};

void expectNeitherHandle(const std::vector<probe::Probe>& probes) {
  ASSERT_EQ(probes.size(), 2u);
  EXPECT_EQ(probes[0].point, "afterDuplicates");
  EXPECT_EQ(probes[1].point, "afterCreateProcess");
  for (const probe::Probe& taken : probes) {
    EXPECT_EQ(held(taken.held), "neither handle") << "probe at " << taken.point;
  }
}

TEST(StartWindow, ProbesStartedDuringAStartReceiveNeitherHandle) {
  const std::wstring childPath = besideThisProgram(child::kProgramName);
  const std::wstring probePath = besideThisProgram(probe::kProbeProgram);
  ASSERT_NE(GetFileAttributesW(childPath.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_NE(GetFileAttributesW(probePath.c_str()), INVALID_FILE_ATTRIBUTES);

  Block block{child::kToken};
  std::optional<unsigned long> code;
  std::vector<probe::Probe> probes;
  {
    const Probing probing;
    const auto helper = orvo::testing::startHelper(block, childPath, Mode::install);
    probes = probe::probes();
    code = helper->wait(INFINITE);
  }
  expectNeitherHandle(probes);
  // Control: the helper received both (it checks the block and the parent, then sets `exited`).
  EXPECT_EQ(code, std::optional<unsigned long>(child::kExitDone));
  EXPECT_TRUE(block.exited());
}

TEST(StartWindow, FailedStartLeavesNoInheritableDuplicate) {
  Block block{child::kToken};
  std::vector<probe::Probe> probes;
  {
    const Probing probing;
    try {
      HelperProcess helper(block, L"C:\\orvo-no-such-directory\\helper.exe", Mode::check);
      ADD_FAILURE() << "a missing program started";
    } catch (const WindowsError& error) {
      EXPECT_STREQ(error.call(), "CreateProcessW");
    }
    probes = probe::probes();
  }
  expectNeitherHandle(probes);
  // After the failed start: no probe receives either handle, and neither value names an
  // inheritable handle of this process.
  const probe::Probe after = probe::probeNow(probe::lastMapping(), probe::lastParent());
  EXPECT_EQ(held(after.held), "neither handle");
  for (void* value : {probe::lastMapping(), probe::lastParent()}) {
    DWORD flags = 0;
    if (GetHandleInformation(value, &flags)) {
      EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u) << "an inheritable handle stayed behind";
    }
  }
}

}  // namespace
