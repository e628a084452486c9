// VerifiedOffer: the appcast it renders for the update framework and its re-verification.
//
// The appcast is one line of UTF-8 XML naming exactly the verified release, so that the framework
// has nothing else to offer. Attribute values and the version are escaped once; the notes are
// escaped twice, because the framework treats the description as HTML: after the XML reader's
// decoding, the text is still escaped once, and the notes show as the plain text they are.
#include "offer.h"

#include <string>
#include <string_view>

#include "store.h"
#include "trust_limits.h"

namespace orvo::trust {

namespace {

// The only lane whose release the framework can install.
constexpr std::string_view kAppcastPlatform = ORVO_PRODUCT_PLATFORM;
constexpr std::string_view kAppcastArchitecture = ORVO_PRODUCT_ARCHITECTURE;

// The Sparkle appcast namespace the update framework recognises for its "sparkle:" attributes.
constexpr std::string_view kSparkleNamespace =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";

constexpr std::string_view kAppcastHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rss version=\"2.0\" xmlns:sparkle=\"";
constexpr std::string_view kAppcastChannel =
    "\"><channel><title>Varnoki Orvo Updates</title><item><title>";
constexpr std::string_view kAppcastDescription = "</title><description>";
constexpr std::string_view kAppcastEnclosureUrl = "</description><enclosure url=\"";
constexpr std::string_view kAppcastLength = "\" length=\"";
constexpr std::string_view kAppcastVersion =
    "\" type=\"application/octet-stream\" sparkle:os=\"windows-x64\" sparkle:version=\"";
constexpr std::string_view kAppcastShortVersion = "\" sparkle:shortVersionString=\"";
constexpr std::string_view kAppcastSignature = "\" sparkle:edSignature=\"";
constexpr std::string_view kAppcastTail = "\" /></item></channel></rss>";

// Whether every character of `text` may appear in an XML 1.0 document. Texts of an offer are
// UTF-8 (the document reader guarantees it), which leaves two kinds of characters that no escape
// can carry: C0 controls other than tab, line feed and carriage return, and the noncharacters
// U+FFFE and U+FFFF (bytes EF BF BE and EF BF BF). The notes rule refuses both already; this
// check keeps the rendering sound for any offer built without it.
bool xml_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') {
      return false;
    }
    if (byte == 0xEF && i + 2 < text.size() && text[i + 1] == '\xBF' &&
        (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // One pass gives the same text as replacing "&" first and then each other character in turn:
  // every replacement starts with "&", and only the "&" of the input is ever turned into "&amp;".
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

Result<std::string> VerifiedOffer::windows_appcast() const {
  if (payload.platform != kAppcastPlatform || payload.architecture != kAppcastArchitecture) {
    return Error::identity_mismatch;
  }
  const std::string version = escape(payload.version);
  std::string text;
  text.append(kAppcastHead)
      .append(kSparkleNamespace)
      .append(kAppcastChannel)
      .append(version)
      .append(kAppcastDescription)
      .append(escape(escape(payload.notes)))
      .append(kAppcastEnclosureUrl)
      .append(escape(payload.url))
      .append(kAppcastLength)
      .append(std::to_string(payload.size))
      .append(kAppcastVersion)
      .append(escape(payload.build))
      .append(kAppcastShortVersion)
      .append(version)
      .append(kAppcastSignature)
      .append(escape(payload.ed_signature))
      .append(kAppcastTail);
  if (text.size() > kMaxAppcastBytes) {
    return Error::invalid_payload;
  }
  // A text the framework's XML reader would refuse is not handed out as an appcast.
  if (!xml_characters(text)) {
    return Error::invalid_payload;
  }
  return text;
}

Status VerifiedOffer::revalidate(std::uint64_t now) const {
  if (!source) {
    return Error::invalid_state;
  }
  // The store lives for this one verification; leaving the scope closes it and releases the lock
  // on every path. The new offer is dropped: this offer's fields never change.
  Result<TrustStore> store = TrustStore::open(source->state_directory);
  if (!store) {
    return store.error();
  }
  Result<VerifiedOffer> again = store.value().verify(source->catalog, source->policy, now);
  if (!again) {
    return again.error();
  }
  return Ok{};
}

}  // namespace orvo::trust
