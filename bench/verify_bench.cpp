// Verification through the library interface, each beside the floor that bounds it from below:
//  - with a fresh state directory (every iteration starts without "state.json" and
//    "initialized"), against one strict Ed25519 verification plus one write, flush and rename of
//    the same state bytes;
//  - with the largest state (4,096 identities, close to 2 MiB) and the largest catalog, verifying
//    and revalidating, against reading, writing, flushing and renaming that many bytes.
// The directories live in the temporary folder (TMPDIR): put it on the disk the state would use.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "inputs.h"
#include "orvo_update_trust.h"
#include "trust_limits.h"

namespace orvo::bench {
namespace {

namespace sfs = std::filesystem;

std::int32_t verify(const Bytes& catalog, const std::string& directory, OrvoVerifiedOffer** offer) {
  const std::string& p = policy_json();
  return orvo_update_trust_verify(
      catalog.data(), catalog.size(), reinterpret_cast<const std::uint8_t*>(p.data()), p.size(),
      reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(), kNow, offer);
}

std::string read_all(const sfs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_VerifyFreshState(benchmark::State& state) {
  const ScratchDirectory dir;
  const std::string directory = dir.str();
  for (auto _ : state) {
    OrvoVerifiedOffer* offer = nullptr;
    if (verify(first_catalog(), directory, &offer) != 0) {
      state.SkipWithError("verification failed");
      break;
    }
    orvo_update_trust_offer_free(offer);
    state.PauseTiming();
    sfs::remove(dir.path() / trust::kStateFile);
    sfs::remove(dir.path() / trust::kInitializedFile);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_VerifyFreshState)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FloorFreshState(benchmark::State& state) {
  const ScratchDirectory dir;
  OrvoVerifiedOffer* offer = nullptr;
  if (verify(first_catalog(), dir.str(), &offer) != 0) {
    state.SkipWithError("verification failed");
    return;
  }
  orvo_update_trust_offer_free(offer);
  const std::string text = read_all(dir.path() / trust::kStateFile);
  const SignedMessage signed_bytes = signed_message(first_catalog());
  const sfs::path target = dir.path() / "floor.json";
  for (auto _ : state) {
    if (!trust::ed25519_verify(key().public_key, signed_bytes.message, signed_bytes.signature)) {
      state.SkipWithError("signature refused");
      break;
    }
    write_flush_rename(dir.path(), target, text);
  }
}
BENCHMARK(BM_FloorFreshState)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A directory holding the largest state, as left by accepting largest_catalog().
struct LargestDirectory {
  ScratchDirectory dir;
  LargestDirectory() {
    dir.write(trust::kStateFile, largest_state());
    dir.write(trust::kInitializedFile, trust::kInitializedContent);
  }
};

void BM_VerifyLargestState(benchmark::State& state) {
  const LargestDirectory largest;
  const std::string directory = largest.dir.str();
  for (auto _ : state) {
    OrvoVerifiedOffer* offer = nullptr;
    if (verify(largest_catalog(), directory, &offer) != 0) {
      state.SkipWithError("verification failed");
      break;
    }
    orvo_update_trust_offer_free(offer);
  }
  state.counters["state_bytes"] = static_cast<double>(largest_state().size());
}
BENCHMARK(BM_VerifyLargestState)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RevalidateLargestState(benchmark::State& state) {
  const LargestDirectory largest;
  OrvoVerifiedOffer* offer = nullptr;
  if (verify(largest_catalog(), largest.dir.str(), &offer) != 0) {
    state.SkipWithError("verification failed");
    return;
  }
  for (auto _ : state) {
    if (orvo_update_trust_offer_revalidate(offer, kNow) != 0) {
      state.SkipWithError("revalidation failed");
      break;
    }
  }
  orvo_update_trust_offer_free(offer);
}
BENCHMARK(BM_RevalidateLargestState)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_FloorLargestState(benchmark::State& state) {
  const LargestDirectory largest;
  const sfs::path source = largest.dir.path() / trust::kStateFile;
  for (auto _ : state) {
    const std::string text = read_all(source);
    if (text.size() != largest_state().size()) {
      state.SkipWithError("short read");
      break;
    }
    write_flush_rename(largest.dir.path(), source, text);
  }
}
BENCHMARK(BM_FloorLargestState)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace orvo::bench
