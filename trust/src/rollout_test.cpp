// Staged roll-out: the payload's "rollout_permille" in both forms, the bucket and its test vector,
// the seed file's rules, where the decision stands in a verification (after the trust state's
// update, whose state stays), revalidation, and the halt that a replay cannot undo.
#include "rollout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "documents.h"
#include "fault_injection.h"
#include "lib.h"
#include "orvo_update_trust.h"
#include "random_injection.h"
#include "rules.h"
#include "store.h"
#include "trust_limits.h"
#include "verify.h"

namespace orvo::trust {
namespace {

using testing::Bytes;
using testing::CatalogFixture;
using testing::FaultInjector;
using testing::RandomInjector;
using testing::TempDir;
using testing::to_bytes;

// Seed bytes 00 01 .. 1f: the test vector's seed; the fixture's release "r-0.1.241" is in bucket
// 687 with it (python3: int.from_bytes(sha256(bytes(range(32)) + b"r-0.1.241").digest()[:8],
// "big") % 1000).
std::vector<std::uint8_t> counting_seed() {
  std::vector<std::uint8_t> seed(kRolloutSeedBytes);
  std::iota(seed.begin(), seed.end(), std::uint8_t{0});
  return seed;
}
constexpr std::uint32_t kCountingBucket = 687;
// Seed bytes all 06: bucket 83 for "r-0.1.241".
const std::vector<std::uint8_t> kLowSeed(kRolloutSeedBytes, 0x06);
// The two buckets lie on either side of 500, the permille most seed file tests use. 83 is inside
// and 687 outside, so the outcome alone tells which of the two seeds made the decision.
constexpr std::uint32_t kLowBucket = 83;

std::string seed_text(const std::vector<std::uint8_t>& bytes) {
  return hex(bytes);
}

std::string outcome(const Result<VerifiedOffer>& result) {
  return result ? "accepted" : std::string(error_name(result.error()));
}

Result<VerifiedOffer> verify_in(const TempDir& dir, const CatalogFixture& f, const Bytes& catalog,
                                std::uint64_t now) {
  // The store is local to this call, so its lock is released before the result reaches the test.
  // That lets a test verify several times in one directory, and lets an offer open the store again
  // in revalidate.
  auto store = TrustStore::open(dir.str());
  if (!store) {
    return store.error();
  }
  return store.value().verify(catalog, f.policy, now);
}

Result<VerifiedOffer> verify_in(const TempDir& dir, const CatalogFixture& f, const Payload& p) {
  // Signs the payload as it stands, so a test changes the fields of its copy first and calls this
  // afterwards.
  return verify_in(dir, f, f.catalog(p), f.now);
}

std::int32_t interface_code(const TempDir& dir, const CatalogFixture& f, const Bytes& catalog) {
  const std::string policy = f.policy_json();
  const std::string directory = dir.str();
  OrvoVerifiedOffer* offer = nullptr;
  // Goes through the exported C function with the policy as JSON text, so the row also covers the
  // mapping from an internal error to a result code. The strings behind the pointers are locals
  // that outlive the call.
  const std::int32_t code = orvo_update_trust_verify(
      catalog.data(), catalog.size(), reinterpret_cast<const std::uint8_t*>(policy.data()),
      policy.size(), reinterpret_cast<const std::uint8_t*>(directory.data()), directory.size(),
      f.now, &offer);
  // Freed whatever the result was, since callers compare only the code.
  orvo_update_trust_offer_free(offer);
  return code;
}

// The fixture's payload JSON with `member` (",\"key\":value" or a raw insertion) placed before
// the first key, in the middle or at the end.
enum class Place { first, middle, last };
std::string object_with(const Payload& p, std::string_view member, Place place) {
  std::string json = CatalogFixture::payload_json(p);
  // The member comes without a comma of its own; each branch adds the one its place needs.
  // Position 1 is just after the opening brace, and size() - 1 just before the closing one.
  switch (place) {
    case Place::first:
      json.insert(1, std::string(member) + ",");
      break;
    case Place::middle:
      // The text goes in before the comma that leads "sequence", giving ...,member,"sequence":...
      // The fixture's JSON must therefore hold that key after another one; if the search found
      // nothing, insert would throw std::out_of_range.
      json.insert(json.find(",\"sequence\""), "," + std::string(member));
      break;
    case Place::last:
      json.insert(json.size() - 1, "," + std::string(member));
      break;
  }
  return json;
}

// The array form: the 17 fields in order, then `extra` elements.
std::string array_with(const Payload& p, const std::vector<std::string>& extra) {
  const auto q = [](std::string_view text) {
    std::string out;
    append_json_string(out, text);
    return out;
  };
  // This form has no keys, so the position alone says which field a value is. The permille of `p`
  // is deliberately not written: an 18th element comes only from `extra`.
  std::string json = "[" + std::to_string(p.schema) + "," + q(p.product) + "," + q(p.environment) +
                     "," + q(p.channel) + "," + q(p.platform) + "," + q(p.architecture) + "," +
                     q(p.release_id) + "," + q(p.version) + "," + q(p.build) + "," +
                     std::to_string(p.sequence) + "," + std::to_string(p.issued_at) + "," +
                     std::to_string(p.expires_at) + "," + q(p.url) + "," + std::to_string(p.size) +
                     "," + q(p.sha256) + "," + q(p.ed_signature) + "," + q(p.notes);
  // Extra elements are raw JSON and are not quoted here, so a row can pass 250 as a number or
  // "250" with its quotes as a string.
  for (const std::string& e : extra) {
    json += "," + e;
  }
  return json + "]";
}

TEST(RolloutBucket, TheTestVectorAndTheBucketsRange) {
  RolloutSeed seed{};
  std::iota(seed.begin(), seed.end(), std::uint8_t{0});
  // Fixed numbers pin the hash input, its order, the byte order and the modulus together. A change
  // to any of them would reshuffle the early groups of installations already in the field, even if
  // the new buckets were spread just as well.
  EXPECT_EQ(rollout_bucket(seed, "r241"), 944u);
  EXPECT_EQ(rollout_bucket(seed, "r-0.1.241"), kCountingBucket);
  RolloutSeed low{};
  low.fill(0x06);
  EXPECT_EQ(rollout_bucket(low, "r-0.1.241"), kLowBucket);
  // Another release id or another seed draws another bucket, all below 1000.
  std::set<std::uint32_t> buckets;
  for (int i = 0; i < 64; ++i) {
    const std::string release_id = std::string("r") += std::to_string(i);
    const std::uint32_t bucket = rollout_bucket(seed, release_id);
    EXPECT_LT(bucket, kRolloutBuckets);
    buckets.insert(bucket);
  }
  // 64 draws from 1000 buckets collide only about twice on average, so more than 32 different
  // values leaves a wide margin. If the release id were ignored, the set would hold a single
  // bucket.
  EXPECT_GT(buckets.size(), 32u) << "the release id does not reach the bucket";
}

TEST(RolloutSeedText, OnlySixtyFourLowerCaseHexDigitsAreASeed) {
  const std::string good = seed_text(counting_seed());
  struct Row {
    const char* name;
    std::string text;
    bool seed;
  };
  // Each refused row breaks one rule. The upper-case and "g" rows keep the full 64 characters, so
  // the length test lets them through and only the digit test can refuse them; in the upper-case
  // row just the letters of bytes 0A to 0F differ from the good text.
  const std::vector<Row> rows = {
      {"64 lower-case hex digits", good, true},
      {"63 digits", good.substr(1), false},
      {"65 digits", good + "0", false},
      {"a trailing line feed", good + "\n", false},
      {"upper-case digits", "0001020304050607" + std::string("08090A0B0C0D0E0F") + good.substr(32),
       false},
      {"a non-hex letter", "g" + good.substr(1), false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto parsed = parse_rollout_seed(to_bytes(row.text));
    EXPECT_EQ(parsed.has_value(), row.seed);
    if (parsed) {
      // Encoding the parsed bytes again must give the same text, which shows that the digits were
      // decoded in order and not merely accepted.
      EXPECT_EQ(hex(*parsed), row.text);
    }
  }
}

TEST(RolloutField, ThePermilleIsReadInBothFormsAndEveryOtherShapeIsAnInvalidPayload) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    std::string payload_json;
    std::optional<std::uint32_t> permille;  // nullopt: not a payload (invalid_payload)
  };
  const Payload& p = f.payload;
  // The rows hold raw JSON rather than payload structs, because most of the refused shapes, such
  // as -0, 5e2 or a repeated key, cannot be expressed by a numeric field.
  const std::vector<Row> rows = {
      {"absent (object)", CatalogFixture::payload_json(p), 1000},
      {"0 at the end", object_with(p, "\"rollout_permille\":0", Place::last), 0},
      {"1 first", object_with(p, "\"rollout_permille\":1", Place::first), 1},
      {"999 in the middle", object_with(p, "\"rollout_permille\":999", Place::middle), 999},
      {"1000 written", object_with(p, "\"rollout_permille\":1000", Place::last), 1000},
      {"1001", object_with(p, "\"rollout_permille\":1001", Place::last), std::nullopt},
      {"2^32", object_with(p, "\"rollout_permille\":4294967296", Place::last), std::nullopt},
      {"a string", object_with(p, "\"rollout_permille\":\"500\"", Place::last), std::nullopt},
      {"null", object_with(p, "\"rollout_permille\":null", Place::last), std::nullopt},
      {"negative", object_with(p, "\"rollout_permille\":-1", Place::last), std::nullopt},
      {"-0", object_with(p, "\"rollout_permille\":-0", Place::last), std::nullopt},
      {"a fraction", object_with(p, "\"rollout_permille\":500.0", Place::last), std::nullopt},
      {"an exponent", object_with(p, "\"rollout_permille\":5e2", Place::last), std::nullopt},
      {"a leading zero", object_with(p, "\"rollout_permille\":0500", Place::last), std::nullopt},
      {"a boolean", object_with(p, "\"rollout_permille\":true", Place::last), std::nullopt},
      {"the key twice",
       object_with(p, "\"rollout_permille\":500,\"rollout_permille\":500", Place::last),
       std::nullopt},
      {"17 elements (absent)", array_with(p, {}), 1000},
      {"18 elements", array_with(p, {"250"}), 250},
      {"18 elements, 1001", array_with(p, {"1001"}), std::nullopt},
      {"18 elements, a string", array_with(p, {"\"250\""}), std::nullopt},
      {"19 elements", array_with(p, {"250", "250"}), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.name) + ": " + row.payload_json.substr(0, 40));
    const Bytes bytes = to_bytes(row.payload_json);
    const auto read = read_payload(bytes);
    // The reader refuses shapes; the range is a field rule checked with the other fields.
    if (read) {
      // 1001 is a well-formed number that fits the field, so it is the range rule here that has to
      // refuse it. A row without a permille may fail in the reader or in this check, but it must
      // fail in one of them.
      EXPECT_EQ(check_payload(f.policy, *read, f.now).ok(), row.permille.has_value());
      if (row.permille) {
        EXPECT_EQ(read->rollout_permille, *row.permille);
      }
    } else {
      EXPECT_FALSE(row.permille.has_value()) << "a valid field was not read";
    }
    // Through the interface: result 3, or (a valid field) 0 or 6 by the installation's bucket.
    TempDir dir;
    // The directory is new, so a permille of 1 to 999 draws this seed and gets bucket 83. The rows
    // with 250 and 999 are then inside, and the row with 1 is outside.
    RandomInjector random(kLowSeed);
    const std::int32_t code = interface_code(dir, f, f.catalog_of_payload_bytes(bytes));
    if (!row.permille) {
      EXPECT_EQ(code, ORVO_UPDATE_TRUST_INPUT);
      // The lock file comes from opening the store. Neither a state nor a seed may appear, because
      // a payload that fails its checks must not advance the sequence or use up a random draw.
      EXPECT_EQ(dir.entries(), (std::set<std::string>{std::string(kLockFile)}))
          << "a refused payload changed the state directory";
    } else {
      // The same comparison covers the ends too: 83 < 0 is false, which gives code 6, and 83 <
      // 1000 is true, which gives 0.
      EXPECT_EQ(code,
                kLowBucket < *row.permille ? ORVO_UPDATE_TRUST_OK : ORVO_UPDATE_TRUST_NOT_NEWER);
    }
  }
}

