// The library interface as its caller sees it: only the five C functions, natively and under Wine.
#include "orvo_update_trust.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base64.h"
#include "catalog_fixture.h"
#include "documents.h"
#include "offer.h"
#include "rules.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

using testing::Bytes;
using testing::CatalogFixture;
using testing::TempDir;
using testing::to_bytes;

// Result codes of the interface, as its header documents them.
constexpr std::int32_t kOk = 0;
// These codes are spelled out as numbers instead of through the ORVO_UPDATE_TRUST_ macros the
// library returns, so a renumbered macro fails the tests rather than being followed by them.
constexpr std::int32_t kNullOrFault = 1;
constexpr std::int32_t kPolicyCode = 2;
// Covers a null pointer or length out of bounds as well as a catalog whose envelope or payload is
// malformed. The code alone does not tell which check refused, so a test that cares about the
// order adds a second fault with another code.
constexpr std::int32_t kBoundsOrDocument = 3;
constexpr std::int32_t kSignatureCode = 4;
constexpr std::int32_t kIdentityCode = 5;
constexpr std::int32_t kNotNewerCode = 6;
constexpr std::int32_t kExpiredCode = 7;
constexpr std::int32_t kRollbackCode = 8;
// Shared by an unusable directory text, a state that cannot be accepted, a held lock and a failed
// file operation.
constexpr std::int32_t kStateCode = 9;

// Offer field indices of orvo_update_trust_offer_copy.
constexpr std::uint32_t kAppcast = 0, kUrl = 1, kSha256 = 2, kVersion = 3, kBuild = 4,
                        kReleaseId = 5, kEdSignature = 6;

// The handle is allocated with new inside the library and its type is incomplete here, so it has
// to go back through the library's own free function; a plain delete in this file would not see
// the destructor.
struct OfferFree {
  void operator()(OrvoVerifiedOffer* offer) const { orvo_update_trust_offer_free(offer); }
};
using Offer = std::unique_ptr<OrvoVerifiedOffer, OfferFree>;

// The pointer is valid only while the string lives unchanged. For an empty string it is still
// non-null, so an empty policy or directory reaches the length check and not the null check.
const std::uint8_t* bytes_of(const std::string& text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// One call of orvo_update_trust_verify with everything it takes.
struct Call {
  // The calls below fill these members by position, so their order is part of how the struct is
  // used. They are the call's own copies: changing one leaves the fixture and other calls alone.
  Bytes catalog;
  std::string policy;
  std::string state_dir;
  std::uint64_t now = 0;

  // The code; *offer is set to a sentinel first, so that a failure must store null through it.
  std::int32_t run(Offer& offer) const {
    // Only the address of this byte is used, as a non-null value the library could not have
    // produced. It is never read through as an offer and never freed, because a failing code
    // resets the caller's offer to null below.
    static char sentinel = 0;
    OrvoVerifiedOffer* out = reinterpret_cast<OrvoVerifiedOffer*>(&sentinel);
    const std::int32_t code =
        orvo_update_trust_verify(catalog.data(), catalog.size(), bytes_of(policy), policy.size(),
                                 bytes_of(state_dir), state_dir.size(), now, &out);
    // Takes ownership only on success, when the out-pointer is a fresh handle; an offer held from
    // an earlier run is freed here.
    offer.reset(code == kOk ? out : nullptr);
    if (code != kOk) {
      EXPECT_EQ(out, nullptr) << "a failed verification must leave the out-pointer null";
    }
    return code;
  }
  // For tests that need the code alone. The offer is freed on return, but what an accepted catalog
  // wrote into the state directory stays and affects the next call on it.
  std::int32_t run() const {
    Offer ignored;
    return run(ignored);
  }
};

// A valid call: the fixture's catalog and policy, a fresh state directory, the fixture's time.
struct ValidCall {
  CatalogFixture fixture;
  TempDir dir;
  // Catalog and policy are built from the fixture as it stands at this moment. Changes to the
  // fixture have to come before call(); later ones do not reach a Call that was already made.
  Call call() const { return {fixture.catalog(), fixture.policy_json(), dir.str(), fixture.now}; }
};

// The whole field through the size-query protocol; nullopt when the copy fails.
std::optional<std::string> copy_field(const OrvoVerifiedOffer* offer, std::uint32_t index) {
  // A null buffer asks for the size, which counts the terminating NUL: a value of 5 bytes gives 6.
  // An empty value still gives 1, which leaves 0 free to mean failure.
  const std::uint64_t needed = orvo_update_trust_offer_copy(offer, index, nullptr, 0);
  if (needed == 0) {
    return std::nullopt;
  }
  // The 0xAA filling makes a missing terminator visible, since a zeroed buffer would pass the NUL
  // check below without the library writing anything.
  std::vector<std::uint8_t> buffer(needed, 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer, index, buffer.data(), buffer.size()), needed);
  EXPECT_EQ(buffer.back(), 0) << "the copy ends in a NUL";
  // Drops the NUL. The range is valid because needed is at least 1 here.
  return std::string(buffer.begin(), buffer.end() - 1);
}

// A path below `dir`, built with the platform's separators, as UTF-8 text.
std::string below(const TempDir& dir, std::initializer_list<const char*> names) {
  // Names go in as char8_t text, so the path treats them as UTF-8 on each platform; plain char
  // text would be read in the active code page on Windows.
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
  // The view's length is kept, so a NUL inside the bytes survives into the directory text. A
  // caller with such bytes must pass the length itself, as the "holding_nul" case does.
  return dir.str() + kSeparator + std::string(bytes);
}

// The length must not be below the current size, because resize would then cut the document
// instead of padding it. Text that is already padded can be padded further.
std::string pad_json(std::string text, std::size_t length) {
  text.resize(length, ' ');  // whitespace after the document is allowed
  return text;
}

