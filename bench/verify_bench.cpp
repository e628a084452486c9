// Verification through the library interface, each beside the floor that bounds it from below:
//  - with a fresh state directory (every iteration starts without "state.json" and
//    "initialized"), against one strict Ed25519 verification plus one write, flush and rename of
//    the same state bytes;
//  - with the largest state (4,096 identities, close to 2 MiB) and the largest catalog, verifying
//    and revalidating, against reading, writing, flushing and renaming that many bytes;
//  - each verification against its limit: libsodium's Ed25519 verification of the same catalog
//    plus one write, flush and rename of the very bytes the library writes (the least any
//    implementation must do; the ratio on a memory file system is the library's CPU work).
// The directories live in the temporary folder (TMPDIR): put it on the disk the state would use.
#include <benchmark/benchmark.h>
#include <sodium.h>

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

std::int32_t verify(const Bytes& catalog, const std::string& directory, OrvoVerifiedOffer** offer,
                    std::uint64_t now = kNow) {
  const std::string& p = policy_json();
  return orvo_update_trust_verify(
      catalog.data(), catalog.size(), reinterpret_cast<const std::uint8_t*>(p.data()), p.size(),
      reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(), now, offer);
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

// The limit of a verification: libsodium's Ed25519 over the catalog's signed message, then the
// state bytes the library wrote for it written, flushed and renamed over a file.
void run_limit(benchmark::State& state, const Bytes& catalog, const sfs::path& directory,
               const std::string& written) {
  if (sodium_init() < 0) {
    state.SkipWithError("libsodium unavailable");
    return;
  }
  const SignedMessage m = signed_message(catalog);
  const sfs::path target = directory / "limit.json";
  for (auto _ : state) {
    if (crypto_sign_verify_detached(m.signature.data(), m.message.data(), m.message.size(),
                                    key().public_key.data()) != 0) {
      state.SkipWithError("signature refused");
      break;
    }
    write_flush_rename(directory, target, written);
  }
}

// Accepts `catalog` once in `directory`; false (the benchmark skipped) when it is refused.
bool accept_once(benchmark::State& state, const Bytes& catalog, const ScratchDirectory& directory) {
  OrvoVerifiedOffer* offer = nullptr;
  if (verify(catalog, directory.str(), &offer) != 0) {
    state.SkipWithError("verification failed");
    return false;
  }
  orvo_update_trust_offer_free(offer);
  return true;
}

void BM_LimitFreshState(benchmark::State& state) {
  const ScratchDirectory dir;
  if (accept_once(state, first_catalog(), dir)) {
    run_limit(state, first_catalog(), dir.path(), read_all(dir.path() / trust::kStateFile));
  }
}
BENCHMARK(BM_LimitFreshState)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A directory holding the largest state, as left by accepting largest_catalog().
struct LargestDirectory {
  ScratchDirectory dir;
  LargestDirectory() {
    dir.write(trust::kStateFile, largest_state());
    dir.write(trust::kInitializedFile, trust::kInitializedContent);
  }
};

// Each iteration checks a second later than the one before, as a later check would, so that the
// state changes (its last_checked_at) and is written every time.
void BM_VerifyLargestState(benchmark::State& state) {
  const LargestDirectory largest;
  const std::string directory = largest.dir.str();
  std::uint64_t now = kNow;
  for (auto _ : state) {
    OrvoVerifiedOffer* offer = nullptr;
    if (verify(largest_catalog(), directory, &offer, ++now) != 0) {
      state.SkipWithError("verification failed");
      break;
    }
    orvo_update_trust_offer_free(offer);
  }
  state.counters["state_bytes"] = static_cast<double>(largest_state().size());
}
BENCHMARK(BM_VerifyLargestState)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Revalidation in the second of the verification, as the helper does right after it: the state
// would be written with the bytes it holds, so it is read and checked but not written.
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

void BM_LimitLargestState(benchmark::State& state) {
  const LargestDirectory largest;
  if (accept_once(state, largest_catalog(), largest.dir)) {
    run_limit(state, largest_catalog(), largest.dir.path(),
              read_all(largest.dir.path() / trust::kStateFile));
  }
}
BENCHMARK(BM_LimitLargestState)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
