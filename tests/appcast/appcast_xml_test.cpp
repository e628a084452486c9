// The appcast an offer renders, parsed back with expat (namespace-aware): every value the
// framework reads equals the payload's, and the description holds the notes escaped once.
#include <expat.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "catalog_fixture.h"
#include "offer.h"
#include "xml_elements.h"

namespace orvo::trust {
namespace {

using Reader = orvo::testing::XmlElements;
using orvo::testing::XmlElement;
constexpr char kSeparator = orvo::testing::kXmlNamespaceSeparator;
constexpr const char* kSparkle = orvo::testing::kSparkleNamespace;

// Parses the document in one piece and returns the elements the handlers gathered. A parse error
// is recorded as a test failure, but the reader is still returned with whatever was collected up
// to then.
Reader parse(const std::string& xml) {
  Reader reader;
  // With this constructor expat reports a namespaced name as URI, separator and local name, which
  // is the form sparkle() builds for the lookups.
  XML_Parser parser = XML_ParserCreateNS(nullptr, kSeparator);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, &Reader::start, &Reader::end);
  XML_SetCharacterDataHandler(parser, &Reader::text);
  // The final 1 marks this as the last piece, so a document that stops before its root element
  // closes is an error.
  const XML_Status status = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1);
  // An EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value;
  // this also lets the parser be freed below. The error code has to be read before that.
  EXPECT_EQ(status, XML_STATUS_OK) << XML_ErrorString(XML_GetErrorCode(parser));
  XML_ParserFree(parser);
  return reader;
}

std::string sparkle(const char* name) {
  return std::string(kSparkle) + kSeparator + name;
}

TEST(AppcastXml, ReadsBackToThePayloadsValues) {
  const std::vector<std::string> notes = {
      "Fixes",
      "<b>bold</b> & \"quoted\" 'single' &amp; &#x41; ]]> <!-- no comment --> <![CDATA[x]]>",
      "line one\nline two\ttabbed \xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xAE & < > \" '",
      "",
      // U+FFFD, U+FDD0 and U+10FFFD: the notes rule accepts them, and XML carries them.
      "\xEF\xBF\xBD \xEF\xB7\x90 \xF4\x8F\xBF\xBD",
  };
  const testing::CatalogFixture fixture;
  for (const std::string& text : notes) {
    VerifiedOffer offer;
    offer.payload = fixture.payload;
    offer.payload.notes = text;
    offer.payload.version = "1.0.0-rc.1+build.5";
    const Result<std::string> xml = offer.windows_appcast();
    ASSERT_TRUE(xml.ok());
    const Reader reader = parse(xml.value());

    const XmlElement* rss = reader.find("rss");
    ASSERT_NE(rss, nullptr);
    EXPECT_EQ(rss->attributes.at("version"), "2.0");
    const XmlElement* channel_title = reader.find("rss/channel/title");
    ASSERT_NE(channel_title, nullptr);
    EXPECT_EQ(channel_title->text, "Varnoki Orvo Updates");
    const XmlElement* title = reader.find("rss/channel/item/title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text, offer.payload.version);
    const XmlElement* description = reader.find("rss/channel/item/description");
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(description->text, escape(text)) << "one XML decode leaves the notes escaped once";

    const XmlElement* enclosure = reader.find("rss/channel/item/enclosure");
    ASSERT_NE(enclosure, nullptr);
    const std::map<std::string, std::string> expected = {
        {"url", offer.payload.url},
        {"length", std::to_string(offer.payload.size)},
        {"type", "application/octet-stream"},
        {sparkle("os"), "windows-x64"},
        {sparkle("version"), offer.payload.build},
        {sparkle("shortVersionString"), offer.payload.version},
        {sparkle("edSignature"), offer.payload.ed_signature},
    };
    EXPECT_EQ(enclosure->attributes, expected);
    EXPECT_EQ(reader.elements.size(), 7u) << "rss, channel, its title, item, title, description, "
                                             "enclosure: nothing else";
  }
}

TEST(AppcastXml, UrlWithMarkupCharactersReadsBackExactly) {
  const testing::CatalogFixture fixture;
  VerifiedOffer offer;
  offer.payload = fixture.payload;
  // Holds both kinds of quote, so the attribute cannot be written unescaped whichever quote
  // delimits it, besides an ampersand and angle brackets.
  offer.payload.url = "https://a/x?b=1&c='2'\"<3>";
  const Result<std::string> xml = offer.windows_appcast();
  ASSERT_TRUE(xml.ok());
  const Reader reader = parse(xml.value());
  const XmlElement* enclosure = reader.find("rss/channel/item/enclosure");
  ASSERT_NE(enclosure, nullptr);
  EXPECT_EQ(enclosure->attributes.at("url"), offer.payload.url);
}

}  // namespace
}  // namespace orvo::trust