Bytes pad_json(Bytes bytes, std::size_t length) {
  bytes.resize(length, ' ');
  return bytes;
}

// ADD_FAILURE with an empty State stands in for an ASSERT, which cannot be used in a function that
// returns a value. The caller goes on with empty fields, so its own comparisons are likely to fail
// as well.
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
  // Becomes part of the generated test's name, so it has to be unique in its table and made of
  // letters, digits and underscores. The same holds for the other case tables.
  const char* name;
  std::function<void(ValidCall&, Call&)> arrange;  // changes the valid call into the failing one
  std::int32_t code;
};

// Changes a copy of the payload and has the fixture build a new catalog from it. The signature
// matches the changed payload, so the refusal comes from a check behind the signature.
void resign(ValidCall& s, Call& c, const std::function<void(Payload&)>& change) {
  Payload p = s.fixture.payload;
  change(p);
  c.catalog = s.fixture.catalog(p);
}

// A held lock is not in this table but has its own test below: the holder must stay alive while
// the call runs, and anything local to arrange is gone by then.
const CodeCase kCodeCases[] = {
    {"unconfigured",
     [](ValidCall& s, Call& c) {
       Policy p = s.fixture.policy;
       p.channel = "beta";
       c.policy = CatalogFixture::policy_json(p);
     },
     kPolicyCode},
    {"invalid_envelope", [](ValidCall&, Call& c) { c.catalog = to_bytes("{\"schema\":1}"); },
     kBoundsOrDocument},
    {"invalid_signature",
     [](ValidCall& s, Call& c) {
       // Signed over the payload bytes without the context line.
       const Bytes payload = to_bytes(CatalogFixture::payload_json(s.fixture.payload));
       // The envelope is well formed and the signature is made with the right key, only over
       // different bytes. That leaves the signature check as the one that fails.
       c.catalog = to_bytes(CatalogFixture::envelope_json(kSchema, base64_encode(payload),
                                                          s.fixture.sign_base64(payload)));
     },
     kSignatureCode},
    {"invalid_payload",
     [](ValidCall& s, Call& c) {
       // Turns the hex digits a to f into capitals, so "3fa" becomes "3FA". The digest still names
       // the same bytes, but its text is not in the accepted form.
       resign(s, c, [](Payload& p) {
         for (char& ch : p.sha256) {
           ch = (ch >= 'a' && ch <= 'f') ? static_cast<char>(ch - 'a' + 'A') : ch;
         }
       });
     },
     kBoundsOrDocument},
    {"identity_mismatch",
     [](ValidCall& s, Call& c) { resign(s, c, [](Payload& p) { p.schema = 2; }); }, kIdentityCode},
    {"invalid_artifact_url",
     [](ValidCall& s, Call& c) {
       // Prefix and digest directory are the ones the policy and payload call for; the file name
       // alone makes the URL unacceptable.
       resign(s, c, [&](Payload& p) {
         p.url = s.fixture.policy.artifact_prefix + p.sha256 + "/setup.EXE";
       });
     },
     kIdentityCode},
    {"version_not_newer",
     [](ValidCall& s, Call& c) {
       resign(s, c, [](Payload& p) {
         p.version = "0.1.240";
         p.build = "240";
       });
     },
     kNotNewerCode},
    {"catalog_expired", [](ValidCall& s, Call& c) { c.now = s.fixture.payload.expires_at; },
     kExpiredCode},
    {"rollback_rejected",
     [](ValidCall& s, Call& c) {
       Payload later = s.fixture.payload;
       later.sequence = 2;
       // The copy shares c's state directory, so accepting its sequence 2 is what leaves c's
       // sequence 1 behind.
       Call first = c;
       first.catalog = s.fixture.catalog(later);
       // A failed ASSERT leaves only this lambda, not the test that called it. The test then still
       // runs and compares the code.
       ASSERT_EQ(first.run(), kOk);
       // c keeps the sequence-1 catalog of the same release: older than the accepted one.
     },
     kRollbackCode},
    {"invalid_state", [](ValidCall&, Call& c) { c.state_dir = "relative-state-dir"; }, kStateCode},
    {"state_io",
     [](ValidCall& s, Call& c) {
       // The parent does not exist, and opening the store is expected to fail rather than create
       // the whole chain of directories.
       c.state_dir = below(s.dir, {"missing-parent", "child"});
     },
     kStateCode},
};

class CodeTable : public ::testing::TestWithParam<CodeCase> {};

