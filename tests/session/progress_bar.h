// The install demo's progress bar (tests/session/install_demo_win.cpp), drawn from the progress
// reports a parent reads from the block. Portable: it only makes text; the caller prints it.
//
// Two ways of drawing, chosen by whether the output is a terminal:
//  - Mode::redraw (a terminal): one line redrawn in place ("\r" before each drawing) whenever the
//    received byte count changes; close() ends the line.
//  - Mode::lines (a pipe or a file, where carriage returns would pile up into one long line): a
//    whole line per tenth of the total reached, each tenth at most once (a jump past several
//    tenths prints one line, for the last of them), and nothing for a report without a total.
// A report whose received count exceeds its total is drawn as full.
#pragma once

#include <cstdint>
#include <string>

namespace orvo::demo {

class ProgressBar {
 public:
  enum class Mode { redraw, lines };
  static constexpr int kWidth = 40;
  static constexpr int kSteps = 10;  // the lines mode prints at each tenth

  explicit ProgressBar(Mode mode) : mode_(mode) {}

  // The text to print for a report of `received` of `total` bytes; empty when nothing changes.
  [[nodiscard]] std::string update(std::uint64_t received, std::uint64_t total);

  // The text that ends an open redrawn line ("\n"), before other output; empty otherwise.
  [[nodiscard]] std::string close();

 private:
  Mode mode_;
  bool open_ = false;
  bool drawnAny_ = false;
  std::uint64_t drawn_ = 0;
  int step_ = 0;  // the last tenth printed in the lines mode
};

// "progress [####....] <received> / <total> bytes", without a line ending.
[[nodiscard]] std::string progressText(std::uint64_t received, std::uint64_t total);

}  // namespace orvo::demo
