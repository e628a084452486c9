// The worker process of the crash-safety and race tests.
//
//   orvo_robustness_worker chain <state dir> <catalog folder> <first>
//     Verifies catalogs first, first + 1, ... (files "<i>.json" of the folder, made by the test
//     from the release chain) each at now(i), and revalidates each offer at now(i) + 1, until a
//     catalog file is missing (exit 0) or the test kills it. Any other result than success ends it
//     with 10 + the verification's result code, or 30 + the revalidation's.
//
//   orvo_robustness_worker race <state dir> <catalog folder> <index> <rounds> <pause> <report>
//     For <rounds> rounds: verifies the catalog after the one the state holds (sometimes the one it
//     holds), or revalidates the offer it got last; then looks at the state. Every result must be
//     success, state_busy, or rollback_rejected for a catalog the state has already moved past;
//     every state seen must be a chain state, its sequence never lower than the one seen before
//     and its identities a continuation of the ones seen before. Pauses up to <pause> microseconds
//     (at random) after each round. Writes its counts to the report file and ends with 0, or with
//     1 and a line on stderr at the first breach.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "documents.h"
#include "error.h"
#include "lib.h"
#include "offer.h"
#include "release_chain.h"
#include "store.h"
#include "trust_limits.h"

namespace {

namespace sfs = std::filesystem;
using namespace orvo::trust;
using orvo::robustness::ReleaseChain;

constexpr int kUsage = 64;
constexpr int kLookAttempts = 10000;

struct Outcome {
  std::int32_t code = 1;
  std::optional<Error> error;
  std::optional<VerifiedOffer> offer;
};

Outcome verify(const ReleaseChain& chain, const std::string& directory, const std::string& catalog,
               std::uint64_t now) {
  const std::string& policy = chain.policy_json();
  InterfaceOutcome outcome = interface_verify(
      reinterpret_cast<const std::uint8_t*>(catalog.data()), catalog.size(),
      reinterpret_cast<const std::uint8_t*>(policy.data()), policy.size(),
      reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(), now);
  return {outcome.code, outcome.error, std::move(outcome.offer)};
}

int chain_mode(const std::string& directory, const sfs::path& catalogs, std::uint64_t first) {
  const ReleaseChain chain;
  for (std::uint64_t i = first;; ++i) {
    const auto catalog = orvo::robustness::read_file(catalogs / (std::to_string(i) + ".json"));
    if (!catalog) {
      return 0;
    }
    const Outcome verified = verify(chain, directory, *catalog, ReleaseChain::now(i));
    if (verified.code != 0) {
      std::fprintf(stderr, "catalog %llu: code %d\n", static_cast<unsigned long long>(i),
                   verified.code);
      return 10 + verified.code;
    }
    const Status again = verified.offer->revalidate(ReleaseChain::now(i) + 1);
    if (!again) {
      std::fprintf(stderr, "revalidating %llu: %s\n", static_cast<unsigned long long>(i),
                   std::string(error_name(again.error())).c_str());
      return 30 + result_code(again.error());
    }
  }
}

class RaceWorker {
 public:
  RaceWorker(std::string directory, sfs::path catalogs, unsigned index)
      : directory_(std::move(directory)), catalogs_(std::move(catalogs)), random_(index) {
    while (sfs::exists(catalogs_ / (std::to_string(highest_ + 1) + ".json"))) {
      ++highest_;
    }
  }