TEST(RolloutField, ThePermilleIsNotPartOfTheReleaseFingerprint) {
  const CatalogFixture f;
  Payload halted = f.payload;
  halted.rollout_permille = 0;
  // Halting or widening a release signs the same release id again with another permille. If the
  // permille counted towards the fingerprint, such a catalog would describe a different release
  // under a known id.
  EXPECT_EQ(immutable_identity(halted), immutable_identity(f.payload));
  // Control: a fingerprinted field does move it.
  Payload renamed = f.payload;
  renamed.notes = "Other";
  EXPECT_NE(immutable_identity(renamed), immutable_identity(f.payload));
}

TEST(RolloutDecision, TheBucketBelowThePermilleIsInAndTheCodeIsSixOutside) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    std::optional<std::uint32_t> permille;  // nullopt: the field absent
    const char* expected;
  };
  // The rows at 687 and 688 fix the edge of the comparison: the bucket is 687, and 687 < 687 is
  // false while 687 < 688 is true. The rows at 1 and 999 check the smallest and largest values
  // that need a seed.
  const std::vector<Row> rows = {
      {"absent: everyone", std::nullopt, "accepted"},
      {"1000: everyone", 1000, "accepted"},
      {"0: nobody", 0, "not_in_rollout"},
      {"the bucket itself is outside", kCountingBucket, "not_in_rollout"},
      {"one above the bucket is inside", kCountingBucket + 1, "accepted"},
      {"1 is outside bucket 687", 1, "not_in_rollout"},
      {"999 is inside bucket 687", 999, "accepted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Payload p = f.payload;
    // An absent field and a written 1000 are the same value in the struct, as the reader also
    // fills in 1000 when the field is missing.
    p.rollout_permille = row.permille.value_or(kFullRollout);
    RandomInjector random(counting_seed());
    const auto result = verify_in(dir, f, p);
    EXPECT_EQ(outcome(result), row.expected);
    // Genuine either way: the state and the marker are written and stay.
    EXPECT_TRUE(dir.entries().contains(std::string(kStateFile)));
    EXPECT_EQ(dir.read(kInitializedFile), kInitializedContent);
    const auto state = read_state(to_bytes(dir.read(kStateFile)));
    ASSERT_TRUE(state);
    // The sequence is stored even for an installation that is refused. Without that, a machine
    // outside the roll-out would not remember a halt and would later accept an older, wider
    // catalog.
    EXPECT_EQ(state->sequence, p.sequence);
    ASSERT_EQ(state->identities.size(), 1u);
    EXPECT_EQ(state->identities[0].release_id, p.release_id);
    // The seed exists exactly when a permille of 1..999 needed it.
    const bool needs_seed = p.rollout_permille > 0 && p.rollout_permille < kFullRollout;
    // Each row has a fresh directory, so a seed file found here was made by this one verification.
    // The draw count below also catches a generator call whose result was never saved.
    EXPECT_EQ(dir.entries().contains(std::string(kRolloutSeedFile)), needs_seed);
    EXPECT_EQ(random.draws(), needs_seed ? 1u : 0u);
    if (needs_seed) {
      EXPECT_EQ(dir.read(kRolloutSeedFile), seed_text(counting_seed()));
    }
  }
  // The interface maps not_in_rollout to code 6, as a genuine catalog with nothing newer.
  TempDir dir;
  Payload halted = f.payload;
  halted.rollout_permille = 0;
  // The caller of the interface sees an ordinary "nothing newer" and not a failure, so a halted
  // release or an excluded installation raises no error for the user.
  EXPECT_EQ(interface_code(dir, f, f.catalog(halted)), ORVO_UPDATE_TRUST_NOT_NEWER);
  EXPECT_EQ(error_name(Error::not_in_rollout), "not_in_rollout");
}

