// Writes the benchmarks' inputs (inputs.h) as files, for the measures scripts/bench.sh takes
// outside the benchmark program (the flushes of one verification, counted under strace):
//   orvo_bench_inputs <folder>
// creates <folder>/policy.json, first_catalog.json, largest_catalog.json and largest_state.json,
// and prints the benchmarks' fixed time (Unix seconds). Exit code 0, or 1 when a file cannot be
// written.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "inputs.h"

namespace {

bool write(const std::filesystem::path& path, std::string_view content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

std::string text(const orvo::bench::Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvo_bench_inputs <folder>\n";
    return 64;
  }
  namespace bench = orvo::bench;
  const std::filesystem::path folder = argv[1];
  const bool ok = write(folder / "policy.json", bench::policy_json()) &&
                  write(folder / "first_catalog.json", text(bench::first_catalog())) &&
                  write(folder / "largest_catalog.json", text(bench::largest_catalog())) &&
                  write(folder / "largest_state.json", bench::largest_state());
  std::cout << bench::kNow << '\n';
  return ok ? 0 : 1;
}