// Each row starts from its own ValidCall with a new state directory, so the order of the rows does
// not matter and no accepted sequence carries over.
TEST_P(CodeTable, VerifyReturnsTheCodeOfTheError) {
  ValidCall s;
  Call c = s.call();
  GetParam().arrange(s, c);
  Offer offer;
  EXPECT_EQ(c.run(offer), GetParam().code);
  EXPECT_EQ(offer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(EveryError, CodeTable, ::testing::ValuesIn(kCodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Verify, ValidCatalogGivesAnOfferWithThePayloadsFields) {
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  ASSERT_NE(offer, nullptr);
  const Payload& p = s.fixture.payload;
  // The appcast is left out because it is rendered on request and not stored in the payload; it
  // has tests of its own. A failed copy gives nullopt, which never equals a string, so it shows up
  // as a mismatch in the loop.
  const std::pair<std::uint32_t, const std::string*> fields[] = {
      {kUrl, &p.url},     {kSha256, &p.sha256},        {kVersion, &p.version},
      {kBuild, &p.build}, {kReleaseId, &p.release_id}, {kEdSignature, &p.ed_signature}};
  for (const auto& [index, value] : fields) {
    EXPECT_EQ(copy_field(offer.get(), index), *value) << "field " << index;
  }
  EXPECT_EQ(orvo_update_trust_offer_size(offer.get()), p.size);
}

TEST(Verify, LockHeldByAnotherHolderGivesStateBusy) {
  ValidCall s;
  // The lock is taken through the C++ store in this same process, so it must also exclude a second
  // opener within one process. The holder has to stay in scope until the call below has returned.
  Result<TrustStore> holder = TrustStore::open(s.dir.str());
  ASSERT_TRUE(holder.ok());
  EXPECT_EQ(s.call().run(), kStateCode);
}

// ---------------------------------------------------------------------------------------------
// The interface's own bounds and their order.

TEST(Bounds, NullOutPointerGivesOneWhateverElseIsWrong) {
  // Without an out-pointer there is nowhere to store a result, so this check precedes the bounds.
  // The null catalog would otherwise give 3, and the complete valid call further down would give
  // 0.
  EXPECT_EQ(orvo_update_trust_verify(nullptr, 0, nullptr, 0, nullptr, 0, 0, nullptr), kNullOrFault);
  ValidCall s;
  const Call c = s.call();
  EXPECT_EQ(orvo_update_trust_verify(c.catalog.data(), c.catalog.size(), bytes_of(c.policy),
                                     c.policy.size(), bytes_of(c.state_dir), c.state_dir.size(),
                                     c.now, nullptr),
            kNullOrFault);
}

TEST(Bounds, CatalogOfTheLargestLengthIsVerifiedAndOneByteMoreIsRefusedBeforeThePolicy) {
  ValidCall s;
  Call c = s.call();
  c.catalog = pad_json(c.catalog, kMaxCatalogBytes);
  Offer offer;
  EXPECT_EQ(c.run(offer), kOk) << "a genuine catalog padded to the bound verifies";

  Call over = s.call();
  over.catalog = pad_json(over.catalog, kMaxCatalogBytes + 1);
  // An unreadable policy would give 2 if it were looked at. Getting 3 shows that the catalog's
  // length was refused first.
  over.policy = "not a policy";
  EXPECT_EQ(over.run(), kBoundsOrDocument) << "bounds come before the policy is read";
}

TEST(Bounds, PolicyLengthBound) {
  ValidCall s;
  Call c = s.call();
  c.policy = pad_json(c.policy, kMaxPolicyBytes);
  EXPECT_EQ(c.run(), kOk);
  // Adds one space to the already padded text. The directory holds the state of the accepted call
  // by now, but this call is refused before the directory is examined.
  c.policy = pad_json(c.policy, kMaxPolicyBytes + 1);
  EXPECT_EQ(c.run(), kBoundsOrDocument);
}

// Each call breaks one thing: a null pointer keeps its real length, and a zero length keeps its
// real pointer. Neither check can hide behind the other. The zero-length directory is the "empty"
// case in the table below.
TEST(Bounds, NullPointersAndEmptyInputsAreOutOfBounds) {
  ValidCall s;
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

// The directory is a function of the temporary directory, so a case can lie below an absolute
// path. Bad bytes are then refused for themselves and not for being in a relative path.
struct DirectoryCase {
  const char* name;
  std::function<std::string(const TempDir&)> directory;
  std::int32_t code;  // with a readable policy
};

// How the byte cases fail in utf8_without_nul: ED A0 80 decodes to 0xD800, a surrogate. C0 AF
// decodes to 0x2F, below the 0x80 that a two-byte form must reach. E2 82 announces two further
// bytes and has one. F4 90 80 80 decodes to 0x110000, just above 0x10FFFF. 80 cannot lead a
// sequence. Length faults give 3, while faults in the text give the state code.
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
  ValidCall s;
  Call c = s.call();
  c.state_dir = GetParam().directory(s.dir);
  EXPECT_EQ(c.run(), GetParam().code);
  // This is valid JSON but lacks the other policy fields. Code 2 has to win even for the empty and
  // overlong directories, whose own code is 3, because the policy is parsed before the directory's
  // pointer and length are checked.
  c.policy = "{\"environment\":\"production\"}";
  EXPECT_EQ(c.run(), kPolicyCode) << "an unreadable policy wins over the directory";
}

INSTANTIATE_TEST_SUITE_P(Interface, DirectoryText, ::testing::ValuesIn(kDirectoryCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Bounds, DirectoryOfTheLargestLengthPassesTheBound) {
  ValidCall s;
  Call c = s.call();
  // Many "./" pieces keep the path valid (it names the directory itself) at 4,096 bytes.
  std::string path = s.dir.str();
  // Each round adds two bytes and the loop stops at 4,096 or 4,095, depending on whether the start
  // was even or odd. From 21 bytes, 2,037 rounds reach 4,095, and the single slash below supplies
  // the last byte.
  while (path.size() + 2 <= kMaxStateDirectoryBytes) {
    path += "/.";
  }
  if (path.size() < kMaxStateDirectoryBytes) {
    path += "/";
  }
  ASSERT_EQ(path.size(), kMaxStateDirectoryBytes);
  c.state_dir = path;
  // The test only rules out the bounds code. Whether the system can open a path this long is
  // another matter: Linux, for one, counts the terminating NUL in its limit of 4,096, so a state
  // code is acceptable here.
  const std::int32_t code = c.run();
  EXPECT_NE(code, kBoundsOrDocument) << "4,096 bytes are within the bound";
}

TEST(Policy, UnknownKeyGivesTwoWithAValidCatalog) {
  ValidCall s;
  Call c = s.call();
  // Removes the closing brace to append one more member, which relies on the fixture's text ending
  // exactly in "}". All known fields stay valid, so the extra key is the sole reason for the
  // refusal.
  c.policy.pop_back();
  c.policy += ",\"extra\":1}";
  EXPECT_EQ(c.run(), kPolicyCode);
}

// ---------------------------------------------------------------------------------------------
// The copy protocol.

TEST(Copy, InvalidIndexAndNullOfferGiveZero) {
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  std::uint8_t buffer[8] = {};
  // The valid indices are 0 to 6, so 7 is the first one past the end; the next call tries the
  // largest possible value.
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), 7, buffer, sizeof buffer), 0u);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), 0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_EQ(orvo_update_trust_offer_copy(nullptr, kVersion, buffer, sizeof buffer), 0u);
  EXPECT_EQ(orvo_update_trust_offer_size(nullptr), 0u);
  orvo_update_trust_offer_free(nullptr);  // ignored
}