// A seed file whose content is not a seed is replaced; one that is a seed is used as it is.
TEST(RolloutSeedFile, AMissingOrMalformedSeedIsReplacedAndAGoodOneIsKept) {
  const CatalogFixture f;
  const std::string counting = seed_text(counting_seed());
  const std::string low = seed_text(kLowSeed);
  struct Row {
    const char* name;
    std::optional<std::string> content;  // nullopt: no seed file
    std::string expected_seed;           // the file's content afterwards
    const char* expected;                // permille 500: bucket 687 outside, 83 inside
    std::size_t draws;
  };
  // The planted contents are built from the low seed, which would be accepted, while a replacement
  // is the counting seed, which is outside at 500. A malformed file that was trimmed or tolerated
  // would therefore show up as "accepted". The row of 100,000 letters "a" is all valid hex, so
  // only its length rules it out.
  const std::vector<Row> rows = {
      {"missing", std::nullopt, counting, "not_in_rollout", 1},
      {"a good seed is kept", low, low, "accepted", 0},
      {"empty", "", counting, "not_in_rollout", 1},
      {"a line feed after a seed", low + "\n", counting, "not_in_rollout", 1},
      {"upper-case", "AA" + low.substr(2), counting, "not_in_rollout", 1},
      {"63 digits", low.substr(1), counting, "not_in_rollout", 1},
      {"far too long", std::string(100000, 'a'), counting, "not_in_rollout", 1},
      {"binary", std::string("\0\1\2", 3), counting, "not_in_rollout", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    if (row.content) {
      // Planted before the store is first opened: a seed without any state beside it is a valid
      // start, and the verification adds the state files around it.
      dir.write(kRolloutSeedFile, *row.content);
    }
    Payload p = f.payload;
    p.rollout_permille = 500;
    RandomInjector random(counting_seed());
    EXPECT_EQ(outcome(verify_in(dir, f, p)), row.expected);
    EXPECT_EQ(dir.read(kRolloutSeedFile), row.expected_seed);
    // A kept seed must cost no draw, and a replaced one exactly one. The draw count separates
    // "kept" from "drawn again and then discarded", which the file content alone would not show.
    EXPECT_EQ(random.draws(), row.draws);
    // No temporary file is left beside the seed.
    EXPECT_EQ(dir.entries(), (std::set<std::string>{std::string(kLockFile), std::string(kStateFile),
                                                    std::string(kInitializedFile),
                                                    std::string(kRolloutSeedFile)}));
  }
}

TEST(RolloutSeedFile, AtZeroAndAThousandTheSeedIsNeitherReadNorTouched) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    std::uint32_t permille;
    const char* expected;
  };
  const std::vector<Row> rows = {{"0", 0, "not_in_rollout"},
                                 {"1000", 1000, "accepted"},
                                 // Control: in between, the same directory entry is refused.
                                 {"500", 500, "invalid_state"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // A directory under the seed's name works as a tripwire: reading the seed would fail with
    // invalid_state, so the expected outcomes at 0 and 1000 are possible only if the entry was
    // never examined.
    std::filesystem::create_directory(dir.path() / std::string(kRolloutSeedFile));
    Payload p = f.payload;
    p.rollout_permille = row.permille;
    RandomInjector random(counting_seed());
    EXPECT_EQ(outcome(verify_in(dir, f, p)), row.expected);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / std::string(kRolloutSeedFile)));
    // This holds for the control row too, because the entry is refused while being read, before a
    // new seed is considered.
    EXPECT_EQ(random.draws(), 0u);
  }
}

