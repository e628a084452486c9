// Fuzz target: the appcast of a verified offer, read back by a real XML parser (expat, namespace
// aware). The offer is built from the input as verification would hand it out: a payload made of
// fuzzed release fields is written as JSON, read with the strict reader and must pass the catalog
// checks under the fixed policy, as after a genuine signature. For every such offer:
//  - the appcast is refused exactly when it would exceed its size limit or the notes hold a
//    character that XML 1.0 cannot carry (U+FFFE, U+FFFF); otherwise it is well-formed XML;
//  - it holds exactly the rss, channel, title, item, title, description and enclosure elements;
//  - every value reads back: the version as item title and short version string, the notes
//    escaped once as description (they are escaped twice in the text), url, size, build and the
//    artifact signature as enclosure attributes.
#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "base64.h"
#include "check.h"
#include "documents.h"
#include "fixture.h"
#include "offer.h"
#include "trust_limits.h"
#include "utf8.h"
#include "verify.h"
#include "xml_elements.h"

namespace {

using namespace orvo::trust;

using orvo::fuzz::append_utf8;
using orvo::testing::kSparkleNamespace;
using orvo::testing::kXmlNamespaceSeparator;
using Reader = orvo::testing::XmlElements;

// Notes: Unicode scalar values, mostly ASCII (markup characters, tab, line feed), repeated so
// that the size limit can be reached.
std::string notes_from(FuzzedDataProvider& in) {
  std::string unit;
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 32);
  for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    std::uint32_t code = in.ConsumeBool() ? in.ConsumeIntegralInRange<std::uint32_t>(0, 0x7F)
                                          : in.ConsumeIntegralInRange<std::uint32_t>(0, 0x10FFFF);
    if (code >= 0xD800 && code <= 0xDFFF) {
      code -= 0x800;
    }
    append_utf8(unit, code);
  }
  const std::size_t repeat = in.ConsumeIntegralInRange<std::size_t>(1, kMaxNotesBytes);
  std::string notes;
  for (std::size_t i = 0; i < repeat && notes.size() + unit.size() <= kMaxNotesBytes; ++i) {
    notes += unit;
  }
  return notes;
}

Payload payload_from(FuzzedDataProvider& in) {
  static const Payload kBase = orvo::fuzz::valid_payload();
  Payload p = kBase;
  if (in.ConsumeBool()) {
    p.version = in.ConsumeRandomLengthString(kMaxVersionBytes);
  }
  if (in.ConsumeBool()) {
    p.build = in.ConsumeRandomLengthString(20);
  }
  if (in.ConsumeBool()) {
    p.release_id = in.ConsumeRandomLengthString(kMaxIdentifierBytes);
  }
  if (in.ConsumeBool()) {
    p.size = in.ConsumeIntegralInRange<std::uint64_t>(1, kMaxArtifactSize);
  }
  if (in.ConsumeBool()) {
    const std::vector<std::uint8_t> signature = in.ConsumeBytes<std::uint8_t>(kSignatureBytes);
    p.ed_signature = base64_encode(signature);
  }
  if (in.ConsumeBool()) {
    const std::string file_name = in.ConsumeRandomLengthString(kMaxIdentifierBytes);
    p.url = orvo::fuzz::fixed_policy().artifact_prefix + p.sha256 + "/" + file_name;
  }
  p.notes = notes_from(in);
  return p;
}

// Whether a UTF-8 text holds only characters of XML 1.0 (#x9 | #xA | #xD | [#x20-#xD7FF] |
// [#xE000-#xFFFD] | [#x10000-#x10FFFF]), decoded code point by code point.
bool xml_characters(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    std::uint32_t code = length == 1   ? lead
                         : length == 2 ? lead & 0x1Fu
                         : length == 3 ? lead & 0x0Fu
                                       : lead & 0x07u;
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
      code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    }
    const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                         (code >= 0x20 && code <= 0xD7FF) || (code >= 0xE000 && code <= 0xFFFD) ||
                         (code >= 0x10000 && code <= 0x10FFFF);
    if (!allowed) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const Payload built = payload_from(in);
  const std::string json = orvo::fuzz::payload_json(built);
  const auto payload =
      read_payload({reinterpret_cast<const std::uint8_t*>(json.data()), json.size()});
  if (!payload || !check_payload(orvo::fuzz::fixed_policy(), *payload, orvo::fuzz::kNow)) {
    return 0;
  }
  VerifiedOffer offer;
  offer.payload = *payload;
  const Result<std::string> xml = offer.windows_appcast();
  if (!xml) {
    ORVO_FUZZ_REQUIRE(xml.error() == Error::invalid_payload);
    ORVO_FUZZ_REQUIRE(!xml_characters(payload->notes) ||
                      escape(escape(payload->notes)).size() > kMaxAppcastBytes - kMaxNotesBytes);
    return 0;
  }
  ORVO_FUZZ_REQUIRE(xml_characters(payload->notes));
  ORVO_FUZZ_REQUIRE(xml.value().size() <= kMaxAppcastBytes);

  Reader reader;
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kXmlNamespaceSeparator);
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, &Reader::start, &Reader::end);
  XML_SetCharacterDataHandler(parser, &Reader::text);
  const XML_Status status =
      XML_Parse(parser, xml.value().data(), static_cast<int>(xml.value().size()), 1);
  if (status != XML_STATUS_OK) {
    // Where the text stops being XML, with the bytes around it.
    const auto at = static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
    std::fprintf(stderr, "expat: %s at byte %zu:", XML_ErrorString(XML_GetErrorCode(parser)), at);
    for (std::size_t i = at >= 8 ? at - 8 : 0; i < at + 8 && i < xml.value().size(); ++i) {
      std::fprintf(stderr, " %02x", static_cast<unsigned char>(xml.value()[i]));
    }
    std::fprintf(stderr, "\n");
  }
  XML_ParserFree(parser);
  ORVO_FUZZ_REQUIRE(status == XML_STATUS_OK);

  const std::vector<std::string> paths = {"rss",
                                          "rss/channel",
                                          "rss/channel/title",
                                          "rss/channel/item",
                                          "rss/channel/item/title",
                                          "rss/channel/item/description",
                                          "rss/channel/item/enclosure"};
  ORVO_FUZZ_REQUIRE(reader.elements.size() == paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    ORVO_FUZZ_REQUIRE(reader.elements[i].path == paths[i]);
  }
  ORVO_FUZZ_REQUIRE(reader.elements[2].text == "Varnoki Orvo Updates");
  ORVO_FUZZ_REQUIRE(reader.elements[4].text == payload->version);
  ORVO_FUZZ_REQUIRE(reader.elements[5].text == escape(payload->notes));
  const std::string sparkle = std::string(kSparkleNamespace) + kXmlNamespaceSeparator;
  const std::map<std::string, std::string> expected = {
      {"url", payload->url},
      {"length", std::to_string(payload->size)},
      {"type", "application/octet-stream"},
      {sparkle + "os", "windows-x64"},
      {sparkle + "version", payload->build},
      {sparkle + "shortVersionString", payload->version},
      {sparkle + "edSignature", payload->ed_signature},
  };
  ORVO_FUZZ_REQUIRE(reader.elements[6].attributes == expected);
  return 0;
}