TEST(Copy, SizeQueryTooSmallAndExactBuffers) {
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  const std::string& version = s.fixture.payload.version;
  const std::uint64_t needed = version.size() + 1;

  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, nullptr, 0), needed);
  // A null buffer stays a size query even when a capacity is given; the capacity alone must not
  // cause a write.
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, nullptr, 100), needed);

  // One byte short, as there is no room for the NUL. The library copies only if the capacity is
  // larger than the text, so "1.2.3" in 5 bytes is not cut to fit: the call reports 6 and leaves
  // the buffer alone.
  std::vector<std::uint8_t> small(version.size(), 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, small.data(), small.size()),
            needed);
  EXPECT_EQ(small, std::vector<std::uint8_t>(version.size(), 0xAA)) << "nothing is written";

  // A real pointer with capacity 0 must behave as a query too.
  std::vector<std::uint8_t> zero_capacity(4, 0xAA);
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kVersion, zero_capacity.data(), 0), needed);
  EXPECT_EQ(zero_capacity, std::vector<std::uint8_t>(4, 0xAA));

  // The three extra bytes are guards. The call is told of needed bytes only, so the first guard
  // must still hold 0xAA afterwards.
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
  ValidCall s;
  Payload& p = s.fixture.payload;
  p.version = "1.2.3";
  p.build = "241";
  // Holds all five characters that XML escapes.
  p.notes = "a<b & \"c\" 'd' >";
  Offer offer;
  ASSERT_EQ(
      (Call{s.fixture.catalog(p), s.fixture.policy_json(), s.dir.str(), s.fixture.now}.run(offer)),
      kOk);
  // The notes are escaped twice, once as HTML and once more as XML text: "<" becomes "&lt;" and
  // then "&amp;lt;". Changing either step, or the order of the attributes, changes this text.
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
  ValidCall s;
  s.fixture.payload.notes.clear();
  Offer base;
  ASSERT_EQ(s.call().run(base), kOk);
  // The size with empty notes measures everything around them. It includes the NUL, which is why 1
  // is subtracted when the remaining room is computed.
  const std::uint64_t empty_notes_length = orvo_update_trust_offer_copy(base.get(), 0, nullptr, 0);
  ASSERT_GT(empty_notes_length, 0u);
  // Each double quote in the notes becomes "&amp;quot;" (10 bytes); each letter stays 1 byte.
  const std::size_t room = kMaxAppcastBytes - (empty_notes_length - 1);
  constexpr std::size_t kQuoteBytes = 10;
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    // A new directory for each pass, since both catalogs carry the same release and sequence but
    // different notes; the state of the first pass must not influence the second.
    TempDir dir;
    Payload p = s.fixture.payload;
    // Fills the room to the byte. With 130,003 bytes left, 13,000 quotes take 130,000 and 3
    // letters take the rest; the second pass adds one letter and goes over by one byte.
    p.notes = std::string(room / kQuoteBytes, '"') + std::string(room % kQuoteBytes + extra, 'a');
    // Notes above their own limit would make the catalog invalid, and the test would no longer be
    // about the size of the rendered text.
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
  ValidCall s;
  Payload& p = s.fixture.payload;
  // The notes are within their own limit, so the catalog verifies; it is their tenfold growth
  // through escaping that exceeds the appcast's limit.
  p.notes = std::string(kMaxNotesBytes, '"');
  Offer offer;
  ASSERT_EQ(
      (Call{s.fixture.catalog(p), s.fixture.policy_json(), s.dir.str(), s.fixture.now}.run(offer)),
      kOk);
  std::uint8_t buffer[16] = {};
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kAppcast, nullptr, 0), 0u);
  // The same result with a buffer: rendering happens before any copying, so a failure returns 0
  // without touching it.
  EXPECT_EQ(orvo_update_trust_offer_copy(offer.get(), kAppcast, buffer, sizeof buffer), 0u);
  // The rendering limit concerns field 0 alone. Other fields are read straight from the payload
  // and stay available.
  EXPECT_EQ(copy_field(offer.get(), kVersion), p.version);
}

TEST(Appcast, OfferOfAnotherPlatformVerifiesButRendersNothing) {
  ValidCall s;
  // Policy and payload must change together, otherwise the call would end in an identity mismatch
  // instead of giving an offer.
  s.fixture.policy.platform = "macos";
  s.fixture.policy.architecture = "universal";
  Payload& p = s.fixture.payload;
  p.platform = "macos";
  p.architecture = "universal";
  // Gives the payload an artifact name that suits the new platform. p refers to the fixture's
  // payload, so p.url further down is the new URL.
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
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  const State before = read_state_file(s.dir);
  const std::optional<std::string> appcast = copy_field(offer.get(), kAppcast);
  // Revalidation is not a pure read: it takes the store's lock and writes the new check time to
  // state.json, while the accepted sequence and digest stay.
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now + 10), kOk);
  const State after = read_state_file(s.dir);
  EXPECT_EQ(after.sequence, before.sequence);
  EXPECT_EQ(after.payload_sha256, before.payload_sha256);
  EXPECT_EQ(after.last_checked_at, s.fixture.now + 10) << "the last check advances";
  EXPECT_EQ(copy_field(offer.get(), kAppcast), appcast) << "the offer does not change";
}

