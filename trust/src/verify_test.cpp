// Catalog verification: the error of every check, in the order the checks run, on catalogs built
// by mutating one valid fixture; the offer of a success; nothing written by a refusal.
#include "verify.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base64.h"
#include "catalog_fixture.h"
#include "rules.h"
#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

using testing::Bytes;
using testing::CatalogFixture;
using testing::TempDir;
using testing::to_bytes;

std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Verifies in a fresh state directory; a refusal must leave nothing but the lock file behind.
Result<VerifiedOffer> verify_fresh(const Bytes& catalog, const Policy& policy, std::uint64_t now) {
  // Each call gets its own directory, so a sequence or release recorded by one case cannot
  // influence the next.
  TempDir dir;
  auto store = TrustStore::open(dir.str());
  if (!store) {
    ADD_FAILURE() << "cannot open a store: " << error_name(store.error());
    return store.error();
  }
  auto result = store.value().verify(catalog, policy, now);
  if (!result) {
    // The comparison is with the exact set of names, so a state file, marker or leftover temporary
    // file would fail the test as well as a missing lock file.
    EXPECT_EQ(dir.entries(), std::set<std::string>{std::string(kLockFile)})
        << "a refused catalog changed the state directory";
  }
  return result;
}

// The three overloads turn an offer, a status and an expected error into the same words. Tests can
// then compare them directly, and a failure prints error names instead of raw values.
std::string outcome(const Result<VerifiedOffer>& result) {
  return result ? "accepted" : std::string(error_name(result.error()));
}
std::string outcome(const Status& status) {
  return status ? "accepted" : std::string(error_name(status.error()));
}
// An empty optional stands for success, which is how the tables below mark the cases that must be
// accepted.
std::string outcome(std::optional<Error> expected) {
  return expected ? std::string(error_name(*expected)) : "accepted";
}

// ---- Policy ----

struct PolicyCase {
  const char* name;
  // Applied to a copy of the fixture's valid policy, so each case differs from a passing policy in
  // what it changes here.
  std::function<void(Policy&)> mutate;
};

TEST(VerifyPolicy, EveryPolicyRuleRefusesWithUnconfiguredBeforeTheCatalogIsLookedAt) {
  const CatalogFixture f;
  std::array<std::uint8_t, 32> identity_point{};  // y = 1: the neutral element, order 1
  // Ed25519 stores y in little-endian order, so y = 1 is a first byte of 1 followed by zeros.
  identity_point[0] = 1;
  std::array<std::uint8_t, 32> y_equals_p{};  // y = 2^255 - 19, a non-canonical encoding
  // In little-endian order 2^255 - 19 is 0xed, thirty bytes of 0xff, then 0x7f. Neither special
  // key is all zero, so both get past the zero-key test and depend on ed25519_public_key_valid to
  // be refused.
  y_equals_p.fill(0xff);
  y_equals_p[0] = 0xed;
  y_equals_p[31] = 0x7f;

  // The platform and architecture cases break the pair, not the word: arm64 is a valid
  // architecture for linux, but lane_extension has no entry for it with windows.
  const std::vector<PolicyCase> cases = {
      {"environment in another case", [](Policy& p) { p.environment = "Production"; }},
      {"unknown environment", [](Policy& p) { p.environment = "development"; }},
      {"unknown channel", [](Policy& p) { p.channel = "beta"; }},
      {"windows with arm64", [](Policy& p) { p.architecture = "arm64"; }},
      {"macos with x86_64", [](Policy& p) { p.platform = "macos"; }},
      {"zero key", [](Policy& p) { p.public_key.fill(0); }},
      {"prefix without https", [](Policy& p) { p.artifact_prefix = "http://a/"; }},
      {"prefix without final slash", [](Policy& p) { p.artifact_prefix = "https://a"; }},
      {"version not semantic", [](Policy& p) { p.current_version = "0.1"; }},
      {"build zero", [](Policy& p) { p.current_build = "0"; }},
      {"build with leading zero", [](Policy& p) { p.current_build = "0240"; }},
      {"key of small order", [&](Policy& p) { p.public_key = identity_point; }},
      {"key not canonically encoded", [&](Policy& p) { p.public_key = y_equals_p; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Policy policy = f.policy;
    c.mutate(policy);
    const Status checked = check_policy(policy);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), Error::unconfigured);
    // Even an empty catalog is not looked at before the policy passed.
    EXPECT_EQ(outcome(verify_fresh({}, policy, f.now)), "unconfigured");
  }
  // The unchanged policy must pass; otherwise the refusals above could come from the fixture and
  // not from the mutations.
  EXPECT_TRUE(check_policy(f.policy));
}

