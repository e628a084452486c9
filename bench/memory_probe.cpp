// The process whose peak memory the peak-memory benchmark measures (peak_memory_bench.cpp):
//   orvo_bench_memory_probe <state dir> <catalog file> <policy file> <report file> [<now>]
// It reads its inputs and prepares the cryptography, notes its peak resident size so far, verifies
// the catalog against the state directory once, and writes both peaks, in KiB, to the report file:
// "<before> <after>". The peak is the kernel's high-water mark of this process's own memory
// (VmHWM of /proc/self/status); ru_maxrss is not used, since Linux carries the spawning process's
// peak into it across exec. <now> is the verification's time in Unix seconds (default the
// benchmarks' fixed time). scripts/bench.sh also runs it under strace to count the flushes of one
// verification. Exit code 0, or 1 when the verification did not succeed.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "crypto.h"
#include "orvo_update_trust.h"

namespace {

std::string read_all(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const std::uint8_t* bytes(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// VmHWM in KiB, or -1.
long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      std::istringstream fields(line.substr(6));
      long kib = -1;
      fields >> kib;
      return kib;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    return 64;
  }
  const std::uint64_t now = argc == 6 ? std::strtoull(argv[5], nullptr, 10) : 1'800'000'000;
  const std::string directory = argv[1];
  const std::string catalog = read_all(argv[2]);
  const std::string policy = read_all(argv[3]);
  if (!orvo::trust::crypto_ready() || catalog.empty() || policy.empty()) {
    return 2;
  }
  const long before = peak_kib();
  OrvoVerifiedOffer* offer = nullptr;
  const std::int32_t code =
      orvo_update_trust_verify(bytes(catalog), catalog.size(), bytes(policy), policy.size(),
                               bytes(directory), directory.size(), now, &offer);
  const long after = peak_kib();
  orvo_update_trust_offer_free(offer);
  std::ofstream(argv[4]) << before << ' ' << after;
  return code == 0 ? 0 : 1;
}
