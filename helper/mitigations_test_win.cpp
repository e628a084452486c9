// The helper's process mitigation policies: what each asks SetProcessMitigationPolicy for, that a
// missing function or a refused policy only comes back as an outcome (the caller runs on), and
// what the system of this test run answers for the real function.
#include <cstdio>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "helper/mitigations_win.h"

namespace {

namespace mitigations = orvo::helper::mitigations;
using mitigations::Outcome;

// One call a fake SetProcessMitigationPolicy saw: the policy and its flags word.
struct Call {
  PROCESS_MITIGATION_POLICY policy;
  DWORD flags;
  SIZE_T size;
};
std::vector<Call> calls;
bool refuseAll = false;

BOOL WINAPI fakeSetPolicy(PROCESS_MITIGATION_POLICY policy, PVOID buffer, SIZE_T size) {
  DWORD flags = 0;
  std::memcpy(&flags, buffer, sizeof flags);
  calls.push_back({policy, flags, size});
  if (refuseAll) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

class Mitigations : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    refuseAll = false;
  }
};

TEST_F(Mitigations, EachPolicyAsksForItsFlagsOnly) {
  // The flags words as the structures lay them out, bit 0 first:
  //  image load: NoRemoteImages (0), NoLowMandatoryLabelImages (1), PreferSystem32Images (2);
  //  extension points: DisableExtensionPoints (0);
  //  strict handles: RaiseExceptionOnInvalidHandleReference (0),
  //                  HandleExceptionsPermanentlyEnabled (1).
  constexpr DWORD kImageLoad = 0x6;
  constexpr DWORD kExtensionPoints = 0x1;
  constexpr DWORD kStrictHandles = 0x3;

  const mitigations::LoadOutcome load = mitigations::loadPolicies(fakeSetPolicy);
  EXPECT_EQ(load.imageLoad, Outcome::applied);
  EXPECT_EQ(load.extensionPoints, Outcome::applied);
  EXPECT_EQ(mitigations::strictHandles(fakeSetPolicy), Outcome::applied);

  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].policy, ProcessImageLoadPolicy);
  EXPECT_EQ(calls[0].flags, kImageLoad) << "not NoRemoteImages: games run from network shares";
  EXPECT_EQ(calls[0].size, sizeof(PROCESS_MITIGATION_IMAGE_LOAD_POLICY));
  EXPECT_EQ(calls[1].policy, ProcessExtensionPointDisablePolicy);
  EXPECT_EQ(calls[1].flags, kExtensionPoints);
  EXPECT_EQ(calls[1].size, sizeof(PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY));
  EXPECT_EQ(calls[2].policy, ProcessStrictHandleCheckPolicy);
  EXPECT_EQ(calls[2].flags, kStrictHandles);
  EXPECT_EQ(calls[2].size, sizeof(PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY));
}

TEST_F(Mitigations, ARefusedPolicyIsAnOutcomeAndTheOthersAreStillAskedFor) {
  refuseAll = true;
  const mitigations::LoadOutcome load = mitigations::loadPolicies(fakeSetPolicy);
  EXPECT_EQ(load.imageLoad, Outcome::refused);
  EXPECT_EQ(load.extensionPoints, Outcome::refused);
  EXPECT_EQ(mitigations::strictHandles(fakeSetPolicy), Outcome::refused);
  EXPECT_EQ(calls.size(), 3u) << "a refusal kept a later policy from being asked for";
}

TEST_F(Mitigations, AMissingFunctionIsAnOutcome) {
  const mitigations::LoadOutcome load = mitigations::loadPolicies(nullptr);
  EXPECT_EQ(load.imageLoad, Outcome::unavailable);
  EXPECT_EQ(load.extensionPoints, Outcome::unavailable);
  EXPECT_EQ(mitigations::strictHandles(nullptr), Outcome::unavailable);
}

const char* word(Outcome outcome) {
  switch (outcome) {
    case Outcome::applied:
      return "applied";
    case Outcome::refused:
      return "refused";
    case Outcome::unavailable:
      return "unavailable";
  }
  return "?";
}

// The real function, resolved as the helper resolves it. What the system answers is printed, not
// required: Windows 8 and later have the function; Wine's answers are its own.
TEST_F(Mitigations, TheSystemsFunctionIsResolvedFromKernel32) {
  const mitigations::SetPolicy set = mitigations::resolve();
  ASSERT_NE(set, nullptr) << "SetProcessMitigationPolicy missing from kernel32";
  const mitigations::LoadOutcome load = mitigations::loadPolicies(set);
  const Outcome handles = mitigations::strictHandles(set);
  std::printf("image load: %s, extension points: %s, strict handles: %s\n", word(load.imageLoad),
              word(load.extensionPoints), word(handles));
  // What the system says it holds now (kept, or accepted and forgotten).
  PROCESS_MITIGATION_IMAGE_LOAD_POLICY image{};
  PROCESS_MITIGATION_EXTENSION_POINT_DISABLE_POLICY extensions{};
  PROCESS_MITIGATION_STRICT_HANDLE_CHECK_POLICY strict{};
  const HANDLE self = GetCurrentProcess();
  const bool read =
      GetProcessMitigationPolicy(self, ProcessImageLoadPolicy, &image, sizeof image) &&
      GetProcessMitigationPolicy(self, ProcessExtensionPointDisablePolicy, &extensions,
                                 sizeof extensions) &&
      GetProcessMitigationPolicy(self, ProcessStrictHandleCheckPolicy, &strict, sizeof strict);
  std::printf(
      "read back: %s, image load flags %#lx, extension point flags %#lx, strict handle "
      "flags %#lx\n",
      read ? "yes" : "no", static_cast<unsigned long>(image.Flags),
      static_cast<unsigned long>(extensions.Flags), static_cast<unsigned long>(strict.Flags));
}

}  // namespace
