/*
 * Turns byte counts into the text of a progress bar and leaves the printing to the caller. In
 * redraw mode `update` returns a carriage return and the bar, leaving the line open until `close`
 * ends it, so `close` must come before other output. In the other mode it returns whole lines, one
 * at most for each new step reached.
 */
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

namespace orvo::demo {

namespace {

// Rounds down: 50 of 199 bytes at width 10 gives 500 / 199 = 2.
int filledOf(std::uint64_t received, std::uint64_t total, int width) {
  if (total == 0) {
    return 0;
  }
  const std::uint64_t shown = std::min(received, total);
  // shown <= total, so the product fits whenever total < 2^64 / width; the demo's totals are far
  // below that, and a larger one is scaled down first.
  if (total > UINT64_MAX / static_cast<std::uint64_t>(width)) {
    // Dividing first avoids the overflow, and the divisor cannot be 0 with a total this large.
    return static_cast<int>(shown / (total / static_cast<std::uint64_t>(width)));
  }
  return static_cast<int>(shown * static_cast<std::uint64_t>(width) / total);
}

}  // namespace

std::string progressText(std::uint64_t received, std::uint64_t total) {
  const int filled = std::min(filledOf(received, total, ProgressBar::kWidth), ProgressBar::kWidth);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(ProgressBar::kWidth - filled), '.');
  char counts[64];
  std::snprintf(counts, sizeof counts, "] %llu / %llu bytes",
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
  return "progress [" + bar + counts;
}

std::string ProgressBar::update(std::uint64_t received, std::uint64_t total) {
  if (mode_ == Mode::redraw) {
    if (drawnAny_ && received == drawn_) {
      return {};
    }
    drawnAny_ = true;
    drawn_ = received;
    open_ = true;
    std::string text = "\r";
    text += progressText(received, total);
    return text;
  }
  if (total == 0) {
    return {};
  }
  const int step = std::min(filledOf(received, total, kSteps), kSteps);
  // A jump from step 2 to 5 gives one line, and a count that falls back gives none.
  if (step <= step_) {
    return {};
  }
  step_ = step;
  return progressText(received, total) + "\n";
}

std::string ProgressBar::close() {
  if (!open_) {
    return {};
  }
  open_ = false;
  return "\n";
}

}  // namespace orvo::demo
