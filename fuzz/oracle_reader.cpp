// The oracle of the differential reader target: the trust library's earlier strict reader of the
// five documents, on nlohmann/json's SAX interface, kept unchanged in its rules so that the
// shipped reader (trust/src/json_reader.cpp) can be held to the same verdict and the same decoded
// record on every input. It is built into the fuzz programs only, never into the library.
//
// nlohmann's lexer checks the JSON grammar, escapes, surrogate pairs and UTF-8 (overlong forms
// and encoded surrogates included), accepts only space, tab, LF and CR between tokens, refuses
// comments (ignore_comments = false) and, in strict mode, anything after the document. Its number
// events are what makes the integer rule checkable without the raw text: a token with a minus
// sign (also "-0") arrives as number_integer, one with a fraction or exponent, or too large for
// 64 bits, as number_float, and a leading zero ("01") splits into two tokens, a grammar error.
// What the lexer lets through and this file refuses itself: a leading byte-order mark (the lexer
// skips it), a NUL byte (the lexer takes it for the end of the input, so "{...}\0garbage" would
// pass; no JSON text holds a raw NUL anywhere), and every shape that differs from the field table.
//
// The handler is driven by the field tables below; it answers false at the first event that does
// not fit, which stops the parse at once (so nesting never goes deeper than the tables allow, and
// the depth limit is checked as well).
#include <algorithm>
#include <bitset>
#include <cstddef>
#include <limits>
#include <memory>
#include <variant>

#include <nlohmann/json.hpp>

#include "document_fields.h"
#include "oracle_reader.h"
#include "trust_limits.h"

namespace orvo::fuzz::oracle {

using namespace orvo::trust;

namespace {

using Json = nlohmann::json;
using fields::Field;
using fields::fields_of;
using fields::KeyBytes;
using fields::Member;
using fields::Presence;

// Value kinds, in the order of the alternatives of Member<R>.
enum class Kind : std::size_t { text, u32, u64, key_bytes, identities, texts };
static_assert(std::variant_size_v<Member<Policy>> == static_cast<std::size_t>(Kind::texts) + 1);

constexpr std::size_t kMaxFields = 32;  // room in the "seen" set; no table comes near it

// One record being filled, seen through its field table.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual std::size_t size() const = 0;
  virtual std::optional<std::size_t> find(std::string_view key) const = 0;
  virtual Kind kind(std::size_t field) const = 0;
  virtual bool optional(std::size_t field) const = 0;
  virtual void set_text(std::size_t field, std::string&& value) = 0;
  virtual void set_number(std::size_t field, std::uint64_t value) = 0;  // width checked before
  virtual KeyBytes& key_bytes(std::size_t field) = 0;
  virtual std::vector<Identity>& identities(std::size_t field) = 0;
  virtual std::vector<std::string>& texts(std::size_t field) = 0;
};

template <class R>
class RecordSink final : public Sink {
 public:
  explicit RecordSink(R& record) : record_(record) {}
  std::size_t size() const override { return fields_.size(); }
  std::optional<std::size_t> find(std::string_view key) const override {
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key == key) {
        return i;
      }
    }
    return std::nullopt;
  }
  Kind kind(std::size_t field) const override {
    return static_cast<Kind>(fields_[field].member.index());
  }
  bool optional(std::size_t field) const override {
    return fields_[field].presence == Presence::optional;
  }
  void set_text(std::size_t field, std::string&& value) override {
    record_.*std::get<std::string R::*>(fields_[field].member) = std::move(value);
  }
  void set_number(std::size_t field, std::uint64_t value) override {
    const auto& member = fields_[field].member;
    if (const auto* narrow = std::get_if<std::uint32_t R::*>(&member)) {
      record_.** narrow = static_cast<std::uint32_t>(value);
    } else {
      record_.*std::get<std::uint64_t R::*>(member) = value;
    }
  }
  KeyBytes& key_bytes(std::size_t field) override {
    return record_.*std::get<KeyBytes R::*>(fields_[field].member);
  }
  std::vector<Identity>& identities(std::size_t field) override {
    return record_.*std::get<std::vector<Identity> R::*>(fields_[field].member);
  }
  std::vector<std::string>& texts(std::size_t field) override {
    return record_.*std::get<std::vector<std::string> R::*>(fields_[field].member);
  }

 private:
  R& record_;
  std::span<const Field<R>> fields_ = fields_of<R>();
};