TEST(Revalidate, AfterExpiryGivesSeven) {
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  // The last accepted time is one below expires_at; at expires_at itself the offer has expired.
  // The earlier time goes first, so the clock does not run backwards between the two calls.
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.payload.expires_at - 1), kOk);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.payload.expires_at),
            kExpiredCode);
}

TEST(Revalidate, AfterAHigherSequenceWasAcceptedGivesEight) {
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  Payload reissued = s.fixture.payload;
  // The same release announced again with a higher sequence is accepted and raises the recorded
  // sequence to 2.
  reissued.sequence = 2;
  Offer newer;
  ASSERT_EQ(
      (Call{s.fixture.catalog(reissued), s.fixture.policy_json(), s.dir.str(), s.fixture.now}.run(
          newer)),
      kOk);
  // The first offer still carries sequence 1, now below the recorded 2, so it is refused although
  // nothing in the offer itself changed. The newer offer matches the state and goes on working.
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now), kRollbackCode);
  EXPECT_EQ(orvo_update_trust_offer_revalidate(newer.get(), s.fixture.now), kOk);
}

TEST(Revalidate, WhileAnotherHolderHasTheLockGivesNineThenSucceeds) {
  ValidCall s;
  Offer offer;
  ASSERT_EQ(s.call().run(offer), kOk);
  {
    Result<TrustStore> holder = TrustStore::open(s.dir.str());
    ASSERT_TRUE(holder.ok());
    // The refusal is temporary and leaves the offer usable: the same handle succeeds once the
    // holder's scope has ended.
    EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now), kStateCode);
  }
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), s.fixture.now), kOk)
      << "the lock was released with its holder";
}

// ---------------------------------------------------------------------------------------------
// Key rotation: a policy may name retired key ids; a state written under one of them gives way.

// The current key is B (the scene's fixture); A is the key of the build before the rotation.
struct Rotation {
  // Two fixtures with different keys. The old build and the new one share scene.dir, which is how
  // the new build meets a state that the old key left behind.
  CatalogFixture old_key;  // A
  ValidCall scene;         // B, its catalog, a state directory
  // A key id is the digest of the public key's bytes. Members are initialised in the order of
  // declaration, so both ids must stay below the fixtures they are computed from.
  std::string old_id = digest(old_key.key.public_key);
  std::string new_id = digest(scene.fixture.key.public_key);

  // The new build's policy: key B and the given retired ids.
  std::string policy(std::vector<std::string> retired) const {
    // An empty list leaves the field out of the text altogether, which is why the shape cases can
    // append their own field to policy({}) without repeating the key.
    Policy p = scene.fixture.policy;
    p.retired_key_ids = std::move(retired);
    return CatalogFixture::policy_json(p);
  }
  Call call_retiring_old() const {
    Call c = scene.call();
    c.policy = policy({old_id});
    return c;
  }
  // The old build's verification of an A-signed catalog, leaving a state under A.
  Call old_call(const Payload& p) const {
    // Uses A's policy and clock but the scene's directory. The old build knows nothing of key B.
    return {old_key.catalog(p), old_key.policy_json(), scene.dir.str(), old_key.now};
  }
};

// What a call must leave untouched when it fails.
struct DirectorySnapshot {
  std::set<std::string> entries;
  std::optional<std::string> state;
  // Reads the directory once, at construction, so the moment a snapshot is taken matters. Other
  // files, the marker included, are compared by name and not by content.
  explicit DirectorySnapshot(const TempDir& dir) : entries(dir.entries()) {
    // Without a state.json the member stays nullopt, which differs from an existing empty file.
    if (entries.contains(std::string(kStateFile))) {
      state = dir.read(kStateFile);
    }
  }
  friend bool operator==(const DirectorySnapshot&, const DirectorySnapshot&) = default;
};

// The bytes and entries that verifying `call` leaves in an empty directory.
DirectorySnapshot fresh_outcome(Call call) {
  // The call is taken by value, so pointing it to the new directory leaves the caller's copy on
  // the original one.
  TempDir fresh;
  call.state_dir = fresh.str();
  EXPECT_EQ(call.run(), kOk) << "the call succeeds from an empty directory";
  return DirectorySnapshot(fresh);
}

std::string key_array(const Policy& p) {
  // Writes the bytes as decimal numbers: the bytes 7 and 255 give "[7,255]". The opening bracket
  // counts as one character, so a longer text means that an element precedes and a comma is due.
  std::string out = "[";
  for (const std::uint8_t byte : p.public_key) {
    if (out.size() > 1) {
      out += ',';
    }
    out += std::to_string(byte);
  }
  return out + "]";
}

// The policy in array form: the eight fields in order, then `more` (raw JSON, with its commas).
std::string policy_array(const Policy& p, std::string_view more) {
  // In array form the position alone tells which field a value is, so this order has to match the
  // policy reader. The texts are not escaped and must not hold quotes or backslashes.
  std::string out = "[";
  for (const std::string* text : {&p.environment, &p.channel, &p.platform, &p.architecture,
                                  &p.current_version, &p.current_build, &p.artifact_prefix}) {
    out += "\"" + *text + "\",";
  }
  return out + key_array(p) + std::string(more) + "]";
}

// The object-form policy with `member` (raw JSON, "key":value) added at the end.
std::string policy_with(const std::string& policy, std::string_view member) {
  // Cuts the final brace and adds the member after a comma: {"a":1} with "b":2 gives
  // {"a":1,"b":2}. The policy must end in "}" and must not be an empty object.
  return policy.substr(0, policy.size() - 1) + "," + std::string(member) + "}";
}

