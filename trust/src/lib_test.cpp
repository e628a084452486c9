// The library interface as its caller sees it: only the five C functions, natively and under Wine.
#include "orvo_update_trust.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base64.h"
#include "catalog_fixture.h"
#include "documents.h"
#include "trust_limits.h"
#include "offer.h"
#include "store.h"

namespace orvo::trust {
namespace {

using testing::Bytes;
using testing::CatalogFixture;
using testing::TempDir;
using testing::to_bytes;

// Result codes of the interface, as its header documents them.
constexpr std::int32_t kOk = 0;
constexpr std::int32_t kNullOrFault = 1;
constexpr std::int32_t kPolicyCode = 2;
constexpr std::int32_t kBoundsOrDocument = 3;
constexpr std::int32_t kSignatureCode = 4;
constexpr std::int32_t kIdentityCode = 5;
constexpr std::int32_t kNotNewerCode = 6;
constexpr std::int32_t kExpiredCode = 7;
constexpr std::int32_t kRollbackCode = 8;
constexpr std::int32_t kStateCode = 9;

// Offer field indices of orvo_update_trust_offer_copy.
constexpr std::uint32_t kAppcast = 0, kUrl = 1, kSha256 = 2, kVersion = 3, kBuild = 4,
                        kReleaseId = 5, kEdSignature = 6;

struct OfferFree {
  void operator()(OrvoVerifiedOffer* offer) const { orvo_update_trust_offer_free(offer); }
};
using Offer = std::unique_ptr<OrvoVerifiedOffer, OfferFree>;

const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// One call of orvo_update_trust_verify with everything it takes.
struct Call {
  Bytes catalog;
  std::string policy;
  std::string state_dir;
  std::uint64_t now = 0;