// ---- Envelope and signature ----

// A payload whose Base64 text contains one of `needles`, found by varying the notes.
Payload payload_whose_base64_contains(const CatalogFixture& f, std::string_view needles) {
  Payload p = f.payload;
  for (int i = 0; i < 200; ++i) {
    // '?' and '>' end in six one bits or five one bits and a zero: at the end of a group of
    // three bytes they encode as '/' and '+'.
    p.notes = "Fixes" + std::string(static_cast<std::size_t>(i), ' ') + "?>";
    const std::string encoded = base64_encode(to_bytes(CatalogFixture::payload_json(p)));
    if (encoded.find_first_of(needles) != std::string::npos) {
      return p;
    }
  }
  // ASSERT macros need a function returning void, so the failure is recorded and the last payload
  // is returned anyway.
  ADD_FAILURE() << "no notes text gives the wanted Base64 characters";
  return p;
}

// An envelope around `payload_text` with a signature over the context line and `signed_bytes`.
Bytes envelope_with(const CatalogFixture& f, std::string_view payload_text,
                    const Bytes& signed_bytes) {
  // Text and signed bytes are separate arguments so that a case can make them disagree. The
  // signature is valid for signed_bytes, so a case that damages just the text is refused for its
  // encoding and not for its signature.
  Bytes message = to_bytes(kSignatureContext);
  message.insert(message.end(), signed_bytes.begin(), signed_bytes.end());
  return to_bytes(CatalogFixture::envelope_json(kSchema, payload_text, f.sign_base64(message)));
}

struct CatalogCase {
  const char* name;
  std::function<Bytes(const CatalogFixture&)> build;
  // Left empty when the built catalog must be accepted.
  std::optional<Error> expected;
};

