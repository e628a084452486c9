/*
 * Parses a refused document a second time with a more lenient parser and compares the result with
 * a table of fields, collecting each cause it finds into one text. The tables serve both forms of
 * a document: the object form looks fields up by name, the array form by position. Their order is
 * therefore part of the format, and optional fields must stay at the end. A syntax error ends the
 * search at once, since there is then no document to compare.
 */
#include "document_diagnosis.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <set>
#include <vector>

namespace orvo::catalog {

namespace {

using Json = nlohmann::json;

constexpr std::array<FieldSpec, 9> kPolicy = {{
    {"environment", FieldKind::text},
    {"channel", FieldKind::text},
    {"platform", FieldKind::text},
    {"architecture", FieldKind::text},
    {"current_version", FieldKind::text},
    {"current_build", FieldKind::text},
    {"artifact_prefix", FieldKind::text},
    {"public_key", FieldKind::public_key},
    {"retired_key_ids", FieldKind::texts, true},
}};

constexpr std::array<FieldSpec, 18> kPayload = {{
    {"schema", FieldKind::u32},
    {"product", FieldKind::text},
    {"environment", FieldKind::text},
    {"channel", FieldKind::text},
    {"platform", FieldKind::text},
    {"architecture", FieldKind::text},
    {"release_id", FieldKind::text},
    {"version", FieldKind::text},
    {"build", FieldKind::text},
    {"sequence", FieldKind::u64},
    {"issued_at", FieldKind::u64},
    {"expires_at", FieldKind::u64},
    {"url", FieldKind::text},
    {"size", FieldKind::u64},
    {"sha256", FieldKind::text},
    {"ed_signature", FieldKind::text},
    {"notes", FieldKind::text},
    {"rollout_permille", FieldKind::u32, true},
}};

// What is wrong with one value, or empty when it has the right type and width.
std::string value_problem(const Json& value, FieldKind kind) {
  // An empty result means the type fits; ranges and formats of the content, such as a digest's
  // length, are not judged here.
  switch (kind) {
    case FieldKind::text:
      return value.is_string() ? "" : "must be a JSON string";
    case FieldKind::u32:
    case FieldKind::u64: {
      // The parser stores -1 as signed and 1.0 or 1e3 as floating point, so the type alone tells
      // them apart from a plain integer. An integer too large for 64 bits also becomes floating
      // point and gets this message.
      if (!value.is_number_unsigned()) {
        return "must be a plain unsigned decimal integer (no sign, fraction, exponent or quotes)";
      }
      // 4294967295 passes and 4294967296 does not. The value is read as 64 bits first, because
      // reading it as 32 bits would cut it to 0 and hide the problem.
      if (kind == FieldKind::u32 &&
          value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return "must fit in 32 bits";
      }
      return "";
    }
    case FieldKind::public_key: {
      constexpr std::size_t kKeyBytes = 32;
      constexpr std::uint64_t kByteMax = 255;
      if (!value.is_array() || value.size() != kKeyBytes) {
        return "must be an array of exactly 32 integers";
      }
      for (const Json& element : value) {
        // The type is tested before the value is read, so a string or a negative number in the
        // array is reported instead of being converted.
        if (!element.is_number_unsigned() || element.get<std::uint64_t>() > kByteMax) {
          return "must hold integers from 0 to 255 only";
        }
      }
      return "";
    }
    case FieldKind::texts: {
      if (!value.is_array() ||
          !std::all_of(value.begin(), value.end(), [](const Json& e) { return e.is_string(); })) {
        return "must be an array of JSON strings";
      }
      return "";
    }
  }
  // A new FieldKind without a case above would end here and have every value accepted.
  return "";
}

void add(std::string& out, const std::string& cause) {
  if (!out.empty()) {
    out += "; ";
  }
  out += cause;
}

}  // namespace

const std::span<const FieldSpec> kPolicyFields = kPolicy;
const std::span<const FieldSpec> kPayloadFields = kPayload;

// The result is never empty: when no cause is found, a general hint takes its place.
std::string why_unreadable(std::span<const std::uint8_t> bytes, std::span<const FieldSpec> fields) {
  std::string out;
  std::set<std::string> seen;
  std::set<std::string> repeated;
  // Repeated keys of the top-level object (the parser itself keeps only the last one).
  const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event,
                                                Json& parsed) {
    // Depth 1 is a key directly inside the outermost object; keys of nested objects are deeper and
    // are ignored, so the same name may occur at two levels.
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string()) {
      const std::string key = parsed.get<std::string>();
      if (!seen.insert(key).second) {
        repeated.insert(key);
      }
    }
    // Returning false would make the parser drop the element, and the key would later be reported
    // as missing.
    return true;
  };
  Json document;
  try {
    document = Json::parse(bytes.begin(), bytes.end(), note_keys);
  } catch (const Json::exception& error) {
    return std::string("not valid JSON: ") + error.what();
  }
  // The parser skips a UTF-8 byte-order mark, and no JSON text can start with 0xEF, so after a
  // successful parse this one byte is proof enough.
  if (!bytes.empty() && bytes[0] == 0xEF) {
    add(out, "it begins with a byte-order mark");
  }
  for (const std::string& key : repeated) {
    add(out, "key \"" + key + "\" appears more than once");
  }
  if (document.is_object()) {
    for (const FieldSpec& field : fields) {
      const auto found = document.find(field.name);
      if (found == document.end()) {
        if (!field.optional) {
          add(out, "key \"" + std::string(field.name) + "\" is missing");
        }
      } else if (const std::string problem = value_problem(*found, field.kind); !problem.empty()) {
        add(out, "key \"" + std::string(field.name) + "\" " + problem);
      }
    }
    // The opposite direction of the loop above: that one finds fields without a key, this one
    // finds keys without a field.
    for (const auto& [key, value] : document.items()) {
      bool known = false;
      for (const FieldSpec& field : fields) {
        known = known || field.name == key;
      }
      if (!known) {
        add(out, "key \"" + key + "\" is not a field of this document");
      }
    }
  } else if (document.is_array()) {
    // The accepted lengths follow from the table: the policy has 9 fields with one optional, so 8
    // or 9 values; the payload has 18 with one optional, so 17 or 18.
    const auto required = static_cast<std::size_t>(std::count_if(
        fields.begin(), fields.end(), [](const FieldSpec& f) { return !f.optional; }));
    if (document.size() < required || document.size() > fields.size()) {
      add(out, "the array form must hold " +
                   (required == fields.size()
                        ? "exactly " + std::to_string(fields.size())
                        : std::to_string(required) + " to " + std::to_string(fields.size())) +
                   " values in field order");
    } else {
      // Position i is matched with field i, which holds because only trailing fields may be left
      // out. Positions in the message count from 0. The length check above keeps `fields[i]` in
      // range.
      for (std::size_t i = 0; i < document.size(); ++i) {
        if (const std::string problem = value_problem(document[i], fields[i].kind);
            !problem.empty()) {
          add(out, "value " + std::to_string(i) + " (\"" + std::string(fields[i].name) + "\") " +
                       problem);
        }
      }
    }
  } else {
    add(out, "the document must be a JSON object (or the array form)");
  }
  if (out.empty()) {
    out =
        "not in the strict form the library reads (check for a byte-order mark, comments, "
        "non-UTF-8 bytes, very deep nesting or text after the document)";
  }
  return out;
}

}  // namespace orvo::catalog
