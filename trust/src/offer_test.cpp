// VerifiedOffer on its own: escaping, the appcast's lane and size rules, revalidation without a
// source. (The interface's view of the same, with real verifications, is in lib_test.cpp.)
#include "offer.h"

#include <gtest/gtest.h>

#include <string>

#include "catalog_fixture.h"
#include "trust_limits.h"

namespace orvo::trust {
namespace {

// Checks the escaping and the appcast text on offers built by hand, with no verification run
// first. The appcast cases start from a fixture payload, change the fields under test, wrap the
// payload through offer_of and look at the Result that rendering returns. Size limits are worked
// out from a rendering with empty notes, so they follow the length of the fixed pieces. The
// revalidation cases cover refusals only: one offer has no source, the other has a source whose
// store cannot be opened.
struct EscapeCase {
  std::string text;
  std::string escaped;
};

class Escape : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escape, ReplacesTheFiveMarkupCharactersOnly) {
  EXPECT_EQ(escape(GetParam().text), GetParam().escaped);
}

// The case with a NUL gives its length of 8 explicitly; built from the bare literal, the string
// would end at "nul" and the bytes behind the NUL would go untested.
INSTANTIATE_TEST_SUITE_P(
    Texts, Escape,
    ::testing::Values(EscapeCase{"", ""}, EscapeCase{"plain text 1.2.3", "plain text 1.2.3"},
                      EscapeCase{"&", "&amp;"}, EscapeCase{"<", "&lt;"}, EscapeCase{">", "&gt;"},
                      EscapeCase{"\"", "&quot;"}, EscapeCase{"'", "&apos;"},
                      EscapeCase{"&lt;", "&amp;lt;"},  // an entity in the input is escaped
                      EscapeCase{"a<b>&\"'c", "a&lt;b&gt;&amp;&quot;&apos;c"},
                      EscapeCase{"tab\there\nline \xC3\xA9 \xF0\x9F\x8E\xAE ]]>",
                                 "tab\there\nline \xC3\xA9 \xF0\x9F\x8E\xAE ]]&gt;"},
                      EscapeCase{std::string("nul\0byte", 8), std::string("nul\0byte", 8)}));

TEST(Escape, TwiceTurnsEveryAmpersandOfTheFirstRoundIntoAmp) {
  EXPECT_EQ(escape(escape("a&b")), "a&amp;amp;b");
  EXPECT_EQ(escape(escape("'")), "&amp;apos;");
  // One quote becomes &quot; (6 bytes), whose "&" then grows to &amp;, giving &amp;quot; (10
  // bytes). The size limit test below relies on this factor of ten.
  EXPECT_EQ(escape(escape("\"")).size(), 10u);
}

// Only the payload is filled in: source stays empty, which is the state the first revalidation
// case needs.
VerifiedOffer offer_of(const Payload& payload) {
  VerifiedOffer offer;
  offer.payload = payload;
  return offer;
}

TEST(WindowsAppcast, AttributesAreEscapedOnceAndNotesTwice) {
  const testing::CatalogFixture fixture;
  Payload p = fixture.payload;
  p.url = "https://a/x?b=1&c='2'\"<>";  // not a verifiable url; the escaping is what is tested
  p.notes = "it's <new> & \"fast\"";
  const Result<std::string> text = offer_of(p).windows_appcast();
  ASSERT_TRUE(text.ok());
  EXPECT_NE(
      text.value().find("<enclosure url=\"https://a/x?b=1&amp;c=&apos;2&apos;&quot;&lt;&gt;\""),
      std::string::npos);
  // Undoing one round of escaping still leaves `it&apos;s &lt;new&gt;`, so the notes remain plain
  // text even for a reader that then treats the description as markup.
  EXPECT_NE(text.value().find("<description>it&amp;apos;s &amp;lt;new&amp;gt; &amp;amp; "
                              "&amp;quot;fast&amp;quot;</description>"),
            std::string::npos);
}

TEST(WindowsAppcast, FixedPiecesVersionBuildAndSize) {
  const testing::CatalogFixture fixture;
  Payload p = fixture.payload;
  p.version = "1.2.3";
  p.build = "241";
  p.size = 1048576;
  p.notes = "Fixes";
  const Result<std::string> rendered = offer_of(p).windows_appcast();
  ASSERT_TRUE(rendered.ok());
  const std::string& text = rendered.value();
  EXPECT_TRUE(
      text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" "
                       "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/"
                       "sparkle\"><channel><title>Varnoki Orvo Updates</title>"));
  // The version serves as the item's title as well as its sparkle:shortVersionString, while the
  // build goes into sparkle:version.
  EXPECT_NE(text.find("<item><title>1.2.3</title><description>Fixes</description>"),
            std::string::npos);
  EXPECT_NE(text.find("\" length=\"1048576\" type=\"application/octet-stream\" "
                      "sparkle:os=\"windows-x64\" sparkle:version=\"241\" "
                      "sparkle:shortVersionString=\"1.2.3\" sparkle:edSignature=\"" +
                      p.ed_signature + "\" />"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("</item></channel></rss>"));
  // Depends on the notes above having no line break, since escape passes a line feed through
  // unchanged.
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "one line";
}

TEST(WindowsAppcast, OnlyTheWindowsX64LaneRenders) {
  const testing::CatalogFixture fixture;
  // The first three pairs are lanes that lane_extension knows, yet they have no Windows appcast.
  // The other three are in no table, and two of them differ from the accepted lane by a single
  // character.
  const std::pair<const char*, const char*> lanes[] = {
      {"macos", "universal"}, {"linux", "x86_64"},   {"linux", "arm64"},
      {"windows", "arm64"},   {"Windows", "x86_64"}, {"windows", "x86-64"}};
  for (const auto& [platform, architecture] : lanes) {
    Payload p = fixture.payload;
    p.platform = platform;
    p.architecture = architecture;
    const Result<std::string> text = offer_of(p).windows_appcast();
    ASSERT_FALSE(text.ok()) << platform << "/" << architecture;
    EXPECT_EQ(text.error(), Error::identity_mismatch);
  }
}

TEST(WindowsAppcast, LimitIsOnTheFinishedText) {
  const testing::CatalogFixture fixture;
  Payload p = fixture.payload;
  p.notes.clear();
  const Result<std::string> empty = offer_of(p).windows_appcast();
  ASSERT_TRUE(empty.ok());
  // What the limit leaves for notes. The letter 'a' is not changed by escaping, so each one adds
  // exactly one byte, and `room` of them land on the limit.
  const std::size_t room = kMaxAppcastBytes - empty.value().size();

  p.notes = std::string(room, 'a');
  const Result<std::string> full = offer_of(p).windows_appcast();
  ASSERT_TRUE(full.ok());
  EXPECT_EQ(full.value().size(), kMaxAppcastBytes);

  // One byte past the limit is enough for a refusal; the text is not cut to fit.
  p.notes.push_back('a');
  const Result<std::string> over = offer_of(p).windows_appcast();
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error(), Error::invalid_payload);