// The ids as a JSON array of strings.
std::string quoted_list(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const std::string& id : ids) {
    if (out.size() > 1) {
      out += ',';
    }
    out += '"';
    out += id;
    out += '"';
  }
  return out + "]";
}

// Distinct well-formed ids of no key in these tests.
std::vector<std::string> unrelated_ids(std::size_t count) {
  // Digests of different texts have the right length and alphabet, so a list of them can be
  // refused for its count but not for the form of an id.
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < count; ++i) {
    ids.push_back(digest(to_bytes("unrelated key " + std::to_string(i))));
  }
  return ids;
}

struct ShapeCase {
  const char* name;
  std::function<std::string(const Rotation&)> policy;
  std::int32_t code;
};

std::string field(const Rotation& r, const std::string& value) {
  // Takes raw JSON as the value, so a case can also supply something that is not a list.
  return policy_with(r.policy({}), "\"retired_key_ids\":" + value);
}

const ShapeCase kShapeCases[] = {
    {"missing", [](const Rotation& r) { return r.policy({}); }, kOk},
    {"empty", [](const Rotation& r) { return field(r, "[]"); }, kOk},
    {"one", [](const Rotation& r) { return field(r, quoted_list({r.old_id})); }, kOk},
    {"sixteen",
     [](const Rotation& r) {
       // Fills the list to exactly the allowed number, with the id of the real old key in last
       // place.
       std::vector<std::string> ids = unrelated_ids(kMaxRetiredKeyIds - 1);
       ids.push_back(r.old_id);
       return field(r, quoted_list(ids));
     },
     kOk},
    {"seventeen", [](const Rotation& r) { return field(r, quoted_list(unrelated_ids(17))); },
     kPolicyCode},
    {"duplicate",
     [](const Rotation& r) {
       return field(r, quoted_list({r.old_id, r.old_id}));
     },
     kPolicyCode},
    {"upper_case",
     [](const Rotation& r) {
       // Upper-case digits are refused and not folded, so an id has a single accepted spelling.
       std::string id = r.old_id;
       for (char& c : id) {
         c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
       }
       return field(r, quoted_list({id}));
     },
     kPolicyCode},
    {"63_characters", [](const Rotation& r) { return field(r, quoted_list({r.old_id.substr(1)})); },
     kPolicyCode},
    {"65_characters", [](const Rotation& r) { return field(r, quoted_list({r.old_id + "0"})); },
     kPolicyCode},
    {"non_hex", [](const Rotation& r) { return field(r, quoted_list({"g" + r.old_id.substr(1)})); },
     kPolicyCode},
    {"own_key_id", [](const Rotation& r) { return field(r, quoted_list({r.new_id})); },
     kPolicyCode},
    {"own_key_id_after_a_retired_one",
     [](const Rotation& r) {
       // The valid id in front shows that the whole list is checked against the policy's own key,
       // not just its first element.
       return field(r, quoted_list({r.old_id, r.new_id}));
     },
     kPolicyCode},
    {"string_not_list", [](const Rotation& r) { return field(r, "\"" + r.old_id + "\""); },
     kPolicyCode},
    {"null", [](const Rotation& r) { return field(r, "null"); }, kPolicyCode},
    {"object", [](const Rotation& r) { return field(r, "{}"); }, kPolicyCode},
    {"number_element", [](const Rotation& r) { return field(r, "[1]"); }, kPolicyCode},
    {"nested_list", [](const Rotation& r) { return field(r, "[" + quoted_list({r.old_id}) + "]"); },
     kPolicyCode},
    {"null_element", [](const Rotation& r) { return field(r, "[null]"); }, kPolicyCode},
    {"repeated_key",
     [](const Rotation& r) {
       // Each of the two fields would be valid alone; the repetition is what is refused, so
       // neither the first nor the last value quietly wins.
       return policy_with(field(r, "[]"), "\"retired_key_ids\":" + quoted_list({r.old_id}));
     },
     kPolicyCode},
    {"first_key_of_the_object",
     [](const Rotation& r) {
       // Drops the opening brace of the plain policy and puts the new field in front, which shows
       // that object members may come in any order.
       return "{\"retired_key_ids\":" + quoted_list({r.old_id}) + "," + r.policy({}).substr(1);
     },
     kOk},
    {"array_form_of_8", [](const Rotation& r) { return policy_array(r.scene.fixture.policy, ""); },
     kOk},
    {"array_form_of_9",
     [](const Rotation& r) {
       // The retired ids are an optional ninth element, after the public key.
       return policy_array(r.scene.fixture.policy, "," + quoted_list({r.old_id}));
     },
     kOk},
    {"array_form_of_9_empty",
     [](const Rotation& r) { return policy_array(r.scene.fixture.policy, ",[]"); }, kOk},
    {"array_form_of_9_not_a_list",
     [](const Rotation& r) {
       return policy_array(r.scene.fixture.policy, ",\"" + r.old_id + "\"");
     },
     kPolicyCode},
    {"array_form_of_9_own_key",
     [](const Rotation& r) {
       return policy_array(r.scene.fixture.policy, "," + quoted_list({r.new_id}));
     },
     kPolicyCode},
    {"array_form_of_10",
     [](const Rotation& r) { return policy_array(r.scene.fixture.policy, ",[],[]"); }, kPolicyCode},
    {"array_form_of_7",
     [](const Rotation& r) {
       const std::string eight = policy_array(r.scene.fixture.policy, "");
       // The last ",[" is where the public key begins, as it is the only nested array in this
       // text. Cutting there leaves the seven text fields.
       const std::size_t key = eight.rfind(",[");
       return eight.substr(0, key) + "]";
     },
     kPolicyCode},
};

class RetiredKeyIdsShape : public ::testing::TestWithParam<ShapeCase> {};