TEST(RolloutSeedFile, WhatIsNotARegularFileIsAStateErrorAndLeftAsItIs) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> plant;
    const char* expected;
  };
  // The control row shows that the setup accepts a proper seed at 500, so the refusals in the
  // other rows come from the kind of entry and not from the payload or the bucket.
  std::vector<Row> rows = {
      {"a regular file with a seed (control)",
       [](const TempDir& d) { d.write(kRolloutSeedFile, seed_text(kLowSeed)); }, "accepted"},
      {"a directory",
       [](const TempDir& d) {
         std::filesystem::create_directory(d.path() / std::string(kRolloutSeedFile));
       },
       "invalid_state"},
  };
#ifndef _WIN32
  // Wine shows a Linux link as the file it designates, so link rows run natively only.
  rows.push_back({"a link to a good seed",
                  [](const TempDir& d) {
                    // The link's target holds a seed that would be accepted if the link were
                    // followed. The refusal therefore shows that the entry itself is judged, not
                    // what it points to.
                    d.write("elsewhere", seed_text(kLowSeed));
                    std::filesystem::create_symlink(d.path() / "elsewhere",
                                                    d.path() / std::string(kRolloutSeedFile));
                  },
                  "invalid_state"});
  rows.push_back({"a dangling link",
                  [](const TempDir& d) {
                    std::filesystem::create_symlink(d.path() / "absent",
                                                    d.path() / std::string(kRolloutSeedFile));
                  },
                  "invalid_state"});
  rows.push_back({"a link to a directory",
                  [](const TempDir& d) {
                    std::filesystem::create_directory(d.path() / "sub");
                    std::filesystem::create_directory_symlink(
                        d.path() / "sub", d.path() / std::string(kRolloutSeedFile));
                  },
                  "invalid_state"});
