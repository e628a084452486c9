// The strict document reader (both forms, every refusal of the grammar, the field tables and the
// number rule) and the exact State writer.
#include "documents.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace orvo::trust {
namespace {

// The span views the caller's characters without copying them, so the text must outlive the reader
// call; a temporary string passed inline lasts until the end of that full expression. The length
// comes from the view, not from a terminator, so NUL bytes inside a case reach the reader.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A template because each reader returns an optional of a different record. It reduces the outcome
// to accepted or refused, so one helper serves the refusal tables of all the documents.
template <class Reader>
bool reads(Reader reader, std::string_view text) {
  return reader(bytes_of(text)).has_value();
}

// Changes the first match and leaves later ones alone: replacing "," in the envelope touches the
// comma after the schema value, not the next one. Choose `from` so that its first occurrence is
// the intended spot.
std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  // A pattern that is missing from the base text is reported here. Without this check, a case
  // whose edit no longer applies would run on the unchanged document and fail with a misleading
  // message.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// ---- reading: the envelope (three fields) carries the grammar cases ----

constexpr std::string_view kEnvelope = R"({"schema":1,"payload":"cA==","signature":"c2ln"})";

TEST(ReadDocument, EnvelopeInObjectAndArrayForm) {
  const auto object = read_envelope(bytes_of(kEnvelope));
  ASSERT_TRUE(object.has_value());
  EXPECT_EQ(object->schema, 1u);
  EXPECT_EQ(object->payload, "cA==");
  EXPECT_EQ(object->signature, "c2ln");
  // Both sides are optionals, so the comparison covers success as well as content: a refused text
  // gives an empty optional, which differs from the filled `object`.
  EXPECT_EQ(read_envelope(bytes_of(R"([1,"cA==","c2ln"])")), object);
  EXPECT_EQ(read_envelope(bytes_of(R"({"signature":"c2ln","payload":"cA==","schema":1})")), object);
  // Puts each of the four permitted whitespace bytes before, between and after the tokens, and
  // expects the same record as from the compact text.
  EXPECT_EQ(
      read_envelope(bytes_of(" \t\r\n{ \"schema\" :\n1 ,\"payload\"\t:\"cA==\",\r\"signature\""
                             ":\"c2ln\" } \r\n \t")),
      object);
  // Keys are matched after escape decoding.
  EXPECT_EQ(read_envelope(bytes_of(R"({"\u0073chema":1,"payload":"cA==","signature":"c2ln"})")),
            object);
}

TEST(ReadDocument, GrammarAndShapeFaultsAreRefused) {
  // Most cases make one small edit to this text, which the test above shows to be accepted, so a
  // refusal can be traced to that edit.
  const std::string base(kEnvelope);
  struct Fault {
    std::string_view why;
    // An owning string, since many cases are built by concatenation and some hold NUL bytes, which
    // need an explicit length to survive.
    std::string text;
  };
  // Where a fault could hide behind another, the rest is kept correct: the repeated key carries
  // the same value 1 both times, so the repetition alone must cause the refusal. NUL cases use a
  // counted std::string because a plain literal would end at the NUL.
  const Fault faults[] = {
      {"empty", ""},
      {"whitespace only", " \n"},
      {"empty object", "{}"},
      {"empty array", "[]"},
      {"top-level string", R"("x")"},
      {"top-level number", "1"},
      {"top-level null", "null"},
      {"byte-order mark", "\xEF\xBB\xBF" + base},
      {"byte-order mark after space", " \xEF\xBB\xBF" + base},
      {"unknown key", replace(base, "}", R"(,"extra":1})")},
      {"unknown key with null", replace(base, "}", R"(,"x":null})")},
      {"key in other case", replace(base, "\"schema\"", "\"Schema\"")},
      {"key with space", replace(base, "\"schema\"", "\"schema \"")},
      {"repeated key", replace(base, "{", R"({"schema":1,)")},
      {"missing key", R"({"schema":1,"payload":"cA=="})"},
      {"null number", replace(base, ":1,", ":null,")},
      {"null string", replace(base, R"("cA==")", "null")},
      {"boolean", replace(base, ":1,", ":true,")},
      {"number as string", replace(base, ":1,", R"(:"1",)")},
      {"string as number", replace(base, R"("cA==")", "5")},
      {"string as array", replace(base, R"("cA==")", R"(["cA=="])")},
      {"string as object", replace(base, R"("cA==")", "{}")},
      {"array form short", R"([1,"cA=="])"},
      {"array form long", R"([1,"cA==","c2ln","x"])"},
      {"array form wrong order", R"(["cA==",1,"c2ln"])"},
      {"array form with null", R"([1,null,"c2ln"])"},
      {"trailing comma", replace(base, "}", ",}")},
      {"single quotes", "{'schema':1,'payload':'cA==','signature':'c2ln'}"},
      {"unquoted key", replace(base, "\"schema\"", "schema")},
      {"second document", base + base},
      {"second document after space", base + " {}"},
      {"trailing letter", base + "x"},
      {"trailing NUL", base + std::string(1, '\0')},
      {"NUL then text", base + std::string(1, '\0') + "garbage"},
      {"NUL inside a string", replace(base, "cA==", std::string("c\0A", 3))},
      {"leading NUL", std::string(1, '\0') + base},
      {"trailing form feed", base + "\f"},
      {"trailing vertical tab", base + "\v"},
      {"trailing no-break space", base + "\xc2\xa0"},
      {"leading form feed", "\f" + base},
      {"line comment", base + "//"},
      {"block comment", "/**/" + base},
      {"comment inside", replace(base, ",", "/**/,")},
      {"unclosed", base.substr(0, base.size() - 1)},
      {"raw control in string", replace(base, "cA==", "c\x01")},
      {"raw line feed in string", replace(base, "cA==", "c\n")},
      {"raw tab in string", replace(base, "cA==", "c\t")},
      {"invalid escape", replace(base, "cA==", R"(c\x)")},
      {"short unicode escape", replace(base, "cA==", R"(\u12)")},
      {"lone high surrogate", replace(base, "cA==", R"(\ud800)")},
      {"lone low surrogate", replace(base, "cA==", R"(\udc00)")},
      {"reversed surrogates", replace(base, "cA==", R"(\udc00\ud800)")},
      {"high surrogate then letter", replace(base, "cA==", R"(\ud800a)")},
      {"overlong UTF-8", replace(base, "cA==", "\xc0\x80")},
      {"overlong three-byte", replace(base, "cA==", "\xe0\x80\xaf")},
      {"encoded surrogate", replace(base, "cA==", "\xed\xa0\x80")},
      {"truncated sequence", replace(base, "cA==", "\xe2\x82")},
      {"lone continuation byte", replace(base, "cA==", "\x80")},
      {"byte FF", replace(base, "cA==", "\xff")},
      {"beyond U+10FFFF", replace(base, "cA==", "\xf4\x90\x80\x80")},
      {"non-ASCII outside strings", replace(base, ":1", ":\xc2\xb9")},
  };
  for (const auto& f : faults) {
    // EXPECT rather than ASSERT lets the loop go on after a miss, so one run names each case that
    // was wrongly accepted.
    EXPECT_FALSE(reads(read_envelope, f.text)) << f.why;
  }
}

// The number goes into the envelope's schema, a 32-bit field, so the largest accepted value is
// 4294967295. Forms such as 1.0 and 1e0 are refused although they equal a whole number: the
// spelling counts, not just the value.
TEST(ReadDocument, IntegerRule) {
  struct Number {
    std::string_view text;
    bool accepted;
  };
  const Number numbers[] = {
      {"0", true},
      {"1", true},
      {"4294967295", true},
      {"4294967296", false},  // 2^32: beyond 32 bits
      {"-1", false},
      {"-0", false},
      {"1.0", false},
      {"0.0", false},
      {"1e3", false},
      {"1E3", false},
      {"1e0", false},
      {"01", false},
      {"00", false},
      {"+1", false},
      {".5", false},
      {"0x1", false},
      {"18446744073709551616", false},
      {"1 2", false},
      {"Infinity", false},
      {"NaN", false},
  };
  for (const auto& n : numbers) {
    // The array form puts the number first with nothing around it but the bracket and the comma,
    // so "1 2" becomes [1 2,"p","s"] and fails as two tokens without a separator.
    std::string text = "[";
    text.append(n.text).append(R"(,"p","s"])");
    EXPECT_EQ(reads(read_envelope, text), n.accepted) << n.text;
    if (n.accepted) {
      // std::stoull parses into at least 64 bits, so a schema value that had been cut down on the
      // way would not compare equal.
      EXPECT_EQ(read_envelope(bytes_of(text))->schema, std::stoull(std::string(n.text)));
    }
  }
}

TEST(ReadDocument, StringsDecodeEscapesAndKeepAnyLength) {
  // Takes a complete JSON string, quotes included, and returns the decoded payload field. The
  // other two array values stay valid, so the string under test decides the outcome.
  const auto read = [](std::string_view json_string) {
    const std::string text = "[1," + std::string(json_string) + R"(,"s"])";
    const auto envelope = read_envelope(bytes_of(text));
    EXPECT_TRUE(envelope.has_value()) << json_string;
    // A refusal gives a marker text instead of dereferencing an empty optional, so the comparison
    // at the call fails cleanly.
    return envelope ? envelope->payload : std::string("<unreadable>");
  };
  EXPECT_EQ(read(R"("a\"b\\c\/d")"), "a\"b\\c/d");
  EXPECT_EQ(read(R"("\b\f\n\r\t")"), "\b\f\n\r\t");
  // Both hex cases are accepted in escapes. U+00E9 becomes the two bytes c3 a9 and U+20AC the
  // three bytes e2 82 ac.
  EXPECT_EQ(read(R"("\u00e9\u20AC")"), "\xc3\xa9\xe2\x82\xac");
  // A surrogate pair joins into one code point: 0x10000 + (0x3d << 10) + 0x200 = 0x1F600, stored
  // as the four bytes f0 9f 98 80. Encoding each half separately would give invalid UTF-8.
  EXPECT_EQ(read(R"("\ud83d\ude00")"), "\xf0\x9f\x98\x80");
  EXPECT_EQ(read(R"("\u0000")"), std::string(1, '\0'));  // the reader keeps it; rules decide
  // Raw multi-byte sequences and byte 0x7f pass through unchanged; the ban on raw control bytes
  // covers those below 0x20.
  EXPECT_EQ(read("\"\xf0\x9f\x98\x80\xc3\xa9\x7f\""), "\xf0\x9f\x98\x80\xc3\xa9\x7f");
  EXPECT_EQ(read(R"("")"), "");
  const std::string long_text(100000, 'x');
  EXPECT_EQ(read("\"" + long_text + "\""), long_text);
}

TEST(ReadDocument, NestingIsBoundedAndNeverCrashes) {
  // 129 is one level past the permitted depth. 100000 is deep enough to threaten the stack of a
  // reader that recursed without a limit.
  for (const std::size_t depth : {129u, 100000u}) {
    const std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_FALSE(reads(read_envelope, arrays)) << depth;
    EXPECT_FALSE(reads(read_state, arrays)) << depth;
    // The same nesting as a field's value, one level deeper for the enclosing object, so the bound
    // is also exercised after a key has been matched.
    const std::string in_field = R"({"schema":)" + arrays + R"(,"payload":"p","signature":"s"})";
    EXPECT_FALSE(reads(read_envelope, in_field)) << depth;
  }
}

// ---- the payload ----

constexpr std::string_view kPayload =
    R"({"schema":1,"product":"varnoki-orvo","environment":"production","channel":"stable",)"
    R"("platform":"windows","architecture":"x86_64","release_id":"r-0.1.241","version":"0.1.241",)"
    R"("build":"241","sequence":7,"issued_at":1799999940,"expires_at":1800086400,)"
    R"("url":"https://a/OrvoSetup.exe","size":1048576,"sha256":"ab","ed_signature":"es",)"
    R"("notes":"line\nnext"})";

// Checks the fields one by one, since neighbours often share a type and a swap in the field table
// would still read without error. The array form is then compared with the whole record.
TEST(ReadDocument, PayloadFieldsAndForms) {
  const auto p = read_payload(bytes_of(kPayload));
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->schema, 1u);
  EXPECT_EQ(p->product, "varnoki-orvo");
  EXPECT_EQ(p->environment, "production");
  EXPECT_EQ(p->channel, "stable");
  EXPECT_EQ(p->platform, "windows");
  EXPECT_EQ(p->architecture, "x86_64");
  EXPECT_EQ(p->release_id, "r-0.1.241");
  EXPECT_EQ(p->version, "0.1.241");
  EXPECT_EQ(p->build, "241");
  EXPECT_EQ(p->sequence, 7u);
  EXPECT_EQ(p->issued_at, 1799999940u);
  EXPECT_EQ(p->expires_at, 1800086400u);
  EXPECT_EQ(p->url, "https://a/OrvoSetup.exe");
  EXPECT_EQ(p->size, 1048576u);
  EXPECT_EQ(p->sha256, "ab");
  EXPECT_EQ(p->ed_signature, "es");
  EXPECT_EQ(p->notes, "line\nnext");
  const std::string_view array_form =
      R"([1,"varnoki-orvo","production","stable","windows","x86_64","r-0.1.241","0.1.241","241",)"
      R"(7,1799999940,1800086400,"https://a/OrvoSetup.exe",1048576,"ab","es","line\nnext"])";
  EXPECT_EQ(read_payload(bytes_of(array_form)), p);
  // Removes the last value together with its comma, leaving well-formed JSON with 16 of the 17
  // values. Being last does not make `notes` optional.
  EXPECT_FALSE(reads(read_payload, replace(std::string(array_form), R"(,"line\nnext"])", "]")));
  // A payload is not an envelope, nor the other way round.
  EXPECT_FALSE(reads(read_envelope, kPayload));
  EXPECT_FALSE(reads(read_payload, kEnvelope));
}