// A valid field changes nothing for a state of the current key or a fresh directory: the state
// written is byte for byte the one a policy without the field gives. Any other shape is code 2.
TEST_P(RetiredKeyIdsShape, ValidShapesVerifyAsWithoutTheFieldOthersGiveTwo) {
  Rotation r;
  Call c = r.scene.call();
  // Taken before the policy is replaced. Both runs use the same catalog and time, so the policy is
  // the only thing that could make the written state differ.
  const DirectorySnapshot without_field = fresh_outcome(c);
  c.policy = GetParam().policy(r);
  // A policy beyond its length bound would be refused with 3 before its shape was looked at.
  ASSERT_LE(c.policy.size(), kMaxPolicyBytes);
  EXPECT_EQ(c.run(), GetParam().code) << c.policy;
  if (GetParam().code == kOk) {
    EXPECT_EQ(DirectorySnapshot(r.scene.dir), without_field);
    EXPECT_EQ(c.run(), kOk) << "verifying again against the state it wrote";
  } else {
    // A refused policy ends the call before the store is opened, so neither the state nor its
    // marker may appear.
    EXPECT_FALSE(r.scene.dir.entries().contains(std::string(kStateFile)));
    EXPECT_FALSE(r.scene.dir.entries().contains(std::string(kInitializedFile)));
  }
}

INSTANTIATE_TEST_SUITE_P(Policy, RetiredKeyIdsShape, ::testing::ValuesIn(kShapeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// How the state under the retired key A came to be. Each leaves state.json under A and this lane.
struct OldStateCase {
  const char* name;
  std::function<void(Rotation&)> arrange;
};

// Starts from a plausible state under A, last checked an hour ago, and lets the case alter it. It
// writes state.json directly and adds no marker; in a directory that was used before, the existing
// marker stays.
void write_old_state(Rotation& r, const std::function<void(State&)>& change) {
  State s;
  s.schema = kSchema;
  s.lane = "production/stable/windows/x86_64";
  s.key_id = r.old_id;
  s.sequence = 3;
  s.payload_sha256 = digest(to_bytes("an old payload"));
  s.last_checked_at = r.scene.fixture.now - 3600;
  change(s);
  r.scene.dir.write(kStateFile, write_state(s));
}

const OldStateCase kOldStates[] = {
    // The old build accepted a catalog with the largest sequence (as whoever held A could have
    // pushed) of a far newer release: under A, nothing B signs would ever be accepted.
    {"pushed_by_the_old_key",
     [](Rotation& r) {
       Payload p = r.old_key.payload;
       p.release_id = "r-9.0.0";
       p.version = "9.0.0";
       p.build = "9000";
       p.sequence = kMaxSequence;
       ASSERT_EQ(r.old_call(p).run(), kOk);
     }},
    // The same release id B announces, with another artifact: a rollback under one key.
    {"same_release_other_artifact",
     [](Rotation& r) {
       Payload p = r.old_key.payload;
       p.sha256 = digest(to_bytes("another installer"));
       // The URL contains the digest, so it has to be rebuilt after the digest changes, or the old
       // build would refuse its own catalog.
       p.url = r.old_key.policy.artifact_prefix + p.sha256 + "/OrvoSetup.exe";
       ASSERT_EQ(r.old_call(p).run(), kOk);
     }},
    // Written without its "initialized" marker, last checked two hours ahead of this clock.
    {"no_marker_clock_ahead",
     [](Rotation& r) {
       write_old_state(r, [&](State& s) { s.last_checked_at = r.scene.fixture.now + 7200; });
     }},
    {"sequence_zero_no_digest",
     [](Rotation& r) {
       write_old_state(r, [](State& s) {
         s.sequence = 0;
         s.payload_sha256.clear();
       });
     }},
};

class RetiredState : public ::testing::TestWithParam<OldStateCase> {};

// The first B-signed catalog is accepted as from an empty directory: the same state.json bytes
// (B's key id, its sequence and digest, one identity) and the same entries, marker included.
TEST_P(RetiredState, GivesWayToTheStateOfAFreshStart) {
  Rotation r;
  GetParam().arrange(r);
  const State old = read_state_file(r.scene.dir);
  // Guards the arrangement: an ASSERT that fails inside arrange only leaves arrange, and an
  // unreadable state comes back with an empty key id. Either way the test stops here instead of
  // passing on an empty directory.
  ASSERT_EQ(old.key_id, r.old_id);

  const Call c = r.call_retiring_old();
  // The same call run in an empty directory is the yardstick, so anything carried over from A's
  // state shows up as a difference.
  const DirectorySnapshot expected = fresh_outcome(c);
  Offer offer;
  ASSERT_EQ(c.run(offer), kOk);
  EXPECT_EQ(DirectorySnapshot(r.scene.dir), expected);
  const State now = read_state_file(r.scene.dir);
  EXPECT_EQ(now.key_id, r.new_id);
  EXPECT_EQ(now.sequence, r.scene.fixture.payload.sequence);
  // A single identity means that the releases recorded under A are gone. It must be an ASSERT
  // because the next line reads element 0.
  ASSERT_EQ(now.identities.size(), 1u);
  EXPECT_EQ(now.identities[0].release_id, r.scene.fixture.payload.release_id);

  // The offer made this way revalidates against the state it wrote.
  EXPECT_EQ(orvo_update_trust_offer_revalidate(offer.get(), r.scene.fixture.now + 5), kOk);
  EXPECT_EQ(read_state_file(r.scene.dir).last_checked_at, r.scene.fixture.now + 5);
}

INSTANTIATE_TEST_SUITE_P(Rotation, RetiredState, ::testing::ValuesIn(kOldStates),
                         [](const auto& test) { return std::string(test.param.name); });

// Refusals that differ in one factor from an accepted call (the control below). A refusal leaves
// the state directory exactly as it was (bytes of state.json, entries).
struct RefusalCase {
  const char* name;
  // Gets the rotation as well as the call, since some cases alter the files on disk and others the
  // policy, the catalog or the time.
  std::function<void(Rotation&, Call&)> refused;  // from call_retiring_old on a state under A
  std::int32_t code;
};

const RefusalCase kRefusals[] = {
    {"old_key_not_retired", [](Rotation& r, Call& c) { c.policy = r.policy({}); }, kStateCode},
    {"another_key_retired", [](Rotation& r, Call& c) { c.policy = r.policy(unrelated_ids(2)); },
     kStateCode},
    {"state_of_another_lane",
     [](Rotation& r, Call&) {
       // Retiring a key excuses the state's key id and nothing else: a state of another lane stays
       // refused even under a retired key.
       write_old_state(r, [](State& s) { s.lane = "staging/stable/windows/x86_64"; });
     },
     kStateCode},
    {"state_of_another_schema",
     [](Rotation& r, Call&) { write_old_state(r, [](State& s) { s.schema = 2; }); }, kStateCode},
    {"state_not_readable",
     [](Rotation& r, Call&) {
       const std::string text = r.scene.dir.read(kStateFile);
       // Without its last byte the state does not read back. It is refused rather than replaced,
       // although its key is retired.
       r.scene.dir.write(kStateFile, text.substr(0, text.size() - 1));
     },
     kStateCode},
    {"marker_damaged",
     [](Rotation& r, Call&) { r.scene.dir.write(kInitializedFile, "orvo-updater-state-v2\n"); },
     kStateCode},
    {"catalog_signed_by_the_old_key",
     [](Rotation& r, Call& c) { c.catalog = r.old_key.catalog(r.scene.fixture.payload); },
     kSignatureCode},
    {"catalog_expired", [](Rotation& r, Call& c) { c.now = r.scene.fixture.payload.expires_at; },
     kExpiredCode},
    {"catalog_not_newer",
     [](Rotation& r, Call& c) {
       Payload p = r.scene.fixture.payload;
       // A version equal to the installed one does not count as newer.
       p.version = r.scene.fixture.policy.current_version;
       c.catalog = r.scene.fixture.catalog(p);
     },
     kNotNewerCode},
};

class RotationRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RotationRefusal, ChangesNothingWhileItsOneFactorApartIsAccepted) {
  Rotation r;
  ASSERT_EQ(r.old_call(r.old_key.payload).run(), kOk);
  Call c = r.call_retiring_old();
  GetParam().refused(r, c);
  // Has to come after the case has made its change, because some cases rewrite files themselves,
  // and before the run whose effect is being judged.
  const DirectorySnapshot before(r.scene.dir);
  EXPECT_EQ(c.run(), GetParam().code);
  EXPECT_EQ(DirectorySnapshot(r.scene.dir), before);
}

// The control of every refusal above: the same state under A, the retiring policy, B's catalog.
TEST(Rotation, TheCallEachRefusalDiffersFromIsAccepted) {
  Rotation r;
  ASSERT_EQ(r.old_call(r.old_key.payload).run(), kOk);
  // Without this acceptance, the refusals could all pass for one shared reason that has nothing to
  // do with their own factor.
  EXPECT_EQ(r.call_retiring_old().run(), kOk);
  EXPECT_EQ(read_state_file(r.scene.dir).key_id, r.new_id);
}

INSTANTIATE_TEST_SUITE_P(Rotation, RotationRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& test) { return std::string(test.param.name); });