TEST(VerifyCatalog, EnvelopeAndSignatureChecksRefuseInOrder) {
  const CatalogFixture f;
  // The lambdas below capture these two by reference, which works because the table is built and
  // run inside this test.
  const Bytes payload_bytes = to_bytes(CatalogFixture::payload_json(f.payload));
  const std::string payload_text = base64_encode(payload_bytes);

  const std::vector<CatalogCase> cases = {
      {"the valid catalog", [](const CatalogFixture& c) { return c.catalog(); }, std::nullopt},
      {"no bytes", [](const CatalogFixture&) { return Bytes{}; }, Error::invalid_envelope},
      {"valid catalog padded with spaces to the largest size",
       [](const CatalogFixture& c) {
         Bytes b = c.catalog();
         // JSON permits white space after the document, so the padded catalog stays valid and
         // shows that the size limit is inclusive.
         b.resize(kMaxCatalogBytes, ' ');
         return b;
       },
       std::nullopt},
      {"one byte over the largest size",
       [](const CatalogFixture& c) {
         Bytes b = c.catalog();
         // The content is still valid JSON with a good signature, so the one extra byte is the
         // sole reason for the refusal.
         b.resize(kMaxCatalogBytes + 1, ' ');
         return b;
       },
       Error::invalid_envelope},
      {"not JSON", [](const CatalogFixture&) { return to_bytes("catalog"); },
       Error::invalid_envelope},
      {"an unknown key",
       [](const CatalogFixture& c) {
         std::string t = text_of(c.catalog());
         // Position 1 is just after the opening brace. Payload and signature stay as they were, so
         // the extra key alone causes the refusal.
         t.insert(1, "\"extra\":1,");
         return to_bytes(t);
       },
       Error::invalid_envelope},
      {"envelope schema 2",
       [&](const CatalogFixture& c) {
         // The payload is correctly signed, which leaves the schema number 2 as the one thing
         // wrong.
         Bytes message = to_bytes(kSignatureContext);
         message.insert(message.end(), payload_bytes.begin(), payload_bytes.end());
         return to_bytes(CatalogFixture::envelope_json(2, payload_text, c.sign_base64(message)));
       },
       Error::invalid_envelope},
      {"payload in the URL-safe alphabet",
       [](const CatalogFixture& c) {
         const Bytes bytes =
             to_bytes(CatalogFixture::payload_json(payload_whose_base64_contains(c, "+/")));
         std::string text = base64_encode(bytes);
         for (char& ch : text) {
           // Swaps '+' for '-' and '/' for '_'. The helper guarantees at least one such character;
           // without it the text would be unchanged and the catalog accepted.
           ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
         }
         return envelope_with(c, text, bytes);
       },
       Error::invalid_envelope},
      {"payload without padding",
       [](const CatalogFixture& c) {
         Payload p = c.payload;
         std::string text;
         Bytes bytes;
         // Each turn makes the document one byte longer, and a length that is not a multiple of
         // three needs padding, so the loop ends by its second turn.
         for (int i = 0; text.find('=') == std::string::npos; ++i) {
           p.notes = std::string(static_cast<std::size_t>(i), 'x');
           bytes = to_bytes(CatalogFixture::payload_json(p));
           text = base64_encode(bytes);
         }
         text.erase(text.find('='));
         return envelope_with(c, text, bytes);
       },
       Error::invalid_envelope},
      {"payload with a line break",
       [&](const CatalogFixture& c) {
         std::string text = payload_text;
         // A break after 76 characters is the MIME form of Base64, which some decoders skip
         // silently.
         text.insert(76, "\n");
         return envelope_with(c, text, payload_bytes);
       },
       Error::invalid_envelope},
      {"payload with non-zero unused bits",
       [](const CatalogFixture& c) {
         Payload p = c.payload;
         std::string text;
         Bytes bytes;
         // "==" appears when the length leaves a remainder of one byte after groups of three, so
         // three successive lengths are enough to find it. The size test keeps the index from
         // wrapping while the text is still empty.
         for (int i = 0; text.size() < 2 || text[text.size() - 2] != '='; ++i) {
           p.notes = std::string(static_cast<std::size_t>(i), 'x');
           bytes = to_bytes(CatalogFixture::payload_json(p));
           text = base64_encode(bytes);
         }
         // "==" follows a character carrying 2 data bits and 4 unused ones.
         char& last = text[text.size() - 3];
         const std::string alphabet =
             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
         // With its four unused bits at zero the character's index is a multiple of 16, so OR with
         // 1 sets the lowest unused bit: 'Q' (16) becomes 'R' (17). The data bits are untouched,
         // so a lenient decoder would return the same bytes.
         last = alphabet[alphabet.find(last) | 1];
         return envelope_with(c, text, bytes);
       },
       Error::invalid_envelope},
      {"payload decoding to no bytes",
       [](const CatalogFixture& c) { return envelope_with(c, "", Bytes{}); },
       Error::invalid_envelope},
      {"payload text beyond the Base64 length of 65,536 bytes",
       [](const CatalogFixture& c) {
         // 65,537 bytes fill 21,846 groups, the same number as 65,536 bytes, so both encode to
         // 87,384 characters. It is the decoded size that tells them apart.
         const Bytes bytes(kMaxPayloadBytes + 1, 'x');
         return envelope_with(c, base64_encode(bytes), bytes);
       },
       Error::invalid_envelope},
      {"signature over the Base64 text instead of the bytes",
       [&](const CatalogFixture& c) {
         // The context line is present and the key is right; what differs is that the Base64
         // characters were signed in place of the decoded payload.
         return envelope_with(c, payload_text, to_bytes(payload_text));
       },
       Error::invalid_signature},
      {"signature without the context line",
       [&](const CatalogFixture& c) {
         // This signs the bare payload bytes, so a signature made by the right key but without the
         // context is refused.
         return to_bytes(
             CatalogFixture::envelope_json(kSchema, payload_text, c.sign_base64(payload_bytes)));
       },
       Error::invalid_signature},
      {"signature by another key",
       [&](const CatalogFixture&) {
         // The second fixture signs with its own key while the catalog is verified under f.policy,
         // so the envelope is well formed and the signature fails.
         const CatalogFixture other;
         return envelope_with(other, payload_text, payload_bytes);
       },
       Error::invalid_signature},
      {"signature without padding",
       [&](const CatalogFixture& c) {
         std::string t = text_of(c.catalog());
         // The search includes the closing quote, but the erase takes just the two padding
         // characters. The envelope therefore remains valid JSON and reaches check_signature.
         t.erase(t.rfind("==\""), 2);
         return to_bytes(t);
       },
       Error::invalid_signature},
      {"empty signature",
       [&](const CatalogFixture&) {
         return to_bytes(CatalogFixture::envelope_json(kSchema, payload_text, ""));
       },
       Error::invalid_signature},
      {"signed bytes that are not a payload document",
       [](const CatalogFixture& c) { return c.catalog_of_payload_bytes(to_bytes("[1,2,3]")); },
       Error::invalid_payload},
      {"signed payload with an unknown key",
       [](const CatalogFixture& c) {
         std::string t = CatalogFixture::payload_json(c.payload);
         // The key is added before signing, so the signature holds and the refusal comes from
         // read_payload.
         t.insert(1, "\"channel_hint\":\"x\",");
         return c.catalog_of_payload_bytes(to_bytes(t));
       },
       Error::invalid_payload},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(verify_fresh(c.build(f), f.policy, f.now)), outcome(c.expected));
  }
}