TEST(ReadDocument, PayloadSixtyFourBitFields) {
  const std::string base(kPayload);
  // Puts the given text in place of the size digits, which occur once in the payload, and returns
  // the parsed size or nothing. The text goes in raw, so a quoted number tests the type rule too.
  const auto size_of = [&](std::string_view size) {
    const auto p = read_payload(bytes_of(replace(base, "1048576", size)));
    return p ? std::optional(p->size) : std::nullopt;
  };
  // 2^64 - 1, the largest value the field holds; the first refused value below is one more.
  EXPECT_EQ(size_of("18446744073709551615"), 18446744073709551615ULL);
  EXPECT_EQ(size_of("0"), 0u);
  for (const auto bad : {"18446744073709551616", "1.0", "-1", "\"1048576\"", "1e6", "01"}) {
    EXPECT_FALSE(size_of(bad).has_value()) << bad;
  }
  // schema is 32 bits wide even in the payload
  EXPECT_FALSE(reads(read_payload, replace(base, R"("schema":1)", R"("schema":4294967296)")));
  EXPECT_TRUE(
      reads(read_payload, replace(base, R"("sequence":7)", R"("sequence":18446744073709551615)")));
}

// ---- the policy and its key ----

std::string policy_with_key(std::string_view key) {
  // The key is inserted as raw JSON, so callers can pass an array, a string, an object or null.
  // The optional retired_key_ids is left out, so the accepted cases also show that a policy reads
  // without it.
  return R"({"environment":"production","channel":"stable","platform":"windows",)"
         R"("architecture":"x86_64","current_version":"0.1.240","current_build":"240",)"
         R"("artifact_prefix":"https://a/","public_key":)" +
         std::string(key) + "}";
}

