// The five documents' JSON forms, written from their field lists (see document_json.h).
#include "document_json.h"

#include "trust_limits.h"

#include <optional>
#include <string_view>
#include <vector>

namespace orvo::fuzz {

namespace {

// The optional fields, each the last of its document: the policy's, left out an empty list, and
// the payload's, left out 1000 (everyone).
constexpr std::string_view kOptionalPolicyKey = "retired_key_ids";
constexpr std::string_view kOptionalPayloadKey = "rollout_permille";

// The optional key of a document, if it has one.
std::optional<std::string_view> optional_key(DocumentKind kind) {
  if (kind == DocumentKind::policy) {
    return kOptionalPolicyKey;
  }
  if (kind == DocumentKind::payload) {
    return kOptionalPayloadKey;
  }
  return std::nullopt;
}

// The value that reads as the optional field left out.
Json absent_value(DocumentKind kind) {
  // Kinds without an optional field get the roll-out value here too, so a caller must first see
  // that optional_key() returns a key, as to_object_form does.
  return kind == DocumentKind::policy ? Json::array() : Json(trust::kFullRollout);
}

// Keys in field order: the array form's order.
const std::vector<std::string_view>& keys(DocumentKind kind) {
  // A key's position in its list is the position of its value in the array form. An optional key
  // has to stay last: to_array_form stops at it, and to_object_form recognises its absence by an
  // array one value short. The lists are static because they are returned by reference.
  static const std::vector<std::string_view> kPolicy = {
      "environment",   "channel",         "platform",   "architecture",   "current_version",
      "current_build", "artifact_prefix", "public_key", "retired_key_ids"};
  static const std::vector<std::string_view> kEnvelope = {"schema", "payload", "signature"};
  static const std::vector<std::string_view> kPayload = {
      "schema",     "product", "environment", "channel",      "platform",  "architecture",
      "release_id", "version", "build",       "sequence",     "issued_at", "expires_at",
      "url",        "size",    "sha256",      "ed_signature", "notes",     "rollout_permille"};
  static const std::vector<std::string_view> kIdentity = {"release_id", "artifact_sha256",
                                                          "artifact_identity", "version", "build"};
  static const std::vector<std::string_view> kState = {
      "schema", "lane", "key_id", "sequence", "payload_sha256", "last_checked_at", "identities"};
  switch (kind) {
    case DocumentKind::policy:
      return kPolicy;
    case DocumentKind::envelope:
      return kEnvelope;
    case DocumentKind::payload:
      return kPayload;
    case DocumentKind::identity:
      return kIdentity;
    case DocumentKind::state:
      break;
  }
  return kState;
}

}  // namespace

Json to_json(const trust::Policy& p) {
  // Starts as an explicit array, since a default Json would be null; each key byte becomes one
  // number from 0 to 255.
  Json key = Json::array();
  for (const auto byte : p.public_key) {
    key.push_back(byte);
  }
  Json out{{"environment", p.environment},
           {"channel", p.channel},
           {"platform", p.platform},
           {"architecture", p.architecture},
           {"current_version", p.current_version},
           {"current_build", p.current_build},
           {"artifact_prefix", p.artifact_prefix},
           {"public_key", key}};
  if (!p.retired_key_ids.empty()) {
    out[std::string(kOptionalPolicyKey)] = p.retired_key_ids;
  }
  return out;
}

Json to_json(const trust::Envelope& e) {
  return Json{{"schema", e.schema}, {"payload", e.payload}, {"signature", e.signature}};
}

Json to_json(const trust::Payload& p) {
  // nlohmann's default object sorts its keys by name, so the order written here does not survive;
  // to_array_form takes field order from keys() instead.
  Json out{{"schema", p.schema},
           {"product", p.product},
           {"environment", p.environment},
           {"channel", p.channel},
           {"platform", p.platform},
           {"architecture", p.architecture},
           {"release_id", p.release_id},
           {"version", p.version},
           {"build", p.build},
           {"sequence", p.sequence},
           {"issued_at", p.issued_at},
           {"expires_at", p.expires_at},
           {"url", p.url},
           {"size", p.size},
           {"sha256", p.sha256},
           {"ed_signature", p.ed_signature},
           {"notes", p.notes}};
  if (p.rollout_permille != trust::kFullRollout) {
    out[std::string(kOptionalPayloadKey)] = p.rollout_permille;
  }
  return out;
}

Json to_json(const trust::Identity& i) {
  return Json{{"release_id", i.release_id},
              {"artifact_sha256", i.artifact_sha256},
              {"artifact_identity", i.artifact_identity},
              {"version", i.version},
              {"build", i.build}};
}

Json to_json(const trust::State& s) {
  // With no identities this stays an empty array, where a default Json would be written as null.
  Json identities = Json::array();
  for (const auto& identity : s.identities) {
    identities.push_back(to_json(identity));
  }
  return Json{{"schema", s.schema},
              {"lane", s.lane},
              {"key_id", s.key_id},
              {"sequence", s.sequence},
              {"payload_sha256", s.payload_sha256},
              {"last_checked_at", s.last_checked_at},
              {"identities", identities}};
}

// Looks the values up by name in the order of keys(). A required key missing from the object makes
// at() throw, while a missing optional one just ends the array: a policy without retired ids gives
// 8 values instead of 9.
Json to_array_form(const Json& object_form, DocumentKind kind) {
  Json out = Json::array();
  for (const std::string_view key : keys(kind)) {
    // An empty optional compares unequal to every key, so kinds without an optional field never
    // stop early.
    if (key == optional_key(kind) && !object_form.contains(std::string(key))) {
      break;
    }
    out.push_back(object_form.at(std::string(key)));
  }
  return out;
}

// Names an array's values by position, then brings both forms to the shape to_json writes, so that
// the results can be compared with ==.
Json to_object_form(const Json& document, DocumentKind kind) {
  Json out = document;
  const auto& names = keys(kind);
  const auto optional = optional_key(kind);
  // A payload has 18 names, so an array of 17 values counts as complete without its roll-out. For
  // an envelope, 2 values instead of 3 match neither length and the array is returned as it came.
  const bool without_optional = optional && document.size() + 1 == names.size();
  if (document.is_array() && (document.size() == names.size() || without_optional)) {
    out = Json::object();
    for (std::size_t i = 0; i < document.size(); ++i) {
      out[std::string(names[i])] = document[i];
    }
  }
  // The is_object() test comes first because value() throws on other types. When the key is absent
  // value() gives null, which equals neither an empty list nor 1000, so nothing is erased.
  if (optional && out.is_object() &&
      out.value(std::string(*optional), Json()) == absent_value(kind)) {
    out.erase(std::string(*optional));  // the value that reads as the field left out
  }
  // contains() is asked before operator[], which would otherwise insert a null "identities" into
  // the result.
  if (kind == DocumentKind::state && out.is_object() && out.contains("identities") &&
      out["identities"].is_array()) {
    // Each identity is replaced in place and may be in either form independently of the state
    // around it. The recursion ends after one level, as an identity has no nested documents.
    for (auto& identity : out["identities"]) {
      identity = to_object_form(identity, DocumentKind::identity);
    }
  }
  return out;
}

}  // namespace orvo::fuzz