// ---- Payload checks: the same table through check_payload and through a signed catalog ----

struct PayloadCase {
  const char* name;
  // The policy is passed along because the URL cases need its artifact prefix.
  std::function<void(Payload&, const Policy&)> mutate;
  std::optional<Error> expected;
};

// Each row must give the same result through the bare payload check, which the publisher's tool
// shares, and through a complete catalog.
void check_payload_table(const CatalogFixture& f, const std::vector<PayloadCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Payload p = f.payload;
    c.mutate(p, f.policy);
    EXPECT_EQ(outcome(check_payload(f.policy, p, f.now)), outcome(c.expected));
    // The mutated payload is encoded and signed anew, so envelope and signature pass and the
    // verdict comes from the payload rules.
    EXPECT_EQ(outcome(verify_fresh(f.catalog(p), f.policy, f.now)), outcome(c.expected));
  }
}

std::string url_with(std::string_view prefix, std::string_view digest_part,
                     std::string_view file_name) {
  return std::string(prefix) + std::string(digest_part) + "/" + std::string(file_name);
}
std::string url_with(const Policy& policy, std::string_view digest_part,
                     std::string_view file_name) {
  return url_with(policy.artifact_prefix, digest_part, file_name);
}

std::string upper(std::string text) {
  for (char& c : text) {
    // Only a to f occur as letters in a hexadecimal digest, so digits and other characters can
    // stay as they are.
    if (c >= 'a' && c <= 'f') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  return text;
}

TEST(VerifyPayload, ProductLaneAndFieldRules) {
  const CatalogFixture f;
  check_payload_table(
      f,
      {
          {"schema 2 is a mismatch, not a bad payload",
           [](Payload& p, const Policy&) { p.schema = 2; }, Error::identity_mismatch},
          {"another product", [](Payload& p, const Policy&) { p.product = "varnoki"; },
           Error::identity_mismatch},
          {"staging catalog for a production build",
           [](Payload& p, const Policy&) { p.environment = "staging"; }, Error::identity_mismatch},
          {"another channel", [](Payload& p, const Policy&) { p.channel = "Stable"; },
           Error::identity_mismatch},
          {"another platform", [](Payload& p, const Policy&) { p.platform = "linux"; },
           Error::identity_mismatch},
          {"another architecture", [](Payload& p, const Policy&) { p.architecture = "arm64"; },
           Error::identity_mismatch},
          {"mismatch decides before a bad field",
           [](Payload& p, const Policy&) {
             // Both a mismatch and a bad field are present; invalid_payload would mean that the
             // two checks had changed places.
             p.product = "x";
             p.sequence = 0;
           },
           Error::identity_mismatch},
          {"empty release id", [](Payload& p, const Policy&) { p.release_id = ""; },
           Error::invalid_payload},
          {"release id with a slash", [](Payload& p, const Policy&) { p.release_id = "a/b"; },
           Error::invalid_payload},
          {"sequence 0", [](Payload& p, const Policy&) { p.sequence = 0; }, Error::invalid_payload},
          {"sequence 2^53", [](Payload& p, const Policy&) { p.sequence = kMaxSequence + 1; },
           Error::invalid_payload},
          {"sequence 2^53 - 1", [](Payload& p, const Policy&) { p.sequence = kMaxSequence; },
           std::nullopt},
          {"size 0", [](Payload& p, const Policy&) { p.size = 0; }, Error::invalid_payload},
          {"size 2^31", [](Payload& p, const Policy&) { p.size = kMaxArtifactSize + 1; },
           Error::invalid_payload},
          {"size 2^31 - 1", [](Payload& p, const Policy&) { p.size = kMaxArtifactSize; },
           std::nullopt},
          {"upper-case digest",
           [](Payload& p, const Policy& policy) {
             p.sha256 = upper(p.sha256);
             // The URL is rebuilt with the upper-case digest so that it agrees with the field,
             // which leaves the letter case as the sole difference.
             p.url = url_with(policy, p.sha256, "OrvoSetup.exe");
           },
           Error::invalid_payload},
          {"notes with a carriage return",
           [](Payload& p, const Policy&) { p.notes = "line\r\nnext"; }, Error::invalid_payload},
          {"notes one byte too long",
           [](Payload& p, const Policy&) { p.notes.assign(kMaxNotesBytes + 1, 'n'); },
           Error::invalid_payload},
          {"notes of the largest length with tabs and line feeds",
           [](Payload& p, const Policy&) {
             // Tabs and line feeds are the control characters shown here as allowed, and the
             // length is exactly at the limit, so this tests both rules from the accepted side.
             p.notes.assign(kMaxNotesBytes, '\t');
             p.notes[1] = '\n';
           },
           std::nullopt},
          {"artifact signature without padding",
           [](Payload& p, const Policy&) { p.ed_signature.resize(86); }, Error::invalid_payload},
          {"a bad field decides before a bad URL",
           [](Payload& p, const Policy&) {
             // The URL is wrong too, so the expected invalid_payload shows that check_fields runs
             // before check_artifact_url.
             p.size = 0;
             p.url = "https://elsewhere.test/x.exe";
           },
           Error::invalid_payload},
      });
}

// Notes an appcast cannot carry are refused at verification, in either form a payload document
// may spell them (a JSON escape or the raw UTF-8 bytes); the characters around them are accepted
// and reach the appcast.
TEST(VerifyPayload, NotesWithUFFFEOrUFFFFAreInvalidPayload) {
  const CatalogFixture f;
  struct Row {
    const char* name;
    std::string json;     // the notes as written inside the payload document's string
    std::string decoded;  // the notes as read (UTF-8)
    bool accepted;
  };
  // XML 1.0 excludes U+FFFE and U+FFFF but admits U+FDD0 and U+10FFFD, although U+FDD0 is also a
  // Unicode noncharacter. In the literals a space follows \xBE because a hex escape would
  // otherwise take the 'b' as another digit.
  const Row rows[] = {
      {"escaped U+FFFF", "a\\uFFFF", "a\xEF\xBF\xBF", false},
      {"escaped U+FFFE", "\\ufffe b", "\xEF\xBF\xBE b", false},
      {"raw U+FFFF", "a\xEF\xBF\xBF", "a\xEF\xBF\xBF", false},
      {"raw U+FFFE", "\xEF\xBF\xBE b", "\xEF\xBF\xBE b", false},
      {"escaped U+FFFD", "\\uFFFD", "\xEF\xBF\xBD", true},
      {"raw U+FDD0", "\xEF\xB7\x90", "\xEF\xB7\x90", true},
      {"escaped U+10FFFD", "\\uDBFF\\uDFFD", "\xF4\x8F\xBF\xBD", true},
      {"raw U+10FFFD", "\xF4\x8F\xBF\xBD", "\xF4\x8F\xBF\xBD", true},
  };
  constexpr std::string_view kMark = "NOTES-GO-HERE";
  Payload marked = f.payload;
  marked.notes = std::string(kMark);
  const std::string document = CatalogFixture::payload_json(marked);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string text = document;
    // The replacement is made in the finished JSON text, so each row's spelling, escaped or raw,
    // gets into the signed bytes unchanged. Setting the notes field would leave the spelling to
    // payload_json.
    text.replace(text.find(kMark), kMark.size(), row.json);
    const Result<VerifiedOffer> result =
        verify_fresh(f.catalog_of_payload_bytes(to_bytes(text)), f.policy, f.now);
    if (!row.accepted) {
      // The explicit optional selects an overload: a bare Error also converts to Status and to
      // Result, so the call would be ambiguous.
      EXPECT_EQ(outcome(result), outcome(std::optional<Error>(Error::invalid_payload)));
      continue;
    }
    // This must stop the test on failure, since the lines after it read the value of the result.
    ASSERT_TRUE(result.ok()) << outcome(result);
    EXPECT_EQ(result.value().payload.notes, row.decoded);
    const Result<std::string> appcast = result.value().windows_appcast();
    ASSERT_TRUE(appcast.ok()) << error_name(appcast.error());
    // The decoded text can be searched for as it stands because none of the accepted rows contains
    // a character that XML needs escaped.
    EXPECT_NE(appcast.value().find("<description>" + row.decoded + "</description>"),
              std::string::npos);
  }
}