// Builds `count` numbers in steps of 8, wrapped at 256: 32 elements run from 0 to 248. Element 33
// wraps to 0, still a valid byte, so key_array(33) is wrong in its length alone. A count of 0
// gives "[]".
std::string key_array(int count, std::string_view last = "") {
  std::string out = "[";
  for (int i = 0; i < count; ++i) {
    if (i != 0) {
      out += ",";
    }
    // A non-empty `last` replaces the final element as raw JSON, which keeps the length right
    // while that one element is bad.
    out += (i == count - 1 && !last.empty()) ? std::string(last) : std::to_string(i * 8 % 256);
  }
  return out + "]";
}

TEST(ReadDocument, PolicyKeyIsThirtyTwoBytes) {
  const auto policy = read_policy(bytes_of(policy_with_key(key_array(32))));
  ASSERT_TRUE(policy.has_value());
  for (std::size_t i = 0; i < 32; ++i) {
    // The expected value repeats the formula of key_array, so both the order and the value of each
    // byte are checked.
    EXPECT_EQ(policy->public_key[i], i * 8 % 256) << i;
  }
  EXPECT_EQ(policy->artifact_prefix, "https://a/");
  EXPECT_EQ(policy->current_build, "240");
  // 255 and 0 are the two ends of a byte; 256 and -1 in the list below lie just outside them.
  EXPECT_EQ(read_policy(bytes_of(policy_with_key(key_array(32, "255"))))->public_key[31], 255);
  EXPECT_EQ(read_policy(bytes_of(policy_with_key(key_array(32, "0"))))->public_key[31], 0);

  // Three kinds of fault: a wrong element count, a bad final element in an array of the right
  // length, and a value that is no array at all.
  const std::string refused[] = {key_array(31),
                                 key_array(33),
                                 key_array(0),
                                 key_array(32, "256"),
                                 key_array(32, "-1"),
                                 key_array(32, "1.0"),
                                 key_array(32, "\"1\""),
                                 key_array(32, "null"),
                                 key_array(32, "[1]"),
                                 key_array(32, "01"),
                                 "\"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=\"",
                                 "{}",
                                 "null"};
  for (const auto& key : refused) {
    EXPECT_FALSE(reads(read_policy, policy_with_key(key))) << key;
  }
  // One key beyond the eight, whatever its name and value.
  for (const auto extra : {R"("x":1)", R"("public_key2":[])", R"("":"")", R"("comment":null)"}) {
    // The first "{" is the policy's own, so the extra key comes before the known ones and
    // everything after it stays valid.
    const std::string text =
        replace(policy_with_key(key_array(32)), "{", "{" + std::string(extra) + ",");
    EXPECT_FALSE(reads(read_policy, text)) << extra;
  }
  // Array form, the key nested as an array.
  const std::string array_form = R"(["production","stable","windows","x86_64","0.1.240","240",)"
                                 R"("https://a/",)" +
                                 key_array(32) + "]";
  // Eight values with the optional ninth left out. Equality covers retired_key_ids as well, so it
  // must be empty in both forms.
  EXPECT_EQ(read_policy(bytes_of(array_form)), policy);
}

