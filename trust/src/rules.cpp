// Rules on single field values. Each is a pure function of its text (only `regular` asks the file
// system), linear in the input and bounded before it scans: a text is accepted only in its one
// admissible written form.
#include "rules.h"

#include <algorithm>

#include "base64.h"
#include "crypto.h"
#include "fs.h"
#include "trust_limits.h"

namespace orvo::trust {

namespace {

// The lane words and the artifact extension of each platform/architecture pair.
struct LanePair {
  std::string_view platform;
  std::string_view architecture;
  // Written with its leading dot; ".tar.gz" counts as one extension.
  std::string_view extension;
};
constexpr LanePair kLanePairs[] = {
    {"windows", "x86_64", ".exe"},
    {"macos", "universal", ".zip"},
    {"linux", "x86_64", ".tar.gz"},
    {"linux", "arm64", ".tar.gz"},
};
constexpr std::string_view kEnvironmentWords[] = {"staging", "production"};
constexpr std::string_view kChannelWords[] = {"stable"};

constexpr char kHexDigits[] = "0123456789abcdef";

// Plain ASCII ranges, independent of the locale. A byte at or above 0x80 falls outside both,
// whether char is signed or not.
bool letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool digit(char c) {
  return c >= '0' && c <= '9';
}
// Upper-case A-F is left out, so a digest has a single spelling and can be compared as text.
bool lower_hex_digit(char c) {
  return digit(c) || (c >= 'a' && c <= 'f');
}
// Without ':', '@' and '[' a host cannot carry a port, user information or a bracketed address.
// Unlike identifier_byte, this also leaves out '_'.
bool host_byte(char c) {
  return letter(c) || digit(c) || c == '-' || c == '.';
}
bool identifier_byte(char c) {
  return letter(c) || digit(c) || c == '-' || c == '.' || c == '_';
}

// The span borrows the text's memory, so it is valid only as long as that text is.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

bool safe_prefix(std::string_view text) {
  // The length test must come first: it turns away the empty text, on which back() would be
  // undefined.
  if (text.size() < kMinPrefixBytes || text.size() > kMaxPrefixBytes ||
      !text.starts_with(kHttpsScheme) || text.back() != '/') {
    return false;
  }
  // Pure ASCII first, so that every cut below falls on a character boundary.
  if (!std::all_of(text.begin(), text.end(),
                   [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return false;
  }
  const std::size_t host_end = text.find('/', kHttpsScheme.size());
  if (host_end == std::string_view::npos) {
    return false;  // "https://" alone: its last "/" belongs to the scheme
  }
  const std::string_view host = text.substr(kHttpsScheme.size(), host_end - kHttpsScheme.size());
  if (host.empty() || host.front() == '.' || host.back() == '.' ||
      !std::all_of(host.begin(), host.end(), host_byte)) {
    return false;
  }
  std::string_view path = text.substr(host_end + 1);
  while (!path.empty()) {
    const std::size_t cut = path.find('/');  // always found: the text ends in "/"
    const std::string_view piece = path.substr(0, cut);
    // An empty piece comes from two slashes in a row and is let through; "." and ".." are stopped
    // by safe_identifier.
    if (!piece.empty() && !safe_identifier(piece)) {
      return false;
    }
    // "b//c/" gives the pieces "b", "" and "c". What remains is either empty or still ends in "/",
    // which keeps the find above from failing; with npos, cut + 1 would wrap to 0 and the loop
    // would never advance.
    path.remove_prefix(cut + 1);
  }
  return true;
}

bool safe_identifier(std::string_view text) {
  // "." and ".." consist of permitted bytes, so they need their own tests; "..." is an ordinary
  // name and passes.
  return !text.empty() && text.size() <= kMaxIdentifierBytes && text != "." && text != ".." &&
         std::all_of(text.begin(), text.end(), identifier_byte);
}

std::optional<std::array<std::uint8_t, 64>> canonical_base64(std::string_view text) {
  const auto decoded = base64_decode(text);
  if (!decoded || decoded->size() != kSignatureBytes) {
    return std::nullopt;
  }
  // The 86 data characters hold 516 bits for 512 bits of data. Encoding again writes the four
  // spare bits as zero, so a text that differs there, or in any other way, does not match.
  if (base64_encode(*decoded) != text) {
    return std::nullopt;
  }
  std::array<std::uint8_t, kSignatureBytes> out{};
  std::copy(decoded->begin(), decoded->end(), out.begin());
  return out;
}

std::optional<std::uint64_t> positive_decimal(std::string_view text) {
  // Refusing a leading '0' also refuses "0" itself, so an accepted value is at least 1.
  if (text.empty() || text.size() > kMaxDecimalDigits || text.front() == '0' ||
      !std::all_of(text.begin(), text.end(), digit)) {
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    value = value * 10 + static_cast<std::uint64_t>(c - '0');  // 16 digits cannot overflow
  }
  // The limit has 16 digits itself, so the length test alone would let 9007199254740992 through.
  if (value > kMaxDecimal) {
    return std::nullopt;
  }
  return value;
}

std::string hex(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const auto b : bytes) {
    // 0xa5 gives 'a' from the high four bits, then '5' from the low four.
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0f]);
  }
  return out;
}

std::string digest(std::span<const std::uint8_t> bytes) {
  return hex(sha256(bytes));
}

// Order, commas and quoting all go into the digest, so a change to any of them changes the
// identity of every payload. JSON quoting keeps field borders distinct: "a","b" cannot read the
// same as "a,b".
std::string immutable_identity(const Payload& payload) {
  std::string text;
  text.push_back('[');
  const std::string_view before_size[] = {
      payload.product,  payload.environment,  payload.channel,
      payload.platform, payload.architecture, payload.release_id,
      payload.version,  payload.build,        payload.url};
  for (const auto field : before_size) {
    append_json_string(text, field);
    text.push_back(',');
  }
  // The size is written as a bare number, without quotes; the loop above has already put the comma
  // before it.
  text += std::to_string(payload.size);
  for (const std::string_view field :
       {std::string_view(payload.sha256), std::string_view(payload.ed_signature),
        std::string_view(payload.notes)}) {
    text.push_back(',');
    append_json_string(text, field);
  }
  text.push_back(']');
  return digest(bytes_of(text));
}

Status regular(std::string_view path) {
  const auto attributes = fs::own_attributes(path);
  if (!attributes) {
    return Error::state_io;
  }
  // A link is refused whatever it points to, even a plain file.
  if (attributes->reparse_point || attributes->directory) {
    return Error::invalid_state;
  }
  return Ok{};
}

bool lower_digest_text(std::string_view text) {
  return text.size() == kDigestTextBytes && std::all_of(text.begin(), text.end(), lower_hex_digit);
}

bool retired_key_ids_valid(std::span<const std::string> ids, std::string_view own_key_id) {
  if (ids.size() > kMaxRetiredKeyIds) {
    return false;
  }
  for (std::size_t i = 0; i < ids.size(); ++i) {
    // Each id is searched for among those before it. At i = 0 that range is empty, so find returns
    // its end and the first id cannot count as a duplicate. The size limit above keeps this
    // pairwise search short.
    if (!lower_digest_text(ids[i]) || ids[i] == own_key_id ||
        std::find(ids.begin(), ids.begin() + static_cast<std::ptrdiff_t>(i), ids[i]) !=
            ids.begin() + static_cast<std::ptrdiff_t>(i)) {
      return false;
    }
  }
  return true;
}

bool notes_text(std::string_view text) {
  if (text.size() > kMaxNotesBytes) {
    return false;
  }
  // The text is UTF-8 (the document reader guarantees it), so U+0080..U+009F are exactly the
  // two-byte sequences C2 80..C2 9F; every other byte at or above 0x80 is part of a character
  // outside the control ranges. The noncharacters U+FFFE and U+FFFF (EF BF BE, EF BF BF) are
  // refused too: XML 1.0 cannot carry them, so the appcast of an offer with them could never be
  // rendered, and an installation must not accept an offer it cannot install.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7f) {
      return false;
    }
    if (byte == 0xc2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) {
        return false;
      }
    }
    if (byte == 0xef && i + 2 < text.size() && text[i + 1] == '\xbf' &&
        (text[i + 2] == '\xbe' || text[i + 2] == '\xbf')) {
      return false;
    }
  }
  return true;
}

std::optional<std::string_view> lane_extension(std::string_view platform,
                                               std::string_view architecture) {
  // Both words must match in the same row: "windows" and "arm64" each occur in the table, but not
  // together. The returned view points at a literal and stays valid after the call.
  for (const auto& pair : kLanePairs) {
    if (pair.platform == platform && pair.architecture == architecture) {
      return pair.extension;
    }
  }
  return std::nullopt;
}

bool environment_word(std::string_view text) {
  return std::find(std::begin(kEnvironmentWords), std::end(kEnvironmentWords), text) !=
         std::end(kEnvironmentWords);
}

bool channel_word(std::string_view text) {
  return std::find(std::begin(kChannelWords), std::end(kChannelWords), text) !=
         std::end(kChannelWords);
}

}  // namespace orvo::trust