  // The code; *offer is set to a sentinel first, so that a failure must store null through it.
  std::int32_t run(Offer& offer) const {
    static char sentinel = 0;
    OrvoVerifiedOffer* out = reinterpret_cast<OrvoVerifiedOffer*>(&sentinel);
    const std::int32_t code =
        orvo_update_trust_verify(catalog.data(), catalog.size(), bytes_of(policy), policy.size(),
                                 bytes_of(state_dir), state_dir.size(), now, &out);
    offer.reset(code == kOk ? out : nullptr);
    if (code != kOk) {
      EXPECT_EQ(out, nullptr) << "a failed verification must leave the out-pointer null";
    }
    return code;
  }
  std::int32_t run() const {
    Offer ignored;
    return run(ignored);
  }
};

// A valid call: the fixture's catalog and policy, a fresh state directory, the fixture's time.
struct Scene {
  CatalogFixture fixture;
  TempDir dir;
  Call call() const { return {fixture.catalog(), fixture.policy_json(), dir.str(), fixture.now}; }
};

// The whole field through the size-query protocol; nullopt when the copy fails.
std::optional<std::string> copy_field(const OrvoVerifiedOffer* offer, std::uint32_t index) {
  const std::uint64_t needed = orvo_update_trust_offer_copy(offer, index, nullptr, 0);
  if (needed == 0) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> buffer(needed, 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer, index, buffer.data(), buffer.size()), needed);
  EXPECT_EQ(buffer.back(), 0) << "the copy ends in a NUL";
  return std::string(buffer.begin(), buffer.end() - 1);
}

// A path below `dir`, built with the platform's separators, as UTF-8 text.
std::string below(const TempDir& dir, std::initializer_list<const char*> names) {
  std::filesystem::path path = dir.path();
  for (const char* name : names) {
    path /= std::u8string(name, name + std::char_traits<char>::length(name));
  }
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// `dir`, a separator and raw bytes that need not be UTF-8 (no path conversion touches them).
std::string below_raw(const TempDir& dir, std::string_view bytes) {
#ifdef _WIN32
  constexpr char kSeparator = '\\';
#else
  constexpr char kSeparator = '/';
#endif
  return dir.str() + kSeparator + std::string(bytes);
}

std::string pad_json(std::string text, std::size_t length) {
  text.resize(length, ' ');  // whitespace after the document is allowed
  return text;
}

Bytes pad_json(Bytes bytes, std::size_t length) {
  bytes.resize(length, ' ');
  return bytes;
}

State read_state_file(const TempDir& dir) {
  const std::string text = dir.read(kStateFile);
  std::optional<State> state = read_state(to_bytes(text));
  if (!state) {
    ADD_FAILURE() << "state.json does not read back";
    return {};
  }
  return *state;
}

// ---------------------------------------------------------------------------------------------
// Every row of the error-to-code table, through orvo_update_trust_verify.

struct CodeCase {
  const char* name;
  std::function<void(Scene&, Call&)> arrange;  // changes the valid call into the failing one
  std::int32_t code;
};

void resign(Scene& s, Call& c, const std::function<void(Payload&)>& change) {
  Payload p = s.fixture.payload;
  change(p);
  c.catalog = s.fixture.catalog(p);
}

const CodeCase kCodeCases[] = {
    {"unconfigured",
     [](Scene& s, Call& c) {
       Policy p = s.fixture.policy;
       p.channel = "beta";
       c.policy = CatalogFixture::policy_json(p);
     },
     kPolicyCode},
    {"invalid_envelope", [](Scene&, Call& c) { c.catalog = to_bytes("{\"schema\":1}"); },
     kBoundsOrDocument},
    {"invalid_signature",
     [](Scene& s, Call& c) {
       // Signed over the payload bytes without the context line.
       const Bytes payload = to_bytes(CatalogFixture::payload_json(s.fixture.payload));
       c.catalog = to_bytes(CatalogFixture::envelope_json(kSchema, base64_encode(payload),
                                                          s.fixture.sign_base64(payload)));
     },
     kSignatureCode},
    {"invalid_payload",
     [](Scene& s, Call& c) {
       resign(s, c, [](Payload& p) {
         for (char& ch : p.sha256) {
           ch = (ch >= 'a' && ch <= 'f') ? static_cast<char>(ch - 'a' + 'A') : ch;
         }
       });
     },
     kBoundsOrDocument},
    {"identity_mismatch", [](Scene& s, Call& c) { resign(s, c, [](Payload& p) { p.schema = 2; }); },
     kIdentityCode},
    {"invalid_artifact_url",
     [](Scene& s, Call& c) {
       resign(s, c, [&](Payload& p) {
         p.url = s.fixture.policy.artifact_prefix + p.sha256 + "/setup.EXE";
       });
     },
     kIdentityCode},
    {"version_not_newer",
     [](Scene& s, Call& c) {
       resign(s, c, [](Payload& p) {
         p.version = "0.1.240";
         p.build = "240";
       });
     },
     kNotNewerCode},
    {"catalog_expired", [](Scene& s, Call& c) { c.now = s.fixture.payload.expires_at; },
     kExpiredCode},
    {"rollback_rejected",
     [](Scene& s, Call& c) {
       Payload later = s.fixture.payload;
       later.sequence = 2;
       Call first = c;
       first.catalog = s.fixture.catalog(later);
       ASSERT_EQ(first.run(), kOk);
       // c keeps the sequence-1 catalog of the same release: older than the accepted one.
     },
     kRollbackCode},
    {"invalid_state", [](Scene&, Call& c) { c.state_dir = "relative-state-dir"; }, kStateCode},
    {"state_io",
     [](Scene& s, Call& c) {
       c.state_dir = below(s.dir, {"missing-parent", "child"});
     },
     kStateCode},
};

class CodeTable : public ::testing::TestWithParam<CodeCase> {};

TEST_P(CodeTable, VerifyReturnsTheCodeOfTheError) {
  Scene s;
  Call c = s.call();
  GetParam().arrange(s, c);
  Offer offer;
  EXPECT_EQ(c.run(offer), GetParam().code);
  EXPECT_EQ(offer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryError, CodeTable, ::testing::ValuesIn(kCodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Verify, ValidCatalogGivesAnOfferWithThePayloadsFields) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  ASSERT_NE(offer, nullptr);
  const Payload& p = s.fixture.payload;
  const std::pair<std::uint32_t, const std::string*> fields[] = {
      {kUrl, &p.url},     {kSha256, &p.sha256},        {kVersion, &p.version},
      {kBuild, &p.build}, {kReleaseId, &p.release_id}, {kEdSignature, &p.ed_signature}};
  for (const auto& [index, value] : fields) {
    EXPECT_EQ(copy_field(offer.get(), index), *value) << "field " << index;
  }
  EXPECT_EQ(orvo_update_trust_offer_size(offer.get()), p.size);
}

TEST(Verify, LockHeldByAnotherHolderGivesStateBusy) {
  Scene s;
  Result<TrustStore> holder = TrustStore::open(s.dir.str());
  ASSERT_TRUE(holder.ok());
  EXPECT_EQ(s.call().run(), kStateCode);
}

// ---------------------------------------------------------------------------------------------
// The interface's own bounds and their order.

TEST(Bounds, NullOutPointerGivesOneWhateverElseIsWrong) {
  EXPECT_EQ(orvo_update_trust_verify(nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr), kNullOrFault);
  Scene s;
  const Call c = s.call();
  EXPECT_EQ(orvo_update_trust_verify(c.catalog.data(), c.catalog.size(), bytes_of(c.policy),
                                     c.policy.size(), bytes_of(c.state_dir), c.state_dir.size(),
                                     c.now, nullptr),
            kNullOrFault);
}

TEST(Bounds, CatalogOfTheLargestLengthIsVerifiedAndOneByteMoreIsRefusedBeforeThePolicy) {
  Scene s;
  Call c = s.call();
  c.catalog = pad_json(c.catalog, kMaxCatalogBytes);
  Offer offer;
  EXPECT_EQ(c.run(offer), kOk) << "a genuine catalog padded to the bound verifies";

  Call over = s.call();
  over.catalog = pad_json(over.catalog, kMaxCatalogBytes + 1);
  over.policy = "not a policy";
  EXPECT_EQ(over.run(), kBoundsOrDocument) << "bounds come before the policy is read";
}

TEST(Bounds, PolicyLengthBound) {
  Scene s;
  Call c = s.call();
  c.policy = pad_json(c.policy, kMaxPolicyBytes);
  EXPECT_EQ(c.run(), kOk);
  c.policy = pad_json(c.policy, kMaxPolicyBytes + 1);
  EXPECT_EQ(c.run(), kBoundsOrDocument);
}

TEST(Bounds, NullPointersAndEmptyInputsAreOutOfBounds) {
  Scene s;
  const Call c = s.call();
  OrvoVerifiedOffer* out = nullptr;
  EXPECT_EQ(orvo_update_trust_verify(nullptr, c.catalog.size(), bytes_of(c.policy), c.policy.size(),
                                     bytes_of(c.state_dir), c.state_dir.size(), c.now, &out),
            kBoundsOrDocument);
  EXPECT_EQ(orvo_update_trust_verify(c.catalog.data(), 0, bytes_of(c.policy), c.policy.size(),
                                     bytes_of(c.state_dir), c.state_dir.size(), c.now, &out),
            kBoundsOrDocument);
  EXPECT_EQ(orvo_update_trust_verify(c.catalog.data(), c.catalog.size(), nullptr, c.policy.size(),
                                     bytes_of(c.state_dir), c.state_dir.size(), c.now, &out),
            kBoundsOrDocument);
  EXPECT_EQ(orvo_update_trust_verify(c.catalog.data(), c.catalog.size(), bytes_of(c.policy), 0,
                                     bytes_of(c.state_dir), c.state_dir.size(), c.now, &out),
            kBoundsOrDocument);
  EXPECT_EQ(orvo_update_trust_verify(c.catalog.data(), c.catalog.size(), bytes_of(c.policy),
                                     c.policy.size(), nullptr, c.state_dir.size(), c.now, &out),
            kBoundsOrDocument);
  EXPECT_EQ(out, nullptr);
}

struct DirectoryCase {
  const char* name;
  std::function<std::string(const TempDir&)> directory;
  std::int32_t code;  // with a readable policy
};

const DirectoryCase kDirectoryCases[] = {
    {"empty", [](const TempDir&) { return std::string(); }, kBoundsOrDocument},
    {"longer_than_4096",
     [](const TempDir& d) { return pad_json(below(d, {"x"}), kMaxStateDirectoryBytes + 1); },
     kBoundsOrDocument},
    {"holding_nul", [](const TempDir& d) { return below_raw(d, std::string_view("a\0b", 3)); },
     kStateCode},
    {"encoded_surrogate", [](const TempDir& d) { return below_raw(d, "\xED\xA0\x80"); },
     kStateCode},
    {"overlong_slash", [](const TempDir& d) { return below_raw(d, "\xC0\xAF"); }, kStateCode},
    {"truncated_sequence", [](const TempDir& d) { return below_raw(d, "\xE2\x82"); }, kStateCode},
    {"above_unicode", [](const TempDir& d) { return below_raw(d, "\xF4\x90\x80\x80"); },
     kStateCode},
    {"lone_continuation", [](const TempDir& d) { return below_raw(d, "\x80"); }, kStateCode},
    {"relative", [](const TempDir&) { return std::string("state"); }, kStateCode},
    {"non_ascii_name",
     [](const TempDir& d) { return below(d, {"\xC3\xA9t\xC3\xA9-\xF0\x9F\x8E\xAE"}); }, kOk},
};

class DirectoryText : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryText, CodeWithReadablePolicyAndTwoWithUnreadablePolicy) {
  Scene s;
  Call c = s.call();
  c.state_dir = GetParam().directory(s.dir);
  EXPECT_EQ(c.run(), GetParam().code);
  c.policy = "{\"environment\":\"production\"}";
  EXPECT_EQ(c.run(), kPolicyCode) << "an unreadable policy wins over the directory";
}

INSTANTIATE_TEST_SUITE_P(Interface, DirectoryText, ::testing::ValuesIn(kDirectoryCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Bounds, DirectoryOfTheLargestLengthPassesTheBound) {
  Scene s;
  Call c = s.call();
  // Many "./" pieces keep the path valid (it names the directory itself) at 4,096 bytes.
  std::string path = s.dir.str();
  while (path.size() + 2 <= kMaxStateDirectoryBytes) {
    path += "/.";
  }
  if (path.size() < kMaxStateDirectoryBytes) {
    path += "/";
  }
  ASSERT_EQ(path.size(), kMaxStateDirectoryBytes);
  c.state_dir = path;
  const std::int32_t code = c.run();
  EXPECT_NE(code, kBoundsOrDocument) << "4,096 bytes are within the bound";
}

TEST(Policy, UnknownKeyGivesTwoWithAValidCatalog) {
  Scene s;
  Call c = s.call();
  c.policy.pop_back();
  c.policy += ",\"extra\":1}";
  EXPECT_EQ(c.run(), kPolicyCode);
}

// ---------------------------------------------------------------------------------------------
// The copy protocol.

TEST(Copy, InvalidIndexAndNullOfferGiveZero) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  std::uint8_t buffer[8] = {};
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), 7, buffer, sizeof buffer), 0u);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), 0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_EQ(orvo_update_trust_offer_copy(nullptr, kVersion, buffer, sizeof buffer), 0u);
  EXPECT_EQ(orvo_update_trust_offer_size(nullptr), 0u);
  orvo_update_trust_offer_free(nullptr);  // ignored
}