// ---- the state and its identities ----

constexpr std::string_view kIdentityObject =
    R"({"release_id":"r1","artifact_sha256":"a1","artifact_identity":"i1","version":"1.0.0",)"
    R"("build":"1"})";
// Differs from the object sample in each value, so a mixed-up field or a reversed list shows in
// the comparisons.
constexpr std::string_view kIdentityArray = R"(["r2","a2","i2","2.0.0","2"])";

// `identities` is inserted as raw JSON and must bring its own brackets; passing a bare identity is
// how the fault cases test the list rule.
std::string state_with(std::string_view identities) {
  return R"({"schema":1,"lane":"production/stable/windows/x86_64","key_id":"k","sequence":3,)"
         R"("payload_sha256":"d","last_checked_at":1800000000,"identities":)" +
         std::string(identities) + "}";
}

TEST(ReadDocument, StateWithIdentitiesInBothForms) {
  // One list holds an object and an array, so the form is settled for each identity separately,
  // whatever form the state around it has.
  const auto state = read_state(bytes_of(
      state_with("[" + std::string(kIdentityObject) + "," + std::string(kIdentityArray) + "]")));
  ASSERT_TRUE(state.has_value());
  EXPECT_EQ(state->schema, 1u);
  EXPECT_EQ(state->lane, "production/stable/windows/x86_64");
  EXPECT_EQ(state->key_id, "k");
  EXPECT_EQ(state->sequence, 3u);
  EXPECT_EQ(state->payload_sha256, "d");
  EXPECT_EQ(state->last_checked_at, 1800000000u);
  // ASSERT, because the lines below index the list and must not run when it is shorter.
  ASSERT_EQ(state->identities.size(), 2u);
  EXPECT_EQ(state->identities[0], (Identity{"r1", "a1", "i1", "1.0.0", "1"}));
  EXPECT_EQ(state->identities[1], (Identity{"r2", "a2", "i2", "2.0.0", "2"}));
  // The array form of an identity reads like its object form.
  const auto as_object = read_state(bytes_of(state_with(
      R"([{"release_id":"r2","artifact_sha256":"a2","artifact_identity":"i2","version":"2.0.0","build":"2"}])")));
  const auto as_array = read_state(bytes_of(state_with("[" + std::string(kIdentityArray) + "]")));
  ASSERT_TRUE(as_object && as_array);
  EXPECT_EQ(as_object, as_array);
  // An identity read as a document of its own must equal the one read inside a state.
  EXPECT_EQ(read_identity(bytes_of(kIdentityArray)), state->identities[1]);
  EXPECT_EQ(read_identity(bytes_of(kIdentityObject)), state->identities[0]);

  // An empty list is a valid value, unlike null or an empty object in its place.
  const auto empty = read_state(bytes_of(state_with("[]")));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->identities.empty());
  const std::string whole_array =
      R"([1,"production/stable/windows/x86_64","k",3,"d",1800000000,[)" +
      std::string(kIdentityObject) + "," + std::string(kIdentityArray) + "]]";
  EXPECT_EQ(read_state(bytes_of(whole_array)), state);
}