TEST(VerifyPayload, ArtifactUrlIsPrefixDigestSlashFileName) {
  const CatalogFixture f;
  auto with_url = [](std::function<std::string(const Payload&, const Policy&)> make) {
    // `make` is captured by value because the returned lambda is kept in the table after with_url
    // has returned.
    return [make](Payload& p, const Policy& policy) { p.url = make(p, policy); };
  };
  check_payload_table(
      f,
      {
          {"Setup.exe", with_url([](const Payload& p, const Policy& policy) {
             return url_with(policy, p.sha256, "Setup.exe");
           }),
           std::nullopt},
          {"setup.EXE", with_url([](const Payload& p, const Policy& policy) {
             // The extension is compared by case, so ".EXE" does not count as ".exe".
             return url_with(policy, p.sha256, "setup.EXE");
           }),
           Error::invalid_artifact_url},
          {"only the extension", with_url([](const Payload& p, const Policy& policy) {
             // The name equals the extension, so ends_with accepts it and the leading-dot rule
             // refuses it.
             return url_with(policy, p.sha256, ".exe");
           }),
           Error::invalid_artifact_url},
          {"a leading dot", with_url([](const Payload& p, const Policy& policy) {
             return url_with(policy, p.sha256, ".Setup.exe");
           }),
           Error::invalid_artifact_url},
          {"a sub-folder", with_url([](const Payload& p, const Policy& policy) {
             return url_with(policy, p.sha256, "a/Setup.exe");
           }),
           Error::invalid_artifact_url},
          {"another platform's extension", with_url([](const Payload& p, const Policy& policy) {
             return url_with(policy, p.sha256, "Setup.zip");
           }),
           Error::invalid_artifact_url},
          {"an upper-case digest in the URL", with_url([](const Payload& p, const Policy& policy) {
             return url_with(policy, upper(p.sha256), "Setup.exe");
           }),
           Error::invalid_artifact_url},
          {"another digest", with_url([](const Payload&, const Policy& policy) {
             // This is a well-formed digest of other content, so the comparison with the payload's
             // sha256 is what fails.
             return url_with(policy, digest(to_bytes("other")), "Setup.exe");
           }),
           Error::invalid_artifact_url},
          {"no slash after the digest", with_url([](const Payload& p, const Policy& policy) {
             // Nothing follows the digest, so no slash is found after the prefix and the URL
             // cannot be split.
             return policy.artifact_prefix + p.sha256;
           }),
           Error::invalid_artifact_url},
          {"digest and file name without a separator",
           with_url([](const Payload& p, const Policy& policy) {
             return policy.artifact_prefix + p.sha256 + "Setup.exe";
           }),
           Error::invalid_artifact_url},
          {"another host", with_url([](const Payload& p, const Policy&) {
             return url_with("https://artifacts.example.tes/", p.sha256, "Setup.exe");
           }),
           Error::invalid_artifact_url},
          {"the prefix in another case", with_url([](const Payload& p, const Policy&) {
             // Host names ignore case, but the prefix is compared byte by byte, so this spelling
             // is refused.
             return url_with("https://Artifacts.example.test/", p.sha256, "Setup.exe");
           }),
           Error::invalid_artifact_url},
          {"a bad URL decides before an expired window",
           [](Payload& p, const Policy&) {
             // The added "/x" ends up in the file name, and expires_at = 1 lies in the past, so
             // catalog_expired here would mean that the window was checked too early.
             p.url += "/x";
             p.expires_at = 1;
           },
           Error::invalid_artifact_url},
      });
}

