/*
 * Checks a finished helper run, or a snapshot of its block, against a case's expected events. All
 * but holdsEvent report through GoogleTest assertions, and a fatal one leaves only the function it
 * stands in, so the calling test carries on.
 */
#include "expected_events_win.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace orvo::testing {

void expectEvents(const HelperRun& run, const trust::Payload& offered,
                  const std::vector<ExpectedEvent>& expected) {
  // Fatal on a length mismatch, because the loop indexes both lists with the same `i`.
  ASSERT_EQ(run.events.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Event& event = run.events[i];
    SCOPED_TRACE("event " + std::to_string(i));
    EXPECT_TRUE(eventValid(event));
    EXPECT_STREQ(event.state, expected[i].state);
    EXPECT_STREQ(event.detail, expected[i].detail);
    // An event without the offer must have both texts empty; the check below stops an empty
    // offered version from matching an empty event.
    EXPECT_STREQ(event.version, expected[i].offer ? offered.version.c_str() : "");
    EXPECT_STREQ(event.build, expected[i].offer ? offered.build.c_str() : "");
    if (expected[i].offer) {
      EXPECT_FALSE(offered.version.empty()) << "no offer was served";
    }
  }
}

bool holdsEvent(const parent::Snapshot& snapshot, const ExpectedEvent& wanted) {
  for (const Event& event : snapshot.stored()) {
    if (std::string_view(event.state) == wanted.state &&
        std::string_view(event.detail) == wanted.detail) {
      return true;
    }
  }
  return false;
}

void expectOrderlyEnd(const HelperRun& run) {
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.exited, 1);
}

void expectInstallerStarts(const CaseFolder& folder, bool expectStart, std::size_t count) {
  const std::vector<std::string> starts = installerStarts(folder, expectStart);
  ASSERT_EQ(starts.size(), count);
  // With `count` 0 and no start there is no handed-over path to ask for.
  if (!starts.empty()) {
    const auto handed = folder.handedPath();
    ASSERT_TRUE(handed.has_value());
    std::string expected = "\"";
    expected += narrow(*handed);
    expected += "\" /S";
    EXPECT_EQ(starts.front(), expected);
  }
}

}  // namespace orvo::testing