// Faults inside a nested identity must refuse the whole state; a reader that skipped the bad entry
// and kept the rest would fail here.
TEST(ReadDocument, StateFaultsAreRefused) {
  const std::string refused[] = {
      replace(state_with("[]"), "{", R"({"schema":1,)"),  // schema twice, both 1
      state_with("null"),
      state_with("{}"),
      state_with(std::string(kIdentityObject)),             // an identity, not a list
      state_with(R"([["r2","a2","i2","2.0.0"]])"),          // identity short
      state_with(R"([["r2","a2","i2","2.0.0","2","x"]])"),  // identity long
      state_with(R"([null])"),
      state_with(R"([[]])"),
      state_with(R"(["r2"])"),
      state_with("[" + replace(std::string(kIdentityObject), "}", R"(,"x":1})") + "]"),
      state_with("[" + replace(std::string(kIdentityObject), R"("build":"1")", R"("build":1)") +
                 "]"),
      state_with("[" + replace(std::string(kIdentityObject), R"(,"build":"1")", "") + "]"),
      state_with("[" + replace(std::string(kIdentityObject), "{", R"({"build":"1",)") + "]"),
      state_with("[" + std::string(kIdentityArray) + ",]"),
      state_with("[[" + std::string(kIdentityArray) + "]]"),
  };
  for (const auto& text : refused) {
    EXPECT_FALSE(reads(read_state, text)) << text;
  }
  // The text is a valid state, so the refusal comes from its keys not being those of an identity.
  EXPECT_FALSE(reads(read_identity, state_with("[]")));
}