TEST(VerifyPayload, OtherLanesUseTheirOwnArtifactExtension) {
  struct LaneCase {
    const char* platform;
    const char* architecture;
    const char* file_name;
    std::optional<Error> expected;
  };
  // Linux needs the whole ".tar.gz", so "orvo.gz" is refused, and ".tar.gz" alone is an extension
  // without a name.
  const std::vector<LaneCase> cases = {
      {"macos", "universal", "Orvo.zip", std::nullopt},
      {"macos", "universal", "Orvo.exe", Error::invalid_artifact_url},
      {"linux", "arm64", "orvo.tar.gz", std::nullopt},
      {"linux", "x86_64", "orvo.gz", Error::invalid_artifact_url},
      {"linux", "x86_64", ".tar.gz", Error::invalid_artifact_url},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.platform) + "/" + c.architecture + " " + c.file_name);
    CatalogFixture f;
    // Policy and payload change together, so check_identity still passes and the file name decides
    // the outcome.
    f.policy.platform = f.payload.platform = c.platform;
    f.policy.architecture = f.payload.architecture = c.architecture;
    f.set_url(c.file_name);
    EXPECT_EQ(outcome(verify_fresh(f.catalog(), f.policy, f.now)), outcome(c.expected));
  }
}

TEST(VerifyPayload, ValidityWindow) {
  const CatalogFixture f;
  const std::uint64_t now = f.now;
  auto window = [](std::uint64_t issued, std::uint64_t expires) {
    return [=](Payload& p, const Policy&) {
      p.issued_at = issued;
      p.expires_at = expires;
    };
  };
  // The rows sit on either side of each limit. A window from now - 10 to now - 9 + 604,800 lasts
  // 604,801 seconds, one more than allowed, and an issue time 300 seconds ahead passes where 301
  // does not.
  check_payload_table(
      f, {
             {"issued 300 s ahead", window(now + 300, now + 1000), std::nullopt},
             {"issued 301 s ahead", window(now + 301, now + 1000), Error::catalog_expired},
             {"issued at 0", window(0, now + 10), Error::catalog_expired},
             {"expires now", window(now - 10, now), Error::catalog_expired},
             {"expires a second from now", window(now - 10, now + 1), std::nullopt},
             {"a window of exactly seven days", window(now - 10, now - 10 + kMaxValiditySeconds),
              std::nullopt},
             {"a window one second longer", window(now - 10, now - 9 + kMaxValiditySeconds),
              Error::catalog_expired},
             {"expires when issued", window(now - 10, now - 10), Error::catalog_expired},
             {"expires before issued", window(now + 10, now - 10), Error::catalog_expired},
             {"an expired window decides before an old version",
              [&](Payload& p, const Policy& policy) {
                // Reuses the window mutation for its times, then adds an old version that would
                // give version_not_newer if it were checked first.
                window(now - 100, now - 1)(p, policy);
                p.version = "0.0.1";
              },
              Error::catalog_expired},
         });
  // Near the end of time the allowance stops at the largest value instead of wrapping.
  Payload p = f.payload;
  p.issued_at = UINT64_MAX - 10;
  p.expires_at = UINT64_MAX;
  // With now at the maximum less 100, adding 300 would wrap round to 199 and make the issue time
  // look far too late. Acceptance shows that the sum is capped.
  EXPECT_EQ(outcome(check_payload(f.policy, p, UINT64_MAX - 100)), "accepted");
}

