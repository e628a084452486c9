// Field rules: each rule's accepted and refused forms, the derived digests, and `regular`.
#include "rules.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "base64.h"
#include "crypto.h"

namespace orvo::trust {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The span views the characters in place and copies nothing, so it is valid only while the storage
// behind `text` lives. A bare literal is measured up to its first NUL when it becomes the
// string_view.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `text` is a std::string and not a char pointer, so a row can hold an embedded NUL through an
// explicit length, or a string built by repetition.
struct Case {
  std::string text;
  bool accepted;
};

// ---- safe_prefix ----

TEST(SafePrefix, AcceptsOnlyHttpsHostAndIdentifierPath) {
  const Case cases[] = {
      {"https://a/", true},
      {"https://artifacts.example.test/", true},
      {"https://a-b.c1/x/y_z/1.0/", true},
      {"https://a//", true},      // empty path piece
      {"https://a/b//c/", true},  // empty piece between two slashes
      {"https://a/.../", true},   // "..." is an identifier
      {"https://a", false},       // no final "/"
      {"https://", false},        // empty host
      {"https:///", false},       // empty host
      {"http://a/", false},       // other scheme
      {"HTTPS://a/", false},      // scheme is lower case only
      {"ftp://a/", false},
      {"https://a:443/", false},  // port
      {"https://u@a/", false},    // user information
      {"https://u:p@a/", false},
      {"https://[::1]/", false},  // bracketed address
      {"https://.a/", false},     // host begins with "."
      {"https://a./", false},     // host ends with "."
      {"https://./", false},
      {"https://a_b/", false},    // "_" not in host names
      {"https://a/./", false},    // "." piece
      {"https://a/../", false},   // ".." piece
      {"https://a/b c/", false},  // space in a piece
      {"https://a/b?c/", false},  // query character
      {"https://a/b%20/", false},
      {"https://a/b\\c/", false},
      {"https://a/b", false},  // path does not end in "/"
      {" https://a/", false},
      {"https://a/\n", false},
      {std::string("https://a/\0/", 12), false},
      {"", false},
      {"https://a/" + std::string(128, 'x') + "/", true},   // longest identifier piece
      {"https://a/" + std::string(129, 'x') + "/", false},  // piece too long
      {"https://" + std::string(200, 'h') + "/", true},     // the host has no length limit
  };
  // EXPECT keeps going after a failed row, so one run reports every mismatch. The quotes in the
  // message make a leading space or an empty text visible.
  for (const auto& c : cases) {
    EXPECT_EQ(safe_prefix(c.text), c.accepted) << '"' << c.text << '"';
  }
}

TEST(SafePrefix, LengthBoundIs1800Bytes) {
  // "https://a/" then pieces of "x" * 99 + "/" until the wanted length.
  const auto prefix_of_length = [](std::size_t length) {
    std::string text = "https://a/";
    // Each pass appends at most 99 "x" and one "/", and never overshoots. For 1800 the 1790
    // missing bytes become 17 pieces of 100 and a last one of 89 "x" plus "/". For 1801 the last
    // piece has 90 "x". All pieces stay below the 128-byte identifier limit, so only the total
    // length can decide the result. The loop condition keeps `room` at 1 or more, so `room - 1`
    // cannot wrap.
    while (text.size() < length) {
      const std::size_t room = length - text.size();
      text += std::string(std::min<std::size_t>(room - 1, 99), 'x');
      text += '/';
    }
    return text;
  };
  const std::string at_limit = prefix_of_length(1800);
  const std::string over_limit = prefix_of_length(1801);
  // The lengths are checked first, because a refusal of `over_limit` proves the bound only if the
  // text is exactly one byte too long.
  ASSERT_EQ(at_limit.size(), 1800u);
  ASSERT_EQ(over_limit.size(), 1801u);
  EXPECT_TRUE(safe_prefix(at_limit));
  EXPECT_FALSE(safe_prefix(over_limit));
}

TEST(SafePrefix, AnyByteAtOrAbove0x80IsRefused) {
  // The counter is an int because an 8-bit one would wrap from 0xff to 0 and the loop would never
  // end.
  for (int byte = 0x80; byte <= 0xff; ++byte) {
    for (const std::size_t position : {8u, 10u}) {  // in the host, in the path
      std::string text = "https://ab/cd/";
      text[position] = static_cast<char>(byte);
      EXPECT_FALSE(safe_prefix(text)) << "byte " << byte << " at " << position;
    }
  }
  // These two bytes are a well-formed UTF-8 character, so the refusal shows that the rule asks for
  // ASCII and not merely for valid UTF-8.
  EXPECT_FALSE(safe_prefix("https://a/\xc3\xa9/"));
}

// ---- safe_identifier ----

TEST(SafeIdentifier, AcceptsLettersDigitsDashDotUnderscore) {
  // The 128 and 129 byte rows stand on both sides of the length limit. The NUL row needs its
  // explicit length 3, since otherwise it would shrink to "a", which is accepted.
  const Case cases[] = {
      {"a", true},
      {"OrvoSetup.exe", true},
      {"r-0.1.241_b", true},
      {"...", true},
      {".a", true},
      {"a.", true},
      {std::string(128, 'z'), true},
      {"", false},
      {".", false},
      {"..", false},
      {std::string(129, 'z'), false},
      {"a/b", false},
      {"a b", false},
      {"a+b", false},
      {"a\\b", false},
      {"a:b", false},
      {"a\n", false},
      {std::string("a\0b", 3), false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(safe_identifier(c.text), c.accepted) << '"' << c.text << '"';
  }
}

// ---- canonical_base64 ----

TEST(CanonicalBase64, AcceptsOnlyThe88CharacterFormOf64Bytes) {
  Bytes data(64);
  for (std::size_t i = 0; i < data.size(); ++i) {
    // The factor 7 is odd, so all 64 values differ modulo 256 and a swapped, lost or repeated byte
    // shows up in the comparison.
    data[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  const std::string text = base64_encode(data);
  // 64 bytes are 21 groups of three plus one byte: 21 * 4 = 84 characters, then two more and "==",
  // which makes 88.
  ASSERT_EQ(text.size(), 88u);
  const auto decoded = canonical_base64(text);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), data.begin(), data.end()));

  // The 86 characters left still carry all 64 bytes, so this text is refused for its form and not
  // for missing data.
  EXPECT_FALSE(canonical_base64(text.substr(0, 86)));  // unpadded
  EXPECT_FALSE(canonical_base64(text + "\n"));
  EXPECT_FALSE(canonical_base64(" " + text));
  EXPECT_FALSE(canonical_base64(base64_encode(Bytes(63, 1))));
  // 65 and 66 bytes also encode to 88 characters, with one "=" and with none, so the text length
  // alone cannot tell them from 64 bytes. The size of the decoded data has to be checked.
  EXPECT_FALSE(canonical_base64(base64_encode(Bytes(65, 1))));
  EXPECT_FALSE(canonical_base64(base64_encode(Bytes(66, 1))));
  EXPECT_FALSE(canonical_base64(""));
  // Three bytes of 0xfb encode to "+/v7", so both characters that the URL-safe alphabet replaces
  // occur. The assertion below makes sure that the substitution really changes the text.
  std::string url_safe = base64_encode(Bytes(64, 0xfb));  // holds "+" and "/"
  ASSERT_NE(url_safe.find_first_of("+/"), std::string::npos);
  for (auto& c : url_safe) {
    c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  EXPECT_FALSE(canonical_base64(url_safe));
}

TEST(CanonicalBase64, The86thCharacterMustCarryNoUnusedBits) {
  const std::string text = base64_encode(Bytes(64, 0));
  ASSERT_EQ(text[85], 'A');
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // The last byte puts six bits into the 85th character and two into the 86th, whose low four bits
  // are left over. Only the values 0, 16, 32 and 48 (A, Q, g, w) leave those at zero. "B" has
  // value 1: even if a decoder ignored the extra bit, encoding the result again would give "A",
  // and the comparison with the input would fail.
  for (const char c : kAlphabet) {
    std::string changed = text;
    changed[85] = c;
    const bool canonical = c == 'A' || c == 'Q' || c == 'g' || c == 'w';
    EXPECT_EQ(canonical_base64(changed).has_value(), canonical) << c;
  }
}

// ---- positive_decimal ----

TEST(PositiveDecimal, AcceptsOneTo2Pow53Minus1WithoutLeadingZero) {
  struct DecimalCase {
    std::string text;
    // nullopt stands for a refused text, so one comparison of optionals checks both the verdict
    // and the decoded value.
    std::optional<std::uint64_t> value;
  };
  // The largest accepted value is 2^53-1. The next value up and 9999999999999999 still have 16
  // digits, so they pass the digit count and are refused by the value check. The 17-digit row is
  // refused before anything is computed.
  const DecimalCase cases[] = {
      {"1", 1},
      {"240", 240},
      {"9007199254740991", 9007199254740991ULL},
      {"1000000000000000", 1000000000000000ULL},
      {"0", std::nullopt},
      {"01", std::nullopt},
      {"00", std::nullopt},
      {"+1", std::nullopt},
      {"-1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"1,000", std::nullopt},
      {"1_000", std::nullopt},
      {"", std::nullopt},
      {"9007199254740992", std::nullopt},
      {"9999999999999999", std::nullopt},
      {"10000000000000000", std::nullopt},  // 17 digits
      {"00000000000000001", std::nullopt},
      {"\xd9\xa1", std::nullopt},  // ARABIC-INDIC DIGIT ONE
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positive_decimal(c.text), c.value) << '"' << c.text << '"';
  }
}

// ---- hex and digest ----

TEST(Digest, IsLowerCaseHexOfSha256) {
  // 0x00 and 0x0f show that leading zeros are kept, and 0xa5 that the high nibble comes first.
  EXPECT_EQ(hex(Bytes{0x00, 0x0f, 0xa5, 0xff}), "000fa5ff");
  EXPECT_EQ(hex(Bytes{}), "");
  // This is the well-known SHA-256 test vector. It anchors the test to a fixed result, whereas the
  // loop below compares `digest` with `sha256` itself and would not notice a wrong hash.
  EXPECT_EQ(digest(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // With a fixed seed the standard defines the generator's output exactly, so a failure can be
  // repeated with the same data.
  std::mt19937 random(7);
  // 55 bytes are the most that fit in one 64-byte SHA-256 block together with the padding byte and
  // the 8-byte length. 56 bytes need a second block, and 64 fill the first one completely.
  for (int length : {0, 1, 55, 56, 64, 1000}) {
    Bytes data(static_cast<std::size_t>(length));
    for (auto& b : data) {
      b = static_cast<std::uint8_t>(random());
    }
    const std::string d = digest(data);
    EXPECT_EQ(d.size(), 64u);
    EXPECT_TRUE(lower_digest_text(d)) << d;
    EXPECT_EQ(d, hex(sha256(data)));
  }
}

TEST(LowerDigestText, ExactlySixtyFourLowerHexDigits) {
  const std::string good(64, 'a');
  EXPECT_TRUE(lower_digest_text(good));
  EXPECT_TRUE(
      lower_digest_text("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef"));
  EXPECT_FALSE(lower_digest_text(std::string(63, 'a')));
  EXPECT_FALSE(lower_digest_text(std::string(65, 'a')));
  EXPECT_FALSE(lower_digest_text(""));
  for (const char c : {'A', 'F', 'g', ' ', '-', 'x'}) {
    std::string bad = good;
    // One character is replaced and the length stays 64, so only the character check can refuse
    // the text. "g" is the first letter after the allowed range.
    bad[10] = c;
    EXPECT_FALSE(lower_digest_text(bad)) << c;
  }
}

// ---- immutable_identity ----

Payload example_payload() {
  // The one-letter values would not pass the field rules, for example "s" as a digest. They are
  // enough here because `immutable_identity` only serialises the fields and validates none of
  // them.
  Payload p;
  p.schema = 1;
  p.product = "varnoki-orvo";
  p.environment = "production";
  p.channel = "stable";
  p.platform = "windows";
  p.architecture = "x86_64";
  p.release_id = "r1";
  p.version = "1.0.1";
  p.build = "2";
  p.sequence = 5;
  p.issued_at = 100;
  p.expires_at = 200;
  p.url = "u";
  p.size = 10;
  p.sha256 = "s";
  p.ed_signature = "e";
  p.notes = "hi\n";
  return p;
}

TEST(ImmutableIdentity, IsTheDigestOfTheCompactFingerprintArray) {
  // In a raw string the final `\n` is a backslash and an "n", which is the JSON escape expected
  // for the line feed in the notes. The size is the only element without quotes.
  const std::string_view text =
      R"(["varnoki-orvo","production","stable","windows","x86_64","r1","1.0.1","2","u",10,"s","e","hi\n"])";
  EXPECT_EQ(immutable_identity(example_payload()), digest(bytes_of(text)));

  Payload escaped = example_payload();
  escaped.notes = "q\"b\\s/\x7f\x01\t\r\b\f\xc3\xa9";
  escaped.size = 18446744073709551615ULL;
  const std::string escaped_text =
      "[\"varnoki-orvo\",\"production\",\"stable\",\"windows\",\"x86_64\",\"r1\",\"1.0.1\",\"2\","
      "\"u\",18446744073709551615,\"s\",\"e\",\"q\\\"b\\\\s/\x7f\\u0001\\t\\r\\b\\f\xc3\xa9\"]";
  EXPECT_EQ(immutable_identity(escaped), digest(bytes_of(escaped_text)));
}

TEST(ImmutableIdentity, EveryFingerprintedFieldCountsAndOnlyThose) {
  const Payload base = example_payload();
  const std::string original = immutable_identity(base);
  // Pointers to members let one loop change each text field in turn on a fresh copy of `base`, so
  // exactly one field differs per pass. `size` is a number and is therefore changed separately
  // below.
  std::string Payload::*const texts[] = {
      &Payload::product,      &Payload::environment, &Payload::channel,      &Payload::platform,
      &Payload::architecture, &Payload::release_id,  &Payload::version,      &Payload::build,
      &Payload::url,          &Payload::sha256,      &Payload::ed_signature, &Payload::notes};
  for (const auto member : texts) {
    Payload changed = base;
    changed.*member += " ";
    EXPECT_NE(immutable_identity(changed), original);
  }
  Payload sized = base;
  sized.size += 1;
  EXPECT_NE(immutable_identity(sized), original);
  Payload notes = base;
  notes.notes = "a";
  Payload notes_space = base;
  notes_space.notes = "a ";
  EXPECT_NE(immutable_identity(notes), immutable_identity(notes_space));

  // All four fields outside the fingerprint change at once and the identity must stay the same, so
  // a release issued again with a new sequence and new dates keeps it.
  Payload reissued = base;
  reissued.schema = 7;
  reissued.sequence = 99;
  reissued.issued_at = 12345;
  reissued.expires_at = 67890;
  EXPECT_EQ(immutable_identity(reissued), original);
}

// ---- notes ----

TEST(NotesText, RefusesControlCharactersExceptTabAndLineFeed) {
  std::string printable = "Fixes: \"quotes\", back\\slashes,\ttabs\nand lines. ";
  // U+00A0 and U+00A9 also start with the byte C2, but their second bytes lie above 9F, so C2
  // alone must not cause a refusal. The emoji contains 9F and 80 as continuation bytes without a
  // C2 before them.
  printable += "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc2\xa0\xc2\xa9";  // e-acute, euro, emoji,
                                                                        // U+00A0, U+00A9
  EXPECT_TRUE(notes_text(printable));
  EXPECT_TRUE(notes_text(""));
  for (int c = 0; c < 0x20; ++c) {
    // The braces build the string from three separate characters, so the pass with c = 0 really
    // tests a NUL in the middle.
    const std::string text{'a', static_cast<char>(c), 'b'};
    EXPECT_EQ(notes_text(text), c == '\t' || c == '\n') << c;
  }
  EXPECT_FALSE(notes_text("a\x7f"));
  for (int second = 0x80; second <= 0x9f; ++second) {  // U+0080..U+009F
    EXPECT_FALSE(notes_text(std::string("a\xc2") + static_cast<char>(second))) << second;
  }
  // A carriage return is refused even before a line feed, so notes with CRLF line ends do not
  // pass.
  EXPECT_FALSE(notes_text("line\r\n"));
  EXPECT_FALSE(notes_text("\xc2\x85"));  // NEXT LINE
}

TEST(NotesText, RefusesTheTwoNoncharactersXmlCannotCarry) {
  struct Row {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The accepted rows come close to the refused sequences: EF BF BD and EF BF AF share their first
  // two bytes, so the third has to be compared as well. The row with U+FFFF alone ends exactly at
  // the end of the text, which tests the look-ahead bound. The space before "b" keeps that letter
  // from being read as part of the hex escape.
  const Row rows[] = {
      {"U+FFFE", "a\xEF\xBF\xBE", false},
      {"U+FFFF", "\xEF\xBF\xBF b", false},
      {"U+FFFF alone", "\xEF\xBF\xBF", false},
      {"U+FFFE after other text", "Fixes.\n\xEF\xBF\xBEmore", false},
      {"U+FFFD, the replacement character", "a\xEF\xBF\xBD", true},
      {"U+FDD0, a noncharacter XML allows", "\xEF\xB7\x90", true},
      {"U+10FFFD, the last private-use character", "\xF4\x8F\xBF\xBD", true},
      {"U+FFEF, its neighbour below", "\xEF\xBF\xAF", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(notes_text(row.text), row.accepted);
  }
}

TEST(NotesText, AtMost16384Bytes) {
  // The text has 16,384 bytes but only 16,383 characters, because the last character takes two
  // bytes. With "x" added it would still be within the limit if characters were counted, so the
  // refusal shows that bytes are.
  std::string text(16384 - 2, 'n');
  text += "\xc3\xa9";
  EXPECT_TRUE(notes_text(text));
  EXPECT_FALSE(notes_text(text + "x"));
}

// ---- lane words ----

TEST(LaneWords, ExactWordsAndPairs) {
  EXPECT_EQ(lane_extension("windows", "x86_64"), ".exe");
  EXPECT_EQ(lane_extension("macos", "universal"), ".zip");
  EXPECT_EQ(lane_extension("linux", "x86_64"), ".tar.gz");
  EXPECT_EQ(lane_extension("linux", "arm64"), ".tar.gz");
  // The first four pairs use only words that occur in the lane table, but never together in one
  // row, so both words must match the same entry. The others test case, a trailing space, empty
  // words and swapped arguments.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {"windows", "arm64"},   {"windows", "universal"},
      {"macos", "x86_64"},    {"linux", "universal"},
      {"Windows", "x86_64"},  {"windows", "X86_64"},
      {"windows ", "x86_64"}, {"", ""},
      {"x86_64", "windows"}};
  for (const auto& [platform, architecture] : refused) {
    EXPECT_FALSE(lane_extension(platform, architecture).has_value())
        << platform << "/" << architecture;
  }
  EXPECT_TRUE(environment_word("staging"));
  EXPECT_TRUE(environment_word("production"));
  // "stable" is a valid channel word and "staging", in the list further down, a valid environment
  // word; each must be refused by the other rule.
  for (const auto word : {"Production", "prod", "", "stable", "production "}) {
    EXPECT_FALSE(environment_word(word)) << word;
  }
  EXPECT_TRUE(channel_word("stable"));
  for (const auto word : {"Stable", "beta", "", "staging"}) {
    EXPECT_FALSE(channel_word(word)) << word;
  }
}

// ---- regular ----

class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
      path_ =
          std::filesystem::temp_directory_path() / ("orvo-rules-test-" + std::to_string(random()));
      // The call returns true only if it created the directory. If the name is already taken it
      // returns false and the loop draws another one; other errors throw.
      if (std::filesystem::create_directory(path_)) {
        return;
      }
    }
    // A fatal assertion returns from the function, which gtest does not support in a constructor,
    // so the failure is only recorded here.
    ADD_FAILURE() << "no scratch directory";
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // The overload with an error code is used because an exception leaving a destructor would end
    // the test program. Symbolic links are removed themselves and not followed.
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would delete the directory in its destructor while the other object still uses it.
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  std::filesystem::path path(std::string_view name) const { return path_ / name; }
  // u8string() gives char8_t characters in C++20, which do not convert to std::string, so they are
  // copied one by one. On Windows, string() would use the native narrow encoding instead of UTF-8.
  static std::string utf8(const std::filesystem::path& p) {
    const auto text = p.u8string();
    return std::string(text.begin(), text.end());
  }

 private:
  std::filesystem::path path_;
};

TEST(Regular, MissingIsIoDirectoryAndLinkAreInvalid) {
  const ScratchDirectory dir;
  const auto file = dir.path("state.json");
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before `regular` looks at it.
  std::ofstream(file) << "{}";
  std::filesystem::create_directory(dir.path("sub"));

  EXPECT_TRUE(regular(ScratchDirectory::utf8(file)).ok());
  const auto missing = regular(ScratchDirectory::utf8(dir.path("absent")));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), Error::state_io);
  const auto directory = regular(ScratchDirectory::utf8(dir.path("sub")));
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error(), Error::invalid_state);
  // An empty path must count as unreadable and not be taken for the current directory, which would
  // give invalid_state.
  const auto empty = regular("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), Error::state_io);

#ifndef _WIN32
  // Links are made from the POSIX side only (Wine's CreateSymbolicLinkW creates nothing).
  std::filesystem::create_symlink(file, dir.path("file-link"));
  std::filesystem::create_directory_symlink(dir.path("sub"), dir.path("dir-link"));
  std::filesystem::create_symlink(dir.path("absent"), dir.path("dangling"));
  // Each link is judged by its own attributes. If links were followed, "file-link" would pass and
  // "dangling" would give state_io, because its target does not exist.
  for (const auto name : {"file-link", "dir-link", "dangling"}) {
    const auto linked = regular(ScratchDirectory::utf8(dir.path(name)));
    ASSERT_FALSE(linked.ok()) << name;
    EXPECT_EQ(linked.error(), Error::invalid_state) << name;
  }
#endif
}

}  // namespace
}  // namespace orvo::trust