// ---- writing the state ----

State sample_state() {
  // Covers the edges of the writer: the sequence is 2^64 - 1, which a signed or floating-point
  // conversion would spoil, and the check time is 0. The second identity differs from the first,
  // so order and separators are visible.
  State s;
  s.schema = 1;
  s.lane = "production/stable/windows/x86_64";
  s.key_id = std::string(64, 'c');
  s.sequence = 18446744073709551615ULL;
  s.payload_sha256 = std::string(64, 'd');
  s.last_checked_at = 0;
  s.identities = {{"r-1", std::string(64, 'a'), std::string(64, 'b'), "1.0.0+01", "41"},
                  {"r-2", "x", "y", "2.0.0-rc.1", "42"}};
  return s;
}

TEST(WriteState, ExactCompactText) {
  const State s = sample_state();
  // Written out by hand rather than built with the writer's own helpers, so a change to key order,
  // spacing or number format shows up as a difference.
  const std::string expected =
      R"({"schema":1,"lane":"production/stable/windows/x86_64","key_id":")" + s.key_id +
      R"(","sequence":18446744073709551615,"payload_sha256":")" + s.payload_sha256 +
      R"(","last_checked_at":0,"identities":[{"release_id":"r-1","artifact_sha256":")" +
      std::string(64, 'a') + R"(","artifact_identity":")" + std::string(64, 'b') +
      R"(","version":"1.0.0+01","build":"41"},{"release_id":"r-2","artifact_sha256":"x",)"
      R"("artifact_identity":"y","version":"2.0.0-rc.1","build":"42"}]})";
  EXPECT_EQ(write_state(s), expected);

  // Empty strings, zeros and an empty list are written out, not dropped. The reader refuses a
  // missing key, so leaving one out would make the state unreadable.
  State empty;
  empty.schema = 1;
  EXPECT_EQ(write_state(empty),
            R"({"schema":1,"lane":"","key_id":"","sequence":0,"payload_sha256":"",)"
            R"("last_checked_at":0,"identities":[]})");
}