#endif
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    row.plant(dir);
    // symlink_status does not follow links, so the comparison after the verification would notice
    // a link that had been replaced by a regular file with the same content.
    const auto kind_before =
        std::filesystem::symlink_status(dir.path() / std::string(kRolloutSeedFile)).type();
    Payload p = f.payload;
    p.rollout_permille = 500;
    RandomInjector random(counting_seed());
    const auto result = verify_in(dir, f, p);
    EXPECT_EQ(outcome(result), row.expected);
    if (!result) {
      // invalid_state and state_io share this one code at the interface, so only the error name
      // checked above tells the two apart.
      EXPECT_EQ(result_code(result.error()), ORVO_UPDATE_TRUST_STATE);
    }
    EXPECT_EQ(std::filesystem::symlink_status(dir.path() / std::string(kRolloutSeedFile)).type(),
              kind_before);
    // Zero in the control row as well, since its planted seed is usable. In the other rows it
    // shows that the error came before any attempt to make a replacement.
    EXPECT_EQ(random.draws(), 0u);
    if (std::string_view(row.name).starts_with("a link to a good")) {
      // Writing through the link would change this file while leaving the link's own type as it
      // was, which the type comparison would miss.
      EXPECT_EQ(dir.read("elsewhere"), seed_text(kLowSeed));
    }
  }
}