TEST(Copy, SizeQueryTooSmallAndExactBuffers) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  const std::string& version = s.fixture.payload.version;
  const std::uint64_t needed = version.size() + 1;

  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, nullptr, 0), needed);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, nullptr, 100), needed);

  std::vector<std::uint8_t> small(version.size(), 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, small.data(), small.size()),
            needed);
  EXPECT_EQ(small, std::vector<std::uint8_t>(version.size(), 0xAA)) << "nothing is written";

  std::vector<std::uint8_t> zero_capacity(4, 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, zero_capacity.data(), 0), needed);
  EXPECT_EQ(zero_capacity, std::vector<std::uint8_t>(4, 0xAA));

  std::vector<std::uint8_t> exact(needed + 3, 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, exact.data(), needed), needed);
  EXPECT_EQ(std::string(exact.begin(), exact.begin() + static_cast<std::ptrdiff_t>(version.size())),
            version);
  EXPECT_EQ(exact[version.size()], 0);
  EXPECT_EQ(exact[needed], 0xAA) << "nothing beyond the NUL is written";
}

// ---------------------------------------------------------------------------------------------
// The appcast through field 0.

TEST(Appcast, KnownOfferRendersTheExactText) {
  Scene s;
  Payload& p = s.fixture.payload;
  p.version = "1.2.3";
  p.build = "241";
  p.notes = "a<b & \"c\" 'd' >";
  Offer offer;
  ASSERT_EQ(
      (Call{s.fixture.catalog(p), s.fixture.policy_json(), s.dir.str(), s.fixture.now}.run(offer)),
      kOk);
  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
      "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel>"
      "<title>Varnoki Orvo Updates</title><item><title>1.2.3</title><description>"
      "a&amp;lt;b &amp;amp; &amp;quot;c&amp;quot; &amp;apos;d&amp;apos; &amp;gt;"
      "</description><enclosure url=\"" +
      p.url + "\" length=\"" + std::to_string(p.size) +
      "\" type=\"application/octet-stream\" sparkle:os=\"windows-x64\" sparkle:version=\"241\" "
      "sparkle:shortVersionString=\"1.2.3\" sparkle:edSignature=\"" +
      p.ed_signature + "\" /></item></channel></rss>";
  EXPECT_EQ(copy_field(offer.get(), kAppcast), expected);
  EXPECT_EQ(copy_field(offer.get(), kAppcast), expected) << "rendered the same on every call";
}