TEST(WriteState, EscapesAndReadsBack) {
  State s = sample_state();
  s.lane = std::string("\n\t\x01", 3);
  const std::string text = write_state(s);
  // Inside the raw string the backslashes are literal, so this looks for the escape sequences in
  // the text, not for the control bytes.
  EXPECT_NE(text.find(R"("lane":"\n\t\u0001")"), std::string::npos) << text;
  const auto back = read_state(bytes_of(text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->lane, std::string("\n\t\x01", 3));
  // Compares the whole record, so the escaped lane must not disturb any field after it; the
  // maximal sequence has to survive the trip as well.
  EXPECT_EQ(back, s);
  EXPECT_EQ(read_state(bytes_of(write_state(sample_state()))), sample_state());
}

TEST(WriteState, JsonStringEscapeTable) {
  // Stops before 0x80 because a single higher byte is not valid UTF-8 and the reader would refuse
  // it when the state is read back.
  for (int byte = 0; byte < 0x80; ++byte) {
    const char c = static_cast<char>(byte);
    std::string expected;
    switch (byte) {
      case 0x22:
        expected = "\\\"";
        break;
      case 0x5c:
        expected = "\\\\";
        break;
      case 0x08:
        expected = "\\b";
        break;
      case 0x09:
        expected = "\\t";
        break;
      case 0x0a:
        expected = "\\n";
        break;
      case 0x0c:
        expected = "\\f";
        break;
      case 0x0d:
        expected = "\\r";
        break;
      default: {
        if (byte < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          expected = std::string("\\u00") + kHex[byte >> 4] + kHex[byte & 15];
        } else {
          // The rest stands for itself, including "/" and 0x7f, which the writer leaves unescaped.
          expected = std::string(1, c);
        }
      }
    }
    std::string out;
    // The view is built from an address and a length of 1, so byte 0 counts as one character
    // instead of ending an empty string.
    append_json_string(out, std::string_view(&c, 1));
    EXPECT_EQ(out, "\"" + expected + "\"") << "byte " << byte;
    // Each escaped form reads back to the byte itself.
    State s;
    s.lane = std::string(1, c);
    // The schema stays at its default 0 here and still reads back: the reader checks the form of
    // the number, not which schema it names.
    const auto back = read_state(bytes_of(write_state(s)));
    ASSERT_TRUE(back.has_value()) << "byte " << byte;
    EXPECT_EQ(back->lane, s.lane) << "byte " << byte;
  }
  // Starts from a non-empty string to show that earlier content is kept.
  std::string out = "x";
  append_json_string(out, "\xc3\xa9/\xf0\x9f\x98\x80");
  EXPECT_EQ(out, "x\"\xc3\xa9/\xf0\x9f\x98\x80\"");  // appends; UTF-8 and "/" unchanged
}

}  // namespace
}  // namespace orvo::trust