// After the rotation the state is B's like any other: a rollback is refused, the old key's
// catalogs stay refused, the old build cannot use the state, and a build that no longer names A
// as retired goes on from it.
TEST(Rotation, AfterwardsTheStateIsTheNewKeysForGood) {
  Rotation r;
  ASSERT_EQ(r.old_call(r.old_key.payload).run(), kOk);
  Payload second = r.scene.fixture.payload;
  // Rotating at sequence 2 leaves room below it: the fixture's sequence 1 can then serve as the
  // rollback.
  second.sequence = 2;
  Call c = r.call_retiring_old();
  c.catalog = r.scene.fixture.catalog(second);
  ASSERT_EQ(c.run(), kOk);
  const DirectorySnapshot rotated(r.scene.dir);

  Call older = r.call_retiring_old();  // sequence 1 of the same release
  // The policy still names A as retired, but the state is now under B, so it is not reset a second
  // time and its sequence counts.
  EXPECT_EQ(older.run(), kRollbackCode);

  Call old_key_catalog = r.call_retiring_old();
  old_key_catalog.catalog = r.old_key.catalog(second);
  // Naming a key as retired only lets its state be replaced; it does not make catalogs signed with
  // that key acceptable.
  EXPECT_EQ(old_key_catalog.run(), kSignatureCode);

  Payload next = r.old_key.payload;
  // Higher than the recorded 2, so the refusal cannot be taken for a rollback. What stops the old
  // build is that the state belongs to a key its policy does not know.
  next.sequence = 3;
  EXPECT_EQ(r.old_call(next).run(), kStateCode) << "the old build refuses the new state";
  EXPECT_EQ(DirectorySnapshot(r.scene.dir), rotated) << "the refusals changed nothing";

  // Copied from the call that made the rotation, with the same catalog and time. An accepted call
  // rewrites the check time, so a different time would make the snapshots differ.
  Call later_build = c;
  later_build.policy = r.policy({});
  EXPECT_EQ(later_build.run(), kOk);
  EXPECT_EQ(DirectorySnapshot(r.scene.dir), rotated) << "the same catalog at the same time";
  EXPECT_EQ(older.run(), kRollbackCode) << "and the rollback stays refused without the field";
}

}  // namespace
}  // namespace orvo::trust
