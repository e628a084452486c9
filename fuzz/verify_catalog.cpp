// Fuzz target: orvo_update_trust_verify on arbitrary catalog bytes, with the fixed valid policy
// and a scratch state directory emptied before every input. For any input:
//  - the result is one of the interface's codes, and an offer comes back exactly on 0;
//  - a refused catalog changes nothing in the state directory but creating the lock file;
//  - an accepted one leaves a readable state that remembers exactly its release, its offer's
//    fields are the payload's, and revalidating it at the same moment succeeds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.h"
#include "documents.h"
#include "fixture.h"
#include "orvo_update_trust.h"
#include "trust_limits.h"

namespace {

using orvo::fuzz::Bytes;
using orvo::fuzz::kNow;

const orvo::fuzz::ScratchDirectory& scratch() {
  static const orvo::fuzz::ScratchDirectory directory;
  return directory;
}

std::string copy_field(const OrvoVerifiedOffer* offer, std::uint32_t index) {
  const std::uint64_t needed = orvo_update_trust_offer_copy(offer, index, nullptr, 0);
  ORVO_FUZZ_REQUIRE(needed >= 1);
  std::string out(static_cast<std::size_t>(needed), '\xff');
  ORVO_FUZZ_REQUIRE(orvo_update_trust_offer_copy(offer, index,
                                                 reinterpret_cast<std::uint8_t*>(out.data()),
                                                 needed) == needed);
  ORVO_FUZZ_REQUIRE(out.back() == '\0');
  out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvo::trust;
  const auto& dir = scratch();
  dir.clear();
  const std::string& policy = orvo::fuzz::fixed_policy_json();
  const std::string& path = dir.path();

  OrvoVerifiedOffer* offer = nullptr;
  const std::int32_t code = orvo_update_trust_verify(
      data, size, reinterpret_cast<const std::uint8_t*>(policy.data()), policy.size(),
      reinterpret_cast<const std::uint8_t*>(path.data()), path.size(), kNow, &offer);
  ORVO_FUZZ_REQUIRE(code >= 0 && code <= 9);
  ORVO_FUZZ_REQUIRE((code == 0) == (offer != nullptr));
  // The lock file exists once the store was opened (every call that got past the argument
  // bounds), and stays empty.
  auto files = dir.snapshot();
  const auto lock = files.find(std::string(kLockFile));
  ORVO_FUZZ_REQUIRE(lock == files.end() || lock->second.empty());
  if (code != 0) {
    ORVO_FUZZ_REQUIRE(files.size() == (lock == files.end() ? 0u : 1u));
    return 0;
  }
  ORVO_FUZZ_REQUIRE(lock != files.end());

  ORVO_FUZZ_REQUIRE(files.size() == 3);
  ORVO_FUZZ_REQUIRE(files[std::string(kInitializedFile)] == kInitializedContent);
  const std::string& text = files[std::string(kStateFile)];
  const auto state = read_state(Bytes(text.begin(), text.end()));
  ORVO_FUZZ_REQUIRE(state && state->identities.size() == 1);
  const Identity& remembered = state->identities.front();
  ORVO_FUZZ_REQUIRE(copy_field(offer, 3) == remembered.version);
  ORVO_FUZZ_REQUIRE(copy_field(offer, 4) == remembered.build);
  ORVO_FUZZ_REQUIRE(copy_field(offer, 5) == remembered.release_id);
  ORVO_FUZZ_REQUIRE(copy_field(offer, 2) == remembered.artifact_sha256);
  ORVO_FUZZ_REQUIRE(state->last_checked_at == kNow);
  ORVO_FUZZ_REQUIRE(orvo_update_trust_offer_size(offer) >= 1);
  ORVO_FUZZ_REQUIRE(orvo_update_trust_offer_revalidate(offer, kNow) == 0);
  ORVO_FUZZ_REQUIRE(dir.snapshot() == files);
  orvo_update_trust_offer_free(offer);
  return 0;
}