// The SAX handler: a stack of open containers, each one of four shapes.
class Handler {
 public:
  explicit Handler(std::unique_ptr<Sink> top) : top_(std::move(top)) {}

  bool complete() const { return complete_; }

  bool null() { return false; }
  bool boolean(bool /*value*/) { return false; }
  bool number_integer(Json::number_integer_t /*value*/) { return false; }  // a minus sign
  bool number_float(Json::number_float_t /*value*/, const Json::string_t& /*raw*/) {
    return false;  // fraction, exponent, or beyond 64 bits
  }
  bool binary(Json::binary_t& /*value*/) { return false; }
  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) {
    return false;
  }

  bool number_unsigned(Json::number_unsigned_t value) {
    if (frames_.empty()) {
      return false;
    }
    Frame& f = frames_.back();
    if (f.shape == Shape::key_bytes) {
      if (f.position >= kPublicKeyBytes || value > std::numeric_limits<std::uint8_t>::max()) {
        return false;
      }
      (*f.bytes)[f.position++] = static_cast<std::uint8_t>(value);
      return true;
    }
    const auto field = value_field(f);
    if (!field) {
      return false;
    }
    const Kind kind = f.sink->kind(*field);
    if (kind == Kind::u32 ? value > std::numeric_limits<std::uint32_t>::max() : kind != Kind::u64) {
      return false;
    }
    f.sink->set_number(*field, value);
    advance(f);
    return true;
  }

  bool string(Json::string_t& value) {
    if (frames_.empty()) {
      return false;
    }
    Frame& f = frames_.back();
    if (f.shape == Shape::text_list) {
      f.texts->push_back(std::move(value));
      return true;
    }
    const auto field = value_field(f);
    if (!field || f.sink->kind(*field) != Kind::text) {
      return false;
    }
    f.sink->set_text(*field, std::move(value));
    advance(f);
    return true;
  }

  bool start_object(std::size_t /*elements*/) { return open(true); }
  bool start_array(std::size_t /*elements*/) { return open(false); }

  bool key(Json::string_t& name) {
    if (frames_.empty() || frames_.back().shape != Shape::object_record) {
      return false;
    }
    Frame& f = frames_.back();
    const auto field = f.sink->find(name);
    if (!field || f.seen.test(*field)) {
      return false;  // unknown or repeated
    }
    f.seen.set(*field);
    f.position = *field;
    return true;
  }

  bool end_object() { return close(Shape::object_record); }
  bool end_array() {
    if (frames_.empty() || frames_.back().shape == Shape::object_record) {
      return false;
    }
    return close(frames_.back().shape);
  }

 private:
  enum class Shape { object_record, array_record, key_bytes, identity_list, text_list };
  static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

  struct Frame {
    explicit Frame(Shape s) : shape(s) {}
    Shape shape;
    std::unique_ptr<Sink> owned;  // nested records (identities); the top record is top_
    Sink* sink = nullptr;
    std::size_t position = 0;  // object: field awaiting its value; array: next field; bytes: count
    std::bitset<kMaxFields> seen;
    KeyBytes* bytes = nullptr;
    std::vector<Identity>* list = nullptr;
    std::vector<std::string>* texts = nullptr;
  };

  // Every field that has not received a value, from `first` on or unmarked in `seen`, is optional.
  static bool only_optional_missing(const Frame& f, std::size_t first) {
    for (std::size_t i = first; i < f.sink->size(); ++i) {
      if (!f.seen.test(i) && !f.sink->optional(i)) {
        return false;
      }
    }
    return true;
  }

  // The field that the next value of a record frame fills, if there is one.
  static std::optional<std::size_t> value_field(const Frame& f) {
    if (f.shape == Shape::object_record) {
      return f.position == kNone ? std::nullopt : std::optional(f.position);
    }
    if (f.shape == Shape::array_record && f.position < f.sink->size()) {
      return f.position;
    }
    return std::nullopt;
  }

  // A value of frame `f` has been completed.
  static void advance(Frame& f) {
    if (f.shape == Shape::object_record) {
      f.position = kNone;
    } else if (f.shape == Shape::array_record) {
      ++f.position;
    }
  }

  static Frame record_frame(bool object, Sink* sink, std::unique_ptr<Sink> owned = nullptr) {
    Frame f(object ? Shape::object_record : Shape::array_record);
    f.owned = std::move(owned);
    f.sink = sink;
    f.position = object ? kNone : 0;
    return f;
  }

  bool open(bool object) {
    if (frames_.size() >= kMaxJsonDepth) {
      return false;
    }
    if (frames_.empty()) {
      if (complete_) {
        return false;
      }
      frames_.push_back(record_frame(object, top_.get()));
      return true;
    }
    Frame& f = frames_.back();
    if (f.shape == Shape::identity_list) {
      Identity& element = f.list->emplace_back();
      auto sink = std::make_unique<RecordSink<Identity>>(element);
      Sink* raw = sink.get();
      frames_.push_back(record_frame(object, raw, std::move(sink)));
      return true;
    }
    const auto field = value_field(f);
    if (!field || object) {
      return false;  // no record holds a nested object except through a list
    }
    switch (f.sink->kind(*field)) {
      case Kind::key_bytes: {
        Frame bytes(Shape::key_bytes);
        bytes.bytes = &f.sink->key_bytes(*field);
        frames_.push_back(std::move(bytes));
        return true;
      }
      case Kind::identities: {
        Frame list(Shape::identity_list);
        list.list = &f.sink->identities(*field);
        frames_.push_back(std::move(list));
        return true;
      }
      case Kind::texts: {
        Frame list(Shape::text_list);
        list.texts = &f.sink->texts(*field);
        frames_.push_back(std::move(list));
        return true;
      }
      default:
        return false;
    }
  }

  bool close(Shape shape) {
    if (frames_.empty() || frames_.back().shape != shape) {
      return false;
    }
    const Frame& f = frames_.back();
    switch (shape) {
      case Shape::object_record:
        if (!only_optional_missing(f, 0)) {
          return false;  // a key is missing
        }
        break;
      case Shape::array_record:
        if (!only_optional_missing(f, f.position)) {
          return false;  // too few values
        }
        break;
      case Shape::key_bytes:
        if (f.position != kPublicKeyBytes) {
          return false;
        }
        break;
      case Shape::identity_list:
      case Shape::text_list:
        break;
    }
    frames_.pop_back();
    if (frames_.empty()) {
      complete_ = true;
    } else {
      advance(frames_.back());
    }
    return true;
  }

  std::unique_ptr<Sink> top_;
  std::vector<Frame> frames_;
  bool complete_ = false;
};

constexpr std::uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

template <class R>
std::optional<R> read(std::span<const std::uint8_t> bytes) {
  if (bytes.size() >= std::size(kByteOrderMark) &&
      std::equal(std::begin(kByteOrderMark), std::end(kByteOrderMark), bytes.begin())) {
    return std::nullopt;
  }
  if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end()) {
    return std::nullopt;
  }
  R record{};
  Handler handler(std::make_unique<RecordSink<R>>(record));
  bool ok = false;
  try {
    ok = Json::sax_parse(bytes.data(), bytes.data() + bytes.size(), &handler,
                         Json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  if (!ok || !handler.complete()) {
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

}  // namespace orvo::fuzz::oracle