// A key rotation starts the trust state afresh under the new key; the seed is the installation's,
// not the key's, so it stays as it was and decides the new key's roll-outs too.
TEST(RolloutSeedFile, ASeedSurvivesAKeyRotation) {
  const CatalogFixture old_key;  // the key of the build before the rotation
  const CatalogFixture f;        // the key after it
  TempDir dir;
  const std::string low = seed_text(kLowSeed);
  dir.write(kRolloutSeedFile, low);
  // The injected seed differs from the planted one on purpose. If the rotation dropped the seed,
  // the new one would give bucket 687, and the release would be refused at 500 instead of
  // accepted.
  RandomInjector random(counting_seed());

  // The old build accepts a partial roll-out: the seed (bucket 83 for this release) is read, kept.
  Payload before = old_key.payload;
  before.rollout_permille = 500;
  ASSERT_EQ(outcome(verify_in(dir, old_key, before)), "accepted");
  ASSERT_EQ(dir.read(kRolloutSeedFile), low);

  // The new build retires the old key: its first catalog gives the old state way, and the roll-out
  // is decided with the same seed. Control: without the seed file the same catalog draws a new
  // seed (counting bytes, bucket 687) and is outside.
  CatalogFixture after = f;
  // A retired key is named by the digest of its public key, the same form the state uses for its
  // key_id. Only the policy of the copy changes; its catalogs are still signed with the key of
  // `f`.
  after.policy.retired_key_ids = {digest(old_key.key.public_key)};
  Payload p = after.payload;
  p.rollout_permille = 500;
  const std::optional<State> old_state = read_state(to_bytes(dir.read(kStateFile)));
  ASSERT_TRUE(old_state);
  // Makes sure the directory really holds the old key's state before the new policy meets it.
  // Otherwise the key check after the second verification could pass without any rotation having
  // taken place.
  ASSERT_EQ(old_state->key_id, digest(old_key.key.public_key));
  EXPECT_EQ(outcome(verify_in(dir, after, p)), "accepted");
  EXPECT_EQ(dir.read(kRolloutSeedFile), low);
  EXPECT_EQ(random.draws(), 0u);
  const std::optional<State> new_state = read_state(to_bytes(dir.read(kStateFile)));
  ASSERT_TRUE(new_state);
  EXPECT_EQ(new_state->key_id, digest(f.key.public_key)) << "the state did not start afresh";

  TempDir control;
  // The injector is still in force here, so the empty directory draws the counting seed. The draw
  // count of 0 was checked above, before this control adds its own draw.
  EXPECT_EQ(outcome(verify_in(control, after, p)), "not_in_rollout");
  EXPECT_EQ(control.read(kRolloutSeedFile), seed_text(counting_seed()));
}