  // One round; false at the first breach (described in failure()).
  bool round(std::uint64_t number) {
    if (!observe()) {
      return false;
    }
    std::uint64_t subject = 0;
    Status result = Ok{};
    if (offer_ && number % 2 == 1) {
      subject = offer_->first;
      result = offer_->second.revalidate(ReleaseChain::now(subject) + 1);
      ++revalidations_;
    } else {
      subject = seen_sequence_ + 1;
      if (seen_sequence_ > 0 && random_() % 4 == 0) {
        subject = seen_sequence_;
      }
      const auto catalog =
          orvo::robustness::read_file(catalogs_ / (std::to_string(subject) + ".json"));
      if (!catalog) {
        return fail("no catalog " + std::to_string(subject));
      }
      Outcome outcome = verify(chain_, directory_, *catalog, ReleaseChain::now(subject));
      if (outcome.code == 0) {
        offer_.emplace(subject, std::move(*outcome.offer));
      } else {
        result = outcome.error ? Status(*outcome.error) : Status(Error::unconfigured);
      }
      ++verifications_;
    }
    if (result) {
      ++successes_;
      return observe();
    }
    if (result.error() == Error::state_busy) {
      ++busy_;
      return observe();
    }
    if (result.error() == Error::rollback_rejected) {
      ++rollbacks_;
      // Only a state that has moved past the catalog may refuse it as a rollback: look until the
      // state could be seen (on Windows another call may hold the lock for a moment).
      const std::uint64_t looks = observations_;
      for (int attempt = 0; observations_ == looks; ++attempt) {
        if (attempt == kLookAttempts) {
          return fail("could not look at the state after a rollback_rejected");
        }
        if (!observe()) {
          return false;
        }
        if (observations_ == looks) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
      if (seen_sequence_ <= subject) {
        return fail("rollback_rejected for " + std::to_string(subject) + " while the state holds " +
                    std::to_string(seen_sequence_));
      }
      return true;
    }
    return fail(std::string(error_name(result.error())) + " for " + std::to_string(subject));
  }

  std::string report() const {
    return std::to_string(verifications_) + " verifications, " + std::to_string(revalidations_) +
           " revalidations: " + std::to_string(successes_) + " succeeded, " +
           std::to_string(busy_) + " busy, " + std::to_string(rollbacks_) +
           " rollback_rejected after the state moved on; " + std::to_string(observations_) +
           " states seen, last sequence " + std::to_string(seen_sequence_);
  }
  const std::string& failure() const { return failure_; }

 private:
  // Looks at "state.json" (counting the look in observations_ when it could be made): it must be
  // a chain state not behind the one seen before.
  bool observe() {
#ifdef _WIN32
    // On Windows a reader's open handle makes the writer's ReplaceFileW fail (a sharing
    // violation, which the store reports as state_io): look only while holding the lock.
    auto store = TrustStore::open(directory_);
    if (!store) {
      return store.error() == Error::state_busy ? true : fail("cannot open the store to look");
    }
#endif
    const auto text = orvo::robustness::read_file(sfs::path(directory_) / std::string(kStateFile));
    ++observations_;
    if (!text) {
      return seen_sequence_ == 0 ? true : fail("state.json vanished");
    }
    const auto sequence = chain_.sequence_of(*text, highest_);
    if (!sequence) {
      return fail("state.json is not a state of the chain: " + text->substr(0, 200));
    }
    if (*sequence < seen_sequence_) {
      return fail("sequence went back from " + std::to_string(seen_sequence_) + " to " +
                  std::to_string(*sequence));
    }
    // A chain state holds releases 1..j in order: a higher sequence continues the identities seen
    // before (checked byte for byte by sequence_of), so none is ever lost.
    seen_sequence_ = *sequence;
    return true;
  }

  bool fail(std::string why) {
    failure_ = std::move(why);
    return false;
  }

  const ReleaseChain chain_;
  std::string directory_;
  sfs::path catalogs_;
  std::mt19937 random_;
  std::uint64_t highest_ = 0;  // the last catalog of the folder
  std::optional<std::pair<std::uint64_t, VerifiedOffer>> offer_;
  std::uint64_t seen_sequence_ = 0;
  std::string failure_;
  unsigned verifications_ = 0, revalidations_ = 0, successes_ = 0, busy_ = 0, rollbacks_ = 0;
  std::uint64_t observations_ = 0;
};

int race_mode(const std::string& directory, const sfs::path& catalogs, unsigned index,
              std::uint64_t rounds, std::chrono::microseconds pause, const sfs::path& report) {
  RaceWorker worker(directory, catalogs, index);
  // A random pause after each round keeps a worker whose calls find the lock taken from running
  // through all its rounds while another holds the lock once: the calls interleave.
  std::mt19937 random(index + 1000);
  std::uniform_int_distribution<long long> pause_length(0, pause.count());
  for (std::uint64_t r = 0; r < rounds; ++r) {
    if (!worker.round(r)) {
      std::fprintf(stderr, "worker %u, round %llu: %s\n", index, static_cast<unsigned long long>(r),
                   worker.failure().c_str());
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(pause_length(random)));
  }
  std::FILE* out = std::fopen(report.string().c_str(), "wb");
  if (out == nullptr) {
    return 2;
  }
  std::fputs(worker.report().c_str(), out);
  std::fclose(out);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "chain" && argc == 5) {
    return chain_mode(argv[2], argv[3], std::stoull(argv[4]));
  }
  if (mode == "race" && argc == 8) {
    return race_mode(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])),
                     std::stoull(argv[5]), std::chrono::microseconds(std::stoll(argv[6])), argv[7]);
  }
  std::fprintf(stderr, "usage: orvo_robustness_worker chain|race ...\n");
  return kUsage;
}