TEST(Appcast, TextOfExactlyTheLimitRendersAndOneByteMoreDoesNot) {
  Scene s;
  s.fixture.payload.notes.clear();
  Offer base;
  ASSERT_EQ(s.call().run(base), kOk);
  const std::uint64_t empty_notes_length = orvo_update_trust_offer_copy(base.get(), 0, nullptr, 0);
  ASSERT_GT(empty_notes_length, 0u);
  // Each double quote in the notes becomes "&amp;quot;" (10 bytes); each letter stays 1 byte.
  const std::size_t room = kMaxAppcastBytes - (empty_notes_length - 1);
  constexpr std::size_t kQuoteBytes = 10;
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    TempDir dir;
    Payload p = s.fixture.payload;
    p.notes = std::string(room / kQuoteBytes, '"') + std::string(room % kQuoteBytes + extra, 'a');
    ASSERT_LE(p.notes.size(), kMaxNotesBytes);
    Offer offer;
    ASSERT_EQ(
        (Call{s.fixture.catalog(p), s.fixture.policy_json(), dir.str(), s.fixture.now}.run(offer)),
        kOk);
    const std::uint64_t length = orvo_update_trust_offer_copy(offer.get(), 0, nullptr, 0);
    if (extra == 0) {
      EXPECT_EQ(length, kMaxAppcastBytes + 1) << "131,072 bytes and the NUL";
    } else {
      EXPECT_EQ(length, 0u) << "131,073 bytes are refused";
    }
  }
}