TEST(RolloutSeedFile, AGeneratorOrWriteFailureIsAStateErrorAndLeavesNoSeed) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    bool generator_fails;
    std::optional<fs::Operation> fault;  // counted from the seed's own write
    const char* expected;
  };
  // With the counting seed the release is outside at 500, so "not_in_rollout" is the outcome when
  // the seed was stored and the decision was reached. Every failure must stop earlier with
  // state_io instead of guessing a decision.
  const std::vector<Row> rows = {
      {"control: both work", false, std::nullopt, "not_in_rollout"},
      {"the generator fails", true, std::nullopt, "state_io"},
      {"creating the temporary file fails", false, fs::Operation::create, "state_io"},
      {"writing fails", false, fs::Operation::write, "state_io"},
      {"flushing fails", false, fs::Operation::flush, "state_io"},
      {"the rename fails", false, fs::Operation::move, "state_io"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    Payload p = f.payload;
    // A state already there, so that the only file the verification creates is the seed.
    ASSERT_EQ(outcome(verify_in(dir, f, p)), "accepted");
    const std::string state_before = dir.read(kStateFile);
    p.rollout_permille = 500;
    // The higher sequence makes the second verification write the state again. The test needs that
    // write, both for counting the faults and for showing below that the state is kept when the
    // seed fails.
    p.sequence = 2;
    RandomInjector random(row.generator_fails ? std::nullopt : std::optional(counting_seed()));
    std::vector<testing::Fault> faults;
    // The number beside an operation is how many of its uses succeed first. The state file already
    // exists, so its write ends in a replace, while the new seed ends in a move. Create, write and
    // flush thus skip one use, the state's, and the move skips none.
    if (row.fault) {
      // The state's own write comes first: create, write, flush, replace; then the seed's.
      faults.push_back({*row.fault, *row.fault == fs::Operation::move ? 0 : 1});
    }
    // The injector lives only inside the lambda, so the faults end with the verification and
    // cannot disturb the file checks that follow.
    const auto result = [&] {
      FaultInjector inject(faults);
      return verify_in(dir, f, p);
    }();
    EXPECT_EQ(outcome(result), row.expected);
    // The control row also returns an error, not_in_rollout, but that is a decision with its own
    // code and not a state failure.
    if (!result && result.error() != Error::not_in_rollout) {
      EXPECT_EQ(result_code(result.error()), ORVO_UPDATE_TRUST_STATE);
    }
    // The state written for the catalog stays; a seed exists only when it was written whole.
    const auto state = read_state(to_bytes(dir.read(kStateFile)));
    ASSERT_TRUE(state);
    // The state is stored before the roll-out is decided, and a failing seed does not roll it
    // back: the sequence has moved from 1 to 2 in every row.
    EXPECT_EQ(state->sequence, 2u);
    EXPECT_NE(dir.read(kStateFile), state_before);
    const bool written = std::string_view(row.expected) == "not_in_rollout";
    // Comparing the whole set of names, and not just looking for the seed, also catches a
    // temporary file left behind by a failed write, flush or rename.
    EXPECT_EQ(dir.entries(),
              written ? (std::set<std::string>{std::string(kLockFile), std::string(kStateFile),
                                               std::string(kInitializedFile),
                                               std::string(kRolloutSeedFile)})
                      : (std::set<std::string>{std::string(kLockFile), std::string(kStateFile),
                                               std::string(kInitializedFile)}));
  }
}

