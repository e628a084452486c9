// The strict reader of the five trust documents: one pass over the bytes, driven by the field
// tables below, each value decoded straight into its field of the record.
//
// It checks the JSON grammar (RFC 8259) itself: only space, tab, LF and CR between tokens; strings
// with the escapes \" \\ \/ \b \f \n \r \t and \uXXXX, a high surrogate escape only when a low one
// follows it, a low one never alone; raw bytes in strings as well-formed UTF-8 (RFC 3629: no
// overlong form, no encoded surrogate, nothing above U+10FFFF) and never below 0x20; numbers only
// as plain unsigned decimals without a leading zero (a minus sign, a fraction, an exponent or a
// value beyond 64 bits refuses the document, as does a width the field does not have); nothing but
// whitespace after the document. A byte-order mark or a NUL byte outside a string is no token, so
// either refuses the document where it stands (no separate pass looks for them).
//
// The tables fix the shapes: a record is an object with exactly its keys (matched after escape
// decoding, in any order, each once) or an array of its values in field order, optional fields
// (always the last ones) left out of either; nested values exist only where a field holds a list
// or the key bytes, so a document never nests deeper than three levels (State, identity list,
// Identity), far below the format's depth limit. The first byte that does not fit ends the read.
//
// A new field is one row in its record's table (document_fields.h); a new kind of value is one
// alternative of Member there and one branch of Reader::value here.
#include <cstddef>
#include <limits>
#include <type_traits>
#include <variant>

#include "document_fields.h"
#include "documents.h"
#include "hex.h"
#include "json_text.h"
#include "trust_limits.h"