TEST(VerifyPayload, NewerThanTheRunningBuild) {
  const CatalogFixture f;  // running 0.1.240, build 240
  auto release = [](std::string version, std::string build) {
    return [=](Payload& p, const Policy&) {
      p.version = version;
      p.build = build;
    };
  };
  // "0.1.241-" is 8 bytes long, so 56 letters bring the version to exactly 64 bytes and one more
  // letter makes 65.
  const std::string longest = "0.1.241-" + std::string(kMaxVersionBytes - 8, 'a');
  // Semantic Versioning gives build metadata no precedence, but the ordering used here ranks
  // 0.1.240+1 above 0.1.240. The last two rows fix the order of the checks: the version's form,
  // then its rank, then the build.
  check_payload_table(
      f,
      {
          {"newer version, same build", release("0.1.241", "240"), Error::version_not_newer},
          {"same version, newer build", release("0.1.240", "241"), Error::version_not_newer},
          {"build metadata makes the version newer", release("0.1.240+1", "241"), std::nullopt},
          {"a pre-release of the next version", release("0.1.241-rc.1", "241"), std::nullopt},
          {"an older version", release("0.1.239", "241"), Error::version_not_newer},
          {"a version of 64 bytes", release(longest, "241"), std::nullopt},
          {"a valid version of 65 bytes", release(longest + "a", "241"), Error::version_not_newer},
          {"a version that is not semantic", release("v0.1.241", "241"), Error::invalid_payload},
          {"a build with a leading zero", release("0.1.241", "0241"), Error::invalid_payload},
          {"a build that is not a number", release("0.1.241", "241a"), Error::invalid_payload},
          {"the version form decides before the build form", release("0.1", "x"),
           Error::invalid_payload},
          {"an old version decides before the build form", release("0.1.240", "x"),
           Error::version_not_newer},
      });
}

