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
#include "verify.h"

namespace {

using namespace orvo::trust;

constexpr char kSparkle[] = "http://www.andymatuschak.org/xml-namespaces/sparkle";
constexpr char kNamespaceSeparator = '|';

struct Element {
  std::string path;
  std::map<std::string, std::string> attributes;
  std::string text;
};

struct Reader {
  std::vector<Element> elements;
  std::vector<std::size_t> open;

  static void start(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* self = static_cast<Reader*>(data);
    Element element;
    element.path = self->open.empty() ? name : self->elements[self->open.back()].path + "/" + name;
    for (std::size_t i = 0; attributes[i] != nullptr; i += 2) {
      element.attributes[attributes[i]] = attributes[i + 1];
    }
    self->open.push_back(self->elements.size());
    self->elements.push_back(std::move(element));
  }
  static void end(void* data, const XML_Char* /*name*/) {
    static_cast<Reader*>(data)->open.pop_back();
  }
  static void text(void* data, const XML_Char* s, int length) {
    auto* self = static_cast<Reader*>(data);
    if (!self->open.empty()) {
      self->elements[self->open.back()].text.append(s, static_cast<std::size_t>(length));
    }
  }
};

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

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
  XML_Parser parser = XML_ParserCreateNS("UTF-8", kNamespaceSeparator);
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
  const std::string sparkle = std::string(kSparkle) + kNamespaceSeparator;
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
