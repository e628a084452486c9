/*
 * Checks the drawn text in two layers: fixed strings pin progressText, then table rows feed a
 * fresh ProgressBar a sequence of reports and compare everything it printed, close() included, as
 * one string. The second layer builds its expected text with progressText too, so a wrong bar or
 * count shows only in the first. Joining the output means that a missing, extra or misplaced
 * drawing fails the row.
 */
#include "progress_bar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace orvo::demo {
namespace {

using Mode = ProgressBar::Mode;

TEST(ProgressText, DrawsTheShareOfFortyColumnsAndTheCounts) {
  EXPECT_EQ(progressText(0, 100),
            "progress [........................................] 0 / 100 bytes");
  // 25 of 100 fills 25 * 40 / 100 = 10 columns.
  EXPECT_EQ(progressText(25, 100),
            "progress [##########..............................] 25 / 100 bytes");
  EXPECT_EQ(progressText(100, 100),
            "progress [########################################] 100 / 100 bytes");
  // More than the total is drawn full; no total draws empty.
  EXPECT_EQ(progressText(150, 100),
            "progress [########################################] 150 / 100 bytes");
  EXPECT_EQ(progressText(7, 0), "progress [........................................] 7 / 0 bytes");
}

struct Row {
  const char* name;
  Mode mode;
  std::uint64_t total;
  std::vector<std::uint64_t> received;  // the reports, in order
  // Kept in report order; empty means nothing at all may be printed.
  std::vector<std::uint64_t> drawn;     // the received counts whose text is printed
};

class ProgressBarRows : public testing::TestWithParam<Row> {};

TEST_P(ProgressBarRows, PrintsWhatTheRowStates) {
  const Row& row = GetParam();
  ProgressBar bar(row.mode);
  std::string printed;
  for (const std::uint64_t received : row.received) {
    printed += bar.update(received, row.total);
  }
  printed += bar.close();

  std::string expected;
  for (const std::uint64_t received : row.drawn) {
    expected += row.mode == Mode::redraw ? "\r" : "";
    expected += progressText(received, row.total);
    expected += row.mode == Mode::lines ? "\n" : "";
  }
  // close() ends a line only if one was drawn, so a redraw row without drawings expects no text.
  if (row.mode == Mode::redraw && !row.drawn.empty()) {
    expected += "\n";
  }
  EXPECT_EQ(printed, expected);
  if (row.mode == Mode::lines) {
    EXPECT_EQ(printed.find('\r'), std::string::npos) << "no carriage return outside a terminal";
  }
}

std::vector<std::uint64_t> everyFive() {
  std::vector<std::uint64_t> reports;
  // The inclusive bound makes 100 the last report; 15 falls in the same tenth as 10 and must print
  // nothing.
  for (std::uint64_t received = 0; received <= 100; received += 5) {
    reports.push_back(received);
  }
  return reports;
}

// 35 and 36 of 100 both lie in tenth 3, so only 35 is drawn; 99 of 1000 is one byte short of the
// first tenth.
const Row kRows[] = {
    {"lines_one_per_tenth",
     Mode::lines,
     100,
     everyFive(),
     {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
    {"lines_a_jump_prints_once_for_its_last_tenth", Mode::lines, 100, {0, 35, 36, 100}, {35, 100}},
    {"lines_the_same_tenth_again_prints_nothing", Mode::lines, 100, {50, 50, 55, 59}, {50}},
    {"lines_nothing_before_the_first_tenth", Mode::lines, 1000, {1, 50, 99}, {}},
    {"lines_no_total_prints_nothing", Mode::lines, 0, {10, 20}, {}},
    {"lines_past_the_total_prints_the_last_tenth_once", Mode::lines, 100, {100, 120}, {100}},
    {"redraw_every_change_then_one_line_end", Mode::redraw, 100, {0, 5, 5, 100}, {0, 5, 100}},
    {"redraw_nothing_reported_closes_nothing", Mode::redraw, 100, {}, {}},
};

INSTANTIATE_TEST_SUITE_P(Demo, ProgressBarRows, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& rowInfo) {
                           // GoogleTest requires these names to be unique and made of letters,
                           // digits and underscores.
                           return std::string(rowInfo.param.name);
                         });

}  // namespace
}  // namespace orvo::demo