// ---- Success ----

TEST(VerifySuccess, TheOfferCarriesThePayloadItsDigestsAndTheRevalidationSource) {
  const CatalogFixture f;
  // The directory is held here and not through verify_fresh, because its path and files are
  // inspected after the call.
  TempDir dir;
  const Bytes catalog = f.catalog();
  auto store = TrustStore::open(dir.str());
  ASSERT_TRUE(store);
  const auto offer = store.value().verify(catalog, f.policy, f.now);
  ASSERT_TRUE(offer) << error_name(offer.error());
  const VerifiedOffer& o = offer.value();
  EXPECT_EQ(o.payload, f.payload);
  // The digest is taken over the JSON bytes that were signed, not over their Base64 text or the
  // parsed fields.
  EXPECT_EQ(o.payload_digest, digest(to_bytes(CatalogFixture::payload_json(f.payload))));
  EXPECT_EQ(o.key_id, digest(f.key.public_key));
  // The source is optional, so the test stops here if it is absent, before the lines below
  // dereference it.
  ASSERT_TRUE(o.source.has_value());
  EXPECT_EQ(o.source->policy, f.policy);
  EXPECT_EQ(o.source->catalog, catalog);
  EXPECT_EQ(o.source->state_directory, dir.str());
  // A first success leaves exactly the lock, the state and the marker, so a temporary file left
  // behind would fail this. The extra parentheses keep the macro from splitting its argument at
  // the commas inside the braces.
  EXPECT_EQ(dir.entries(), (std::set<std::string>{std::string(kLockFile), std::string(kStateFile),
                                                  std::string(kInitializedFile)}));
}

}  // namespace
}  // namespace orvo::trust
