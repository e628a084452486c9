// Semantic versions: the exact syntax, the published precedence examples, the build-metadata order,
// and the order's consistency over a generated set (total, transitive, equal only for equal texts).
#include "semver.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

namespace orvo::trust {
namespace {

// Parses a text the test expects to be valid. The check is EXPECT_TRUE because googletest's ASSERT
// macros need a function returning void. After a failure the caller still gets a usable 0.0.0, so
// the test runs on with the text already reported. The fallback is parsed on every call, since
// value_or evaluates its argument first, so "0.0.0" itself must stay valid.
Version v(std::string_view text) {
  const auto parsed = Version::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(*Version::parse("0.0.0"));
}

TEST(VersionSyntax, AcceptsExactlySemVer) {
  // The edges of the syntax. The core numbers go up to the 64-bit maximum, while an all-digit
  // pre-release identifier is kept as text and may be longer. Leading zeros are allowed in build
  // metadata only. The parser cuts at the first "+" before it looks for "-", so the dashes in
  // "+21AF26D3----117B344092BD" start no pre-release, and "1.0.0--" has the single identifier "-".
  const std::string_view accepted[] = {"0.0.0",
                                       "1.2.3",
                                       "10.20.30",
                                       "1.0.0-alpha",
                                       "1.0.0-alpha.1",
                                       "1.0.0-0.3.7",
                                       "1.0.0-x.7.z.92",
                                       "1.0.0-x-y-z.--",
                                       "1.0.0-0",
                                       "1.0.0+01",
                                       "1.0.0+001.000",
                                       "1.0.0-alpha+001",
                                       "1.0.0+20130313144700",
                                       "1.0.0-beta+exp.sha.5114f85",
                                       "1.0.0+21AF26D3----117B344092BD",
                                       "18446744073709551615.18446744073709551615.1",
                                       "1.0.0-99999999999999999999999",
                                       "1.0.0--",
                                       "1.0.0-a.-.b"};
  for (const auto text : accepted) {
    EXPECT_TRUE(semantic_version_text(text)) << text;
    const auto parsed = Version::parse(text);
    // Must stop the test here: the next check dereferences the optional.
    ASSERT_TRUE(parsed.has_value()) << text;
    // The text has to survive unchanged because operator== compares nothing else.
    EXPECT_EQ(parsed->text(), text);
  }
  // Some of these fail only late in parsing. "1.-0.0" yields the valid pre-release "0.0" and is
  // refused for its core "1.", which lacks parts. In 18446744073709551616 the last digit 6 meets
  // the value 1844674407370955161, above the limit (UINT64_MAX - 6) / 10 = 1844674407370955160.
  // The last entry gives its length explicitly so that the trailing NUL belongs to the text.
  const std::string_view refused[] = {"",
                                      "1",
                                      "1.0",
                                      "1.0.0.0",
                                      "01.0.0",
                                      "1.01.0",
                                      "1.0.01",
                                      "v1.0.0",
                                      "V1.0.0",
                                      " 1.0.0",
                                      "1.0.0 ",
                                      "1.0.0\n",
                                      "1.0.0-",
                                      "1.0.0+",
                                      "1.0.0-01",
                                      "1.0.0-alpha..1",
                                      "1.0.0-.alpha",
                                      "1.0.0-alpha.",
                                      "1.0.0+a..b",
                                      "1.0.0+.a",
                                      "1.0.0+a.",
                                      "1.0.0-a_b",
                                      "1.0.0+a_b",
                                      "1.0.0+a+b",
                                      "1.0.0-a+b+c",
                                      "1.0.0-\xc3\xa9",
                                      "-1.0.0",
                                      "+1.0.0",
                                      "1.-0.0",
                                      "a.b.c",
                                      "1..0",
                                      ".1.0.0",
                                      "18446744073709551616.0.0",
                                      "0.18446744073709551616.0",
                                      "0.0.99999999999999999999",
                                      "1.0.0-+",
                                      "1.0.0-a+",
                                      std::string_view("1.0.0\0", 6)};
  for (const auto text : refused) {
    EXPECT_FALSE(semantic_version_text(text)) << '"' << text << '"';
    EXPECT_FALSE(Version::parse(text).has_value()) << '"' << text << '"';
  }
}

// The published chain, each one older than the next.
constexpr std::string_view kChain[] = {"1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                       "1.0.0-beta",  "1.0.0-beta.2",  "1.0.0-beta.11",
                                       "1.0.0-rc.1",  "1.0.0",         "1.0.0+0",
                                       "1.0.0+00",    "1.0.0+1",       "1.0.0+01",
                                       "1.0.0+001",   "1.0.0+2",       "1.0.0+10",
                                       "1.0.0+a",     "1.0.0+a.0",     "1.0.0+a.b",
                                       "1.0.0+b",     "1.0.1-0",       "1.0.1",
                                       "1.1.0",       "2.0.0",         "10.0.0"};

// Compares all 576 ordered pairs of the 24 entries, each with itself too, so a new entry must be
// inserted at its exact place in the order.
TEST(VersionOrder, PublishedExamplesAreStrictlyIncreasing) {
  for (std::size_t i = 0; i < std::size(kChain); ++i) {
    for (std::size_t j = 0; j < std::size(kChain); ++j) {
      // Comparing the indexes gives the same std::strong_ordering type that Version's operator
      // returns, so position in the chain is the expected result.
      const auto expected = i <=> j;
      EXPECT_EQ(v(kChain[i]) <=> v(kChain[j]), expected) << kChain[i] << " vs " << kChain[j];
      // Equality is checked apart from the order because it compares texts, while <=> compares the
      // parsed parts; the two must agree.
      EXPECT_EQ(v(kChain[i]) == v(kChain[j]), i == j);
    }
  }
  EXPECT_GT(v("1.2.3+2"), v("1.2.3+1"));
  EXPECT_GT(v("1.2.3+1"), v("1.2.3"));
  // Numeric identifiers of any size compare by value.
  EXPECT_LT(v("1.0.0-9999999999999999999"), v("1.0.0-10000000000000000000"));
  // Both numbers exceed 64 bits. With the leading zero dropped, the right one has more digits and
  // is greater; a byte-wise comparison would reverse them, as "0" sorts before "9".
  EXPECT_LT(v("1.0.0+99999999999999999999"), v("1.0.0+0100000000000000000000"));
}

TEST(VersionOrder, CoreNumbersCompareNumerically) {
  const std::uint64_t values[] = {0, 1, 2, 9, 10, 11, 99, 100, 18446744073709551615ULL};
  for (const auto a : values) {
    for (const auto b : values) {
      const Version x = v(std::to_string(a) + "." + std::to_string(b) + ".0");
      const Version y = v(std::to_string(b) + "." + std::to_string(a) + ".0");
      // With a = 9 and b = 10 this compares 9.10.0 with 10.9.0 and expects less, where text order
      // would say greater. With a equal to b both sides are the same version.
      EXPECT_EQ(x <=> y, std::tie(a, b) <=> std::tie(b, a)) << x.text() << " vs " << y.text();
    }
  }
}

// A generated set: every core, pre-release and build combination below. Sorting it must give a
// sequence in which every earlier version is strictly older than every later one (which holds
// only for a total, transitive, antisymmetric order), and no two different texts compare equal.
TEST(VersionOrder, IsATotalOrderOverAGeneratedSet) {
  const std::string_view cores[] = {"0.0.0", "0.0.1", "0.1.0", "1.0.0", "1.0.10", "1.0.9"};
  // Each piece carries its own separator, and the empty one means none. "-a.a" sorts before
  // "-a-b": the first identifiers are "a" and "a-b", and a prefix is smaller.
  const std::string_view prereleases[] = {"",     "-0",   "-1", "-10",   "-2",      "-a", "-a.1",
                                          "-a.a", "-a-b", "-A", "-rc.1", "-rc.1.0", "--"};
  // An earlier identifier outweighs the length of the list: "+0" < "+0.a" < "+00", because 0
  // against 00 is decided before the extra "a" counts.
  const std::string_view builds[] = {"",   "+0", "+00",  "+000",  "+1", "+01",  "+10",
                                     "+2", "+a", "+a.0", "+a.00", "+A", "+0.a", "+-"};
  std::vector<Version> versions;
  for (const auto core : cores) {
    for (const auto pre : prereleases) {
      for (const auto build : builds) {
        versions.push_back(v(std::string(core) + std::string(pre) + std::string(build)));
      }
    }
  }
  std::sort(versions.begin(), versions.end());
  for (std::size_t i = 0; i < versions.size(); ++i) {
    EXPECT_EQ(versions[i] <=> versions[i], std::strong_ordering::equal);
    // Looks at every later version, not just the neighbour: a cycle such as a < b < c < a would
    // pass a check of adjacent pairs.
    for (std::size_t j = i + 1; j < versions.size(); ++j) {
      const Version& a = versions[i];
      const Version& b = versions[j];
      // Stops at the first wrong pair; the 6 * 13 * 14 = 1092 versions make 595686 pairs, and one
      // ordering mistake could fail a great many of them.
      ASSERT_EQ(a <=> b, std::strong_ordering::less) << a.text() << " vs " << b.text();
      ASSERT_EQ(b <=> a, std::strong_ordering::greater) << b.text() << " vs " << a.text();
      ASSERT_NE(a.text(), b.text());
    }
  }
}

}  // namespace
}  // namespace orvo::trust