namespace orvo::trust {

namespace {

using namespace fields;

// Seen keys of one object are bits of one word.
using SeenSet = std::uint32_t;
static_assert(std::size(kPayloadFields) <= 32 && std::size(kPolicyFields) <= 32);

void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

// The length of the well-formed UTF-8 sequence of two to four bytes at p (RFC 3629, table 3-7 of
// Unicode), or 0.
std::size_t utf8_sequence(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t lead = *p;
  std::size_t length = 0;
  std::uint8_t low = 0x80;  // bounds of the second byte
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) {
      low = 0xA0;  // no overlong form
    } else if (lead == 0xED) {
      high = 0x9F;  // no encoded surrogate
    }
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) {
      low = 0x90;  // no overlong form
    } else if (lead == 0xF4) {
      high = 0x8F;  // nothing above U+10FFFF
    }
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < length || p[1] < low || p[1] > high) {
    return 0;
  }
  for (std::size_t i = 2; i < length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) {
      return 0;
    }
  }
  return length;
}

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes)
      : p_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  // The whole input is one document of record type R.
  template <class R>
  bool document(R& record) {
    skip_whitespace();
    if (!record_value(record)) {
      return false;
    }
    skip_whitespace();
    return p_ == end_;
  }

 private:
  bool at(char c) const { return p_ != end_ && *p_ == static_cast<std::uint8_t>(c); }

  void skip_whitespace() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) {
      ++p_;
    }
  }

  // Consumes `c` (after whitespace) when it is next.
  bool take(char c) {
    skip_whitespace();
    if (!at(c)) {
      return false;
    }
    ++p_;
    return true;
  }

  // After '[' or '{' and whitespace: true when the container closes at once.
  bool closes_empty(char close) {
    skip_whitespace();
    if (at(close)) {
      ++p_;
      return true;
    }
    return false;
  }

  // After a value inside a container: ',' (more follows, `more` set) or the closing byte.
  bool separator(char close, bool& more) {
    skip_whitespace();
    if (at(',')) {
      ++p_;
      more = true;
      return true;
    }
    if (at(close)) {
      ++p_;
      more = false;
      return true;
    }
    return false;
  }

  // A string token at p_ into `out`. Runs of bytes needing no decoding are copied whole.
  bool string(std::string& out) {
    if (!at('"')) {
      return false;
    }
    ++p_;
    out.clear();
    const std::uint8_t* run = p_;
    while (true) {
      p_ += plain_prefix(p_, static_cast<std::size_t>(end_ - p_), Plain::ascii_only);
      if (p_ == end_) {
        return false;
      }
      const std::uint8_t b = *p_;
      if (b == '"') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        ++p_;
        return true;
      }
      if (b == '\\') {
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p_ - run));
        if (!escape(out)) {
          return false;
        }
        run = p_;
        continue;
      }
      if (b < 0x80) {
        return false;  // a control byte, NUL included
      }
      const std::size_t length = utf8_sequence(p_, end_);
      if (length == 0) {
        return false;
      }
      p_ += length;
    }
  }

  // Four hex digits after "\u".
  bool hex4(std::uint32_t& value) {
    if (end_ - p_ < 4) {
      return false;
    }
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = hex_nibble(p_[i], HexLetters::either);
      if (digit < 0) {
        return false;
      }
      value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    p_ += 4;
    return true;
  }

  // One escape at p_ (the backslash), decoded onto `out`.
  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) {
      return false;
    }
    const std::uint8_t c = *p_++;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        out.push_back(static_cast<char>(c));
        return true;
      case 'b':
        out.push_back('\b');
        return true;
      case 'f':
        out.push_back('\f');
        return true;
      case 'n':
        out.push_back('\n');
        return true;
      case 'r':
        out.push_back('\r');
        return true;
      case 't':
        out.push_back('\t');
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    std::uint32_t unit = 0;
    if (!hex4(unit)) {
      return false;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;  // a low surrogate without its high one
    }
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      std::uint32_t second = 0;
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') {
        return false;
      }
      p_ += 2;
      if (!hex4(second) || second < 0xDC00 || second > 0xDFFF) {
        return false;
      }
      unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
    }
    append_utf8(out, unit);
    return true;
  }

  // A number token at p_: plain digits, no leading zero, within 64 bits, and not followed by a
  // fraction or exponent (either makes it no integer).
  bool number(std::uint64_t& value) {
    if (p_ == end_ || *p_ < '0' || *p_ > '9') {
      return false;  // also the minus sign
    }
    if (*p_ == '0') {
      ++p_;
      value = 0;
    } else {
      value = 0;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        const auto digit = static_cast<std::uint64_t>(*p_ - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
          return false;
        }
        value = value * 10 + digit;
        ++p_;
      }
    }
    return p_ == end_ || (*p_ != '.' && *p_ != 'e' && *p_ != 'E' && (*p_ < '0' || *p_ > '9'));
  }

  // Exactly kPublicKeyBytes numbers of 0..255 in an array.
  bool key_bytes(KeyBytes& out) {
    if (!at('[')) {
      return false;
    }
    ++p_;
    for (std::size_t i = 0; i < out.size(); ++i) {
      skip_whitespace();
      std::uint64_t value = 0;
      if (!number(value) || value > std::numeric_limits<std::uint8_t>::max()) {
        return false;
      }
      out[i] = static_cast<std::uint8_t>(value);
      if (!take(i + 1 == out.size() ? ']' : ',')) {
        return false;
      }
    }
    return true;
  }

  // An array of records of type E (Identity) or of strings.
  template <class E>
  bool list(std::vector<E>& out) {
    if (!at('[')) {
      return false;
    }
    ++p_;
    if (closes_empty(']')) {
      return true;
    }
    for (bool more = true; more;) {
      skip_whitespace();
      E& element = out.emplace_back();
      bool read = false;
      if constexpr (std::is_same_v<E, std::string>) {
        read = string(element);
      } else {
        read = record_value(element);
      }
      if (!read || !separator(']', more)) {
        return false;
      }
    }
    return true;
  }

  // The value of one field, at p_.
  template <class R>
  bool value(R& record, const Member<R>& member) {
    return std::visit(
        [&](auto pointer) {
          auto& target = record.*pointer;
          using T = std::remove_reference_t<decltype(target)>;
          if constexpr (std::is_same_v<T, std::string>) {
            return string(target);
          } else if constexpr (std::is_same_v<T, std::uint32_t> ||
                               std::is_same_v<T, std::uint64_t>) {
            std::uint64_t n = 0;
            if (!number(n) || n > std::numeric_limits<T>::max()) {
              return false;
            }
            target = static_cast<T>(n);
            return true;
          } else if constexpr (std::is_same_v<T, KeyBytes>) {
            return key_bytes(target);
          } else {
            return list(target);
          }
        },
        member);
  }

  // The key of an object member, at p_: the index of its field in `fields`, or none.
  template <class R>
  std::optional<std::size_t> key(std::span<const Field<R>> fields) {
    // A key without escapes is compared in place; one with escapes is decoded first.
    const std::uint8_t* start = p_ + 1;
    const std::uint8_t* close =
        start + plain_prefix(start, static_cast<std::size_t>(end_ - start), Plain::ascii_only);
    std::string_view name;
    if (close != end_ && *close == '"') {
      name = std::string_view(reinterpret_cast<const char*>(start),
                              static_cast<std::size_t>(close - start));
      p_ = close + 1;
    } else {
      if (!string(scratch_)) {
        return std::nullopt;
      }
      name = scratch_;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key == name) {
        return i;
      }
    }
    return std::nullopt;
  }

  template <class R>
  static bool only_optional_missing(std::span<const Field<R>> fields, SeenSet seen) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if ((seen & (SeenSet{1} << i)) == 0 && fields[i].presence == Presence::required) {
        return false;
      }
    }
    return true;
  }

  // A record in object or array form, at p_.
  template <class R>
  bool record_value(R& record) {
    constexpr std::span<const Field<R>> fields = fields_of<R>();
    SeenSet seen = 0;
    if (at('{')) {
      ++p_;
      if (!closes_empty('}')) {
        for (bool more = true; more;) {
          skip_whitespace();
          if (!at('"')) {
            return false;
          }
          const auto field = key(fields);
          if (!field || (seen & (SeenSet{1} << *field)) != 0 || !take(':')) {
            return false;  // unknown or repeated key
          }
          seen |= SeenSet{1} << *field;
          skip_whitespace();
          if (!value(record, fields[*field].member) || !separator('}', more)) {
            return false;
          }
        }
      }
    } else if (at('[')) {
      ++p_;
      if (!closes_empty(']')) {
        std::size_t next = 0;
        for (bool more = true; more; ++next) {
          skip_whitespace();
          if (next == fields.size() || !value(record, fields[next].member) ||
              !separator(']', more)) {
            return false;  // too many values, or one that does not fit
          }
          seen |= SeenSet{1} << next;
        }
      }
    } else {
      return false;
    }
    return only_optional_missing(fields, seen);
  }

  const std::uint8_t* p_;
  const std::uint8_t* end_;
  std::string scratch_;  // decoded keys that held escapes
};

template <class R>
std::optional<R> read(std::span<const std::uint8_t> bytes) {
  std::optional<R> record(std::in_place);
  if (!Reader(bytes).document(*record)) {
    return std::nullopt;
  }
  return record;
}

}  // namespace

std::optional<Policy> read_policy(std::span<const std::uint8_t> bytes) {
  return read<Policy>(bytes);
}
std::optional<Envelope> read_envelope(std::span<const std::uint8_t> bytes) {
  return read<Envelope>(bytes);
}
std::optional<Payload> read_payload(std::span<const std::uint8_t> bytes) {
  return read<Payload>(bytes);
}
std::optional<Identity> read_identity(std::span<const std::uint8_t> bytes) {
  return read<Identity>(bytes);
}
std::optional<State> read_state(std::span<const std::uint8_t> bytes) {
  return read<State>(bytes);
}

}  // namespace orvo::trust