TEST(RolloutHalt, AHaltSticksAgainstAReplayAndALaterCatalogResumes) {
  const CatalogFixture f;
  TempDir dir;
  // One injector and one directory serve all steps. Only the step at 500 needs a seed, so the
  // counting seed is drawn there, and bucket 687 keeps that step outside.
  RandomInjector random(counting_seed());
  struct Step {
    const char* name;
    std::uint64_t sequence;
    std::uint32_t permille;
    const char* expected;
    std::uint64_t stored_sequence;  // afterwards
  };
  // The order of the steps is the test: each one meets the state the previous one left. The replay
  // carries sequence 1 against a stored 2 and is refused as a rollback before its permille of 1000
  // can count, and resuming takes a sequence above the halt's.
  const std::vector<Step> steps = {
      {"published to everyone", 1, 1000, "accepted", 1},
      {"halted: same release, permille 0, higher sequence", 2, 0, "not_in_rollout", 2},
      {"the wider catalog replayed", 1, 1000, "rollback_rejected", 2},
      {"resumed at 500: bucket 687 still outside", 3, 500, "not_in_rollout", 3},
      {"resumed to everyone", 4, 1000, "accepted", 4},
  };
  Bytes first_catalog;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    Payload p = f.payload;
    p.sequence = step.sequence;
    p.rollout_permille = step.permille;
    // The replay is the first catalog's exact bytes.
    const Bytes catalog =
        step.sequence == 1 && !first_catalog.empty() ? first_catalog : f.catalog(p);
    // Filled only in the first step. The third step has sequence 1 again and finds it non-empty,
    // so it sends these bytes instead of signing a new catalog.
    if (first_catalog.empty()) {
      first_catalog = catalog;
    }
    const auto result = verify_in(dir, f, catalog, f.now);
    EXPECT_EQ(outcome(result), step.expected);
    const auto state = read_state(to_bytes(dir.read(kStateFile)));
    ASSERT_TRUE(state);
    // The refused replay must leave the stored sequence at 2. If it fell back to 1, the halt would
    // be forgotten and the wider catalog would be accepted the next time.
    EXPECT_EQ(state->sequence, step.stored_sequence);
    EXPECT_EQ(state->identities.size(), 1u) << "the re-signed release counts as a new one";
  }
}

TEST(RolloutRevalidation, AnOfferStopsRevalidatingWhenItsSeedMovesItOutside) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    std::function<void(const TempDir&)> change;  // between the verification and the revalidation
    std::int32_t expected;
    std::string seed_after;
  };
  // Every row starts inside with bucket 83. Drawn and planted replacements are both the counting
  // seed, so any change of the seed moves the installation to bucket 687 and out of the 500.
  const std::vector<Row> rows = {
      {"unchanged", [](const TempDir&) {}, ORVO_UPDATE_TRUST_OK, seed_text(kLowSeed)},
      {"replaced by a seed outside",
       [](const TempDir& d) { d.write(kRolloutSeedFile, seed_text(counting_seed())); },
       ORVO_UPDATE_TRUST_NOT_NEWER, seed_text(counting_seed())},
      {"deleted: a new seed is drawn (outside)",
       [](const TempDir& d) { std::filesystem::remove(d.path() / std::string(kRolloutSeedFile)); },
       ORVO_UPDATE_TRUST_NOT_NEWER, seed_text(counting_seed())},
      {"made unreadable as a seed: replaced (outside)",
       [](const TempDir& d) { d.write(kRolloutSeedFile, "not a seed"); },
       ORVO_UPDATE_TRUST_NOT_NEWER, seed_text(counting_seed())},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    // Planted before the verification so that the offer is accepted without a draw. The injector's
    // seed is then used only if revalidating has to make a new one.
    dir.write(kRolloutSeedFile, seed_text(kLowSeed));
    Payload p = f.payload;
    p.rollout_permille = 500;
    RandomInjector random(counting_seed());
    const auto verified = verify_in(dir, f, p);
    ASSERT_EQ(outcome(verified), "accepted");
    row.change(dir);
    // The offer carries its own catalog, policy and directory path, so nothing is passed in but
    // the time. It opens the store by that path, which is why `dir` must still exist. The five
    // seconds show that a later time alone does not end the offer, as the unchanged row still
    // passes.
    const Status again = verified.value().revalidate(f.now + 5);
    EXPECT_EQ(again ? ORVO_UPDATE_TRUST_OK : result_code(again.error()), row.expected);
    // Revalidating is not read-only: a missing or malformed seed is replaced on disk even though
    // the answer is a refusal, so later checks keep using the new seed.
    EXPECT_EQ(dir.read(kRolloutSeedFile), row.seed_after);
  }
}

}  // namespace
}  // namespace orvo::trust