TEST(Appcast, NotesOfTheLongestQuotesOnlyCannotRenderButOtherFieldsCopy) {
  Scene s;
  Payload& p = s.fixture.payload;
  p.notes = std::string(kMaxNotesBytes, '"');
  Offer offer;
  ASSERT_EQ(
      (Call{s.fixture.catalog(p), s.fixture.policy_json(), s.dir.str(), s.fixture.now}.run(offer)),
      kOk);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kAppcast, nullptr, 0), 0u);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kAppcast, buffer, sizeof buffer), 0u);
  EXPECT_EQ(copy_field(offer.get(), kVersion), p.version);
}

TEST(Appcast, OfferOfAnotherPlatformVerifiesButRendersNothing) {
  Scene s;
  s.fixture.policy.platform = "macos";
  s.fixture.policy.architecture = "universal";
  Payload& p = s.fixture.payload;
  p.platform = "macos";
  p.architecture = "universal";
  s.fixture.set_url("OrvoSetup.zip");
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kAppcast, nullptr, 0), 0u);
  EXPECT_EQ(copy_field(offer.get(), kUrl), p.url);
}

// ---------------------------------------------------------------------------------------------
// Revalidation.

TEST(Revalidate, NullOfferGivesOne) {
  EXPECT_EQ(orvo_update_trust_offer_revalidate(nullptr, 0), 1);
}

TEST(Revalidate, RightAfterVerificationSucceedsAndKeepsSequenceAndDigest) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  const State before = read_state_file(s.dir);
  const std::optional<std::string> appcast = copy_field(offer.get(), kAppcast);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now + 10), kOk);
  const State after = read_state_file(s.dir);
  EXPECT_EQ(after.sequence, before.sequence);
  EXPECT_EQ(after.payload_sha256, before.payload_sha256);
  EXPECT_EQ(after.last_checked_at, s.fixture.now + 10) << "the last check advances";
  EXPECT_EQ(copy_field(offer.get(), kAppcast), appcast) << "the offer does not change";
}

TEST(Revalidate, AfterExpiryGivesSeven) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.payload.expires_at - 1), kOk);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.payload.expires_at),
            kExpiredCode);
}

TEST(Revalidate, AfterAHigherSequenceWasAcceptedGivesEight) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  Payload reissued = s.fixture.payload;
  reissued.sequence = 2;
  Offer newer;
  ASSERT_EQ(
      (Call{s.fixture.catalog(reissued), s.fixture.policy_json(), s.dir.str(), s.fixture.now}.run(
          newer)),
      kOk);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now), kRollbackCode);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(newer.get(), s.fixture.now), kOk);
}

TEST(Revalidate, WhileAnotherHolderHasTheLockGivesNineThenSucceeds) {
  Scene s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  {
    Result<TrustStore> holder = TrustStore::open(s.dir.str());
    ASSERT_TRUE(holder.ok());
    EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now), kStateCode);
  }
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now), kOk)
      << "the lock was released with its holder";
}

}  // namespace
}  // namespace orvo::trust