  // Short notes that grow past the limit once escaped twice (a double quote becomes 10 bytes).
  p.notes = std::string(room / 10 + 1, '"');
  // With a room of 100,000, for example, there are 10,001 quotes, which render as 100,010 bytes.
  // The raw notes would fit, so only a check made after escaping can refuse them.
  ASSERT_LT(p.notes.size(), room);
  const Result<std::string> grown = offer_of(p).windows_appcast();
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error(), Error::invalid_payload);
}

// Notes may hold any character but the controls; XML 1.0 cannot carry U+FFFE and U+FFFF at all
// (not even as character references), nor C0 controls but tab, line feed and carriage return.
TEST(WindowsAppcast, ACharacterXmlCannotCarryIsRefused) {
  const testing::CatalogFixture fixture;
  // The noncharacters stand once at the end and once at the start of the notes, so the scan has to
  // cover both edges. The explicit length of 4 keeps the NUL in the string.
  const std::string refused[] = {"a\xEF\xBF\xBF", "\xEF\xBF\xBE b", std::string("nul\0", 4),
                                 "bell\x07"};
  for (const std::string& notes : refused) {
    Payload p = fixture.payload;
    p.notes = notes;
    const Result<std::string> text = offer_of(p).windows_appcast();
    ASSERT_FALSE(text.ok()) << notes;
    EXPECT_EQ(text.error(), Error::invalid_payload);
  }
  // Neighbours of the two noncharacters, and the controls XML allows, still render.
  const std::string rendered[] = {"\xEF\xBF\xBD \xEF\xBF\xBC \xEF\xBE\xBF \xF0\x9F\x8E\xAE",
                                  "tab\tline\n"};
  // U+FFFD and U+FFFC differ from the refused characters only in their last byte, and U+FFBF (EF
  // BE BF) has BE in second place. The check must therefore compare the whole three-byte sequence.
  for (const std::string& notes : rendered) {
    Payload p = fixture.payload;
    p.notes = notes;
    EXPECT_TRUE(offer_of(p).windows_appcast().ok()) << notes;
  }
}

TEST(Revalidate, WithoutASourceIsInvalidState) {
  const testing::CatalogFixture fixture;
  const VerifiedOffer offer = offer_of(fixture.payload);
  const Status status = offer.revalidate(fixture.now);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::invalid_state);
}

TEST(Revalidate, ErrorOfOpeningTheStoreIsTheResult) {
  const testing::CatalogFixture fixture;
  VerifiedOffer offer = offer_of(fixture.payload);
  // Policy and catalog are the fixture's own, so the relative path is what the failure turns on.
  offer.source = RevalidationSource{fixture.policy, fixture.catalog(), "relative-directory"};
  const Status status = offer.revalidate(fixture.now);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), Error::invalid_state);
}

}  // namespace
}  // namespace orvo::trust
