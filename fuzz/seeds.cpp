// Writes the seed corpora of the fuzz targets: fuzz/corpus/<target>/<name>, small inputs drawn
// from the tests' own cases. Signed seeds use the fuzz targets' fixed key, so they stay valid for
// them; rerun this program when a document format or the key changes:
//   orvo_fuzz_seeds <folder holding one folder per target>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "base64.h"
#include "crypto.h"
#include "document_json.h"
#include "documents.h"
#include "fixture.h"
#include "rules.h"
#include "state_checks.h"
#include "trust_limits.h"

namespace {

namespace sfs = std::filesystem;
using namespace orvo::trust;
using orvo::fuzz::Bytes;
using namespace std::string_view_literals;

// Set once by main before the seed builders run. write_seed joins every target folder onto it, so
// a builder called earlier would write relative to the working directory.
sfs::path root;

// Missing folders are created, and a file of the same name is replaced, so a rerun refreshes the
// corpus in place but leaves files whose seeds have been renamed or dropped. Binary mode keeps
// bytes such as CR LF and NUL exactly as given.
void write_seed(std::string_view target, std::string_view name, std::string_view content) {
  const sfs::path dir = root / target;
  sfs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// The differential reader target takes every reader seed too, behind its kind byte (the order of
// document_differential.cpp).
constexpr std::string_view kReaderTargets[] = {"policy_reader", "envelope_reader", "payload_reader",
                                               "identity_reader", "state_reader"};

// A reader seed is written twice: plain under its own target, and under document_differential with
// its index in kReaderTargets in front. For example, state_reader/two_identities also becomes
// document_differential/state_reader_two_identities, starting with byte 4. Other targets match no
// entry and get the plain file only.
void seed(std::string_view target, std::string_view name, std::string_view content) {
  write_seed(target, name, content);
  for (std::size_t kind = 0; kind < std::size(kReaderTargets); ++kind) {
    if (kReaderTargets[kind] == target) {
      write_seed("document_differential", std::string(target) + "_" + std::string(name),
                 std::string(1, static_cast<char>(kind)) + std::string(content));
    }
  }
}

std::string text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The span borrows the string's storage, so the string must outlive every use of it. A temporary
// argument lasts only to the end of the full expression that contains the call.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The number n goes into all three release names so that they agree, while the sequence is chosen
// separately: release(241, 1) gives r-0.1.241, version 0.1.241, build 241 and sequence 1. The
// other fields stay those of valid_payload.
Payload release(int n, std::uint64_t sequence) {
  Payload p = orvo::fuzz::valid_payload();
  p.release_id = "r-0.1." + std::to_string(n);
  p.version = "0.1." + std::to_string(n);
  p.build = std::to_string(n);
  p.sequence = sequence;
  return p;
}

// The state text left by accepting `payloads` in order in an empty directory.
std::string state_after(const std::vector<Payload>& payloads) {
  const orvo::fuzz::ScratchDirectory dir;
  const Policy& policy = orvo::fuzz::fixed_policy();
  const std::string key_id = digest(policy.public_key);
  const std::string lane =
      policy.environment + "/" + policy.channel + "/" + policy.platform + "/" + policy.architecture;
  for (const Payload& p : payloads) {
    const std::string json = orvo::fuzz::payload_json(p);
    // The digest is taken over the same JSON text that the update inputs carry for this payload.
    // The payloads must come in an order the state check accepts; a refusal throws, and since
    // nothing here catches it, the program stops instead of writing a misleading state seed.
    if (!check_and_update_state(
            dir.path(), Verified{p, digest(bytes_of(json)), key_id, lane, orvo::fuzz::kNow, {}})) {
      throw std::runtime_error("a seed payload was refused");
    }
  }
  return dir.snapshot().at(std::string(kStateFile));
}

void documents() {
  const std::string policy = orvo::fuzz::fixed_policy_json();
  seed("policy_reader", "object", policy);
  seed("policy_reader", "crlf_after", policy + "\r\n  ");
  // The array form gives values by position in field order and leaves out the optional
  // retired_key_ids at the end. The key runs from 0 to 30 and then 255, which makes 32 values and
  // includes the largest a byte can hold.
  seed("policy_reader", "array",
       "[\"staging\",\"stable\",\"linux\",\"arm64\",\"1.0.0-rc.1+b.7\",\"7\",\"https://a/\","
       "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,255]]");
  seed("policy_reader", "escapes",
       "{\"environment\":\"prod\\u0075ction\",\"channel\":\"st\\/able\",\"platform\":\"windows\","
       "\"architecture\":\"x86_64\",\"current_version\":\"0.1.240\",\"current_build\":\"240\","
       "\"artifact_prefix\":\"https://a/\\ud83c\\udfae/\",\"public_key\":[0,0,0,0,0,0,0,0,0,0,0,0,"
       "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1]}");
  Policy retiring = orvo::fuzz::fixed_policy();
  retiring.retired_key_ids = {digest(bytes_of("a retired key")), digest(bytes_of("another"))};
  seed("policy_reader", "retired_object", orvo::fuzz::to_json(retiring).dump());
  // Cutting the last character and adding a new member works only while the policy JSON ends
  // exactly in its closing brace and does not already hold retired_key_ids. The result has the
  // optional key present with an empty list, which is a different input from leaving it out.
  seed("policy_reader", "retired_empty",
       policy.substr(0, policy.size() - 1) + ",\"retired_key_ids\":[]}");
  seed("policy_reader", "retired_array",
       "[\"production\",\"stable\",\"windows\",\"x86_64\",\"0.1.240\",\"240\",\"https://a/\","
       "[0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,255],"
       "[\"" +
           retiring.retired_key_ids[0] + "\"]]");

  const Payload payload = orvo::fuzz::valid_payload();
  const std::string payload_text = orvo::fuzz::payload_json(payload);
  const Bytes catalog = orvo::fuzz::signed_catalog(bytes_of(payload_text));
  seed("envelope_reader", "signed", text(catalog));
  seed("envelope_reader", "array", "[1,\"eyJhIjoxfQ==\",\"\"]");
  // 4294967295 is the largest 32-bit value; the schema_widths seed in differential() goes one
  // higher.
  seed("envelope_reader", "wide_schema",
       "{\"schema\":4294967295,\"payload\":\"\",\"signature\":\"\"}");

  seed("payload_reader", "object", payload_text);
  Payload odd = payload;
  odd.notes = "line\n\ttab \"quoted\" \\ back \xC3\xA9\xF0\x9F\x8E\xAE \x01";
  odd.size = UINT64_MAX;
  seed("payload_reader", "odd_values", orvo::fuzz::payload_json(odd));
  seed("payload_reader", "array",
       "[1,\"varnoki-orvo\",\"production\",\"stable\",\"windows\",\"x86_64\",\"r\",\"1.0.0\",\"2\","
       "3,4,5,\"u\",6,\"s\",\"e\",\"n\"]");
  Payload partial = payload;
  partial.rollout_permille = 250;
  seed("payload_reader", "rollout_object", orvo::fuzz::payload_json(partial));
  // The same seventeen values as the array seed above plus an eighteenth, the optional roll-out.
  // In the array form an optional value can be left out only at the end, because position alone
  // names the field.
  seed("payload_reader", "rollout_array",
       "[1,\"varnoki-orvo\",\"production\",\"stable\",\"windows\",\"x86_64\",\"r\",\"1.0.0\",\"2\","
       "3,4,5,\"u\",6,\"s\",\"e\",\"n\",1000]");

  seed("identity_reader", "object",
       "{\"release_id\":\"r-1\",\"artifact_sha256\":\"a\",\"artifact_identity\":\"b\","
       "\"version\":\"1.0.0\",\"build\":\"1\"}");
  seed("identity_reader", "array", "[\"r-1\",\"a\",\"b\",\"1.0.0\",\"1\"]");

  const std::string two = state_after({release(241, 1), release(242, 2)});
  seed("state_reader", "two_identities", two);
  // Each nested record chooses its own form, so one identity here is an array and the next an
  // object inside the same list.
  seed("state_reader", "mixed_forms",
       "[1,\"l\",\"k\",0,\"\",0,[[\"r\",\"a\",\"b\",\"1.0.0\",\"1\"],{\"release_id\":\"s\","
       "\"artifact_sha256\":\"a\",\"artifact_identity\":\"b\",\"version\":\"2.0.0\","
       "\"build\":\"2\"}]]");
  seed("state_reader", "escapes",
       "{\"schema\":1,\"lane\":\"a\\nb\\tc\\u0001\",\"key_id\":\"\\\"\\\\\",\"sequence\":"
       "18446744073709551615,\"payload_sha256\":\"\",\"last_checked_at\":0,\"identities\":[]}");

  // The leading byte is even, so the target reads the rest as a State document. It is built with
  // std::string(1, '\0') because a plain literal starting with NUL would convert to an empty
  // string.
  seed("state_round_trip", "read_two", std::string(1, '\0') + two);
  seed("state_round_trip", "read_escapes",
       std::string(1, '\0') +
           "{\"schema\":1,\"lane\":\"\\u007f\\u0000\\b\\f\\r/\",\"key_id\":\"\\u00e9\","
           "\"sequence\":1,\"payload_sha256\":\"x\",\"last_checked_at\":2,\"identities\":[]}");
  // The first byte is odd, so the target builds the State from the bytes that follow. The sv
  // suffix keeps the length past the embedded NUL, and the literal is split before abc because
  // those letters are hex digits and would otherwise join the \x03 escape.
  seed("state_round_trip", "built",
       "\x01 \x7f\x00\x22\x5c\x0a\x10\x80\xff\xfe\x01\x02\x03"
       "abc"sv);
}

void values() {
  const Payload payload = orvo::fuzz::valid_payload();
  seed("canonical_base64", "signature", payload.ed_signature);
  std::string low_bits = payload.ed_signature;
  // A 64-byte signature takes 88 base64 characters, the last two being padding, so index 85 is the
  // last data character. Only its top two bits carry data; B has the value 1 and so sets one of
  // the four bits that a canonical encoding leaves at zero.
  low_bits[85] = 'B';
  seed("canonical_base64", "low_bits_set", low_bits);
  seed("canonical_base64", "short", "Zm9vYg==");
  seed("canonical_base64", "one_pad", "Zm9vYmE=");
  seed("canonical_base64", "url_safe", "-_-_");

  seed("version_order", "prerelease_chain", "1.0.0-alpha\n1.0.0-alpha.1\n1.0.0-alpha.beta");
  // Numeric identifiers compare as numbers: beta.2 comes before beta.11, although as text 11 would
  // sort first.
  seed("version_order", "prerelease_numbers", "1.0.0-beta.2\n1.0.0-beta.11\n1.0.0-rc.1");
  seed("version_order", "build_metadata", "1.0.0+1\n1.0.0+01\n1.0.0+001");
  seed("version_order", "release_and_build", "0.1.240\n0.1.240+1\n0.1.241-rc.1");
  seed("version_order", "refused", "01.0.0\n1.0\nv1.0.0");
  // The first major number is the largest 64-bit value and the second is one more, so a parser
  // that accumulates into 64 bits would overflow on it.
  seed("version_order", "wide", "18446744073709551615.0.0\n18446744073709551616.0.0\n1.0.0-0");
}

void catalogs() {
  const Payload payload = orvo::fuzz::valid_payload();
  const std::string payload_text = orvo::fuzz::payload_json(payload);
  const Bytes catalog = orvo::fuzz::signed_catalog(bytes_of(payload_text));
  seed("verify_catalog", "valid", text(catalog));
  Payload other = payload;
  other.notes = "Other notes & <markup>";
  seed("verify_catalog", "valid_other",
       text(orvo::fuzz::signed_catalog(bytes_of(orvo::fuzz::payload_json(other)))));
  std::string tampered = text(catalog);
  // With the signature last in a compact envelope, the text ends in two padding signs, a quote and
  // a brace, so size - 6 is the character before the last data character. All six of its bits are
  // data, so the base64 stays canonical while the decoded signature changes. Choosing between A
  // and B guarantees a real change.
  tampered[tampered.size() - 6] = tampered[tampered.size() - 6] == 'A' ? 'B' : 'A';
  seed("verify_catalog", "tampered_signature", tampered);
  seed("verify_catalog", "array_envelope",
       "[1,\"" + base64_encode(bytes_of(payload_text)) + "\",\"" + payload.ed_signature + "\"]");
}

void state_updates() {
  const Payload first = release(241, 1);
  const Payload second = release(242, 2);
  const std::string after_first = state_after({first});
  // Layout: one flag byte, the state text, a NUL, the payload JSON. NUL can separate them because
  // JSON text never holds a raw one, and it is written even when the state is empty. As the seed
  // names below show, flag 1 supplies the state file, 2 the marker, and 4 cuts the marker short,
  // so 3 is a complete earlier state and 7 one with a cut marker.
  const auto input = [](std::uint8_t flags, const std::string& state, const Payload& p) {
    return std::string(1, static_cast<char>(flags)) + state + std::string(1, '\0') +
           orvo::fuzz::payload_json(p);
  };
  seed("state_update", "fresh", input(0, "", first));
  seed("state_update", "next_release", input(3, after_first, second));
  seed("state_update", "same_again", input(3, after_first, first));
  seed("state_update", "state_without_marker", input(1, after_first, second));
  seed("state_update", "marker_without_state", input(2, "", second));
  seed("state_update", "cut_marker", input(7, after_first, second));
  Payload changed = first;
  // Release id and sequence stay the same while the text, and so its digest, differs from the one
  // recorded in the state.
  changed.notes = "changed";
  seed("state_update", "changed_release", input(3, after_first, changed));
  Payload reissued = first;
  reissued.sequence = 5;
  seed("state_update", "reissued", input(3, after_first, reissued));
  // Offers sequence 1 to a state that has already reached 2.
  seed("state_update", "two_then_first", input(3, state_after({first, second}), first));
  // The staged roll-out after the state steps: the seed file after a second NUL (flag 8), a
  // directory in its place (16), a failing generator (32).
  const auto with_seed = [&input](std::uint8_t flags, const std::string& state, const Payload& p,
                                  const std::string& seed_text) {
    return input(flags, state, p) + std::string(1, '\0') + seed_text;
  };
  Payload ramp = second;
  ramp.rollout_permille = 500;
  seed("state_update", "rollout_new_seed", input(3, after_first, ramp));
  // 11 is 8 + 2 + 1: a seed file beside a complete state. The digit 6 repeated is valid hex, each
  // pair giving the byte 0x66.
  seed("state_update", "rollout_kept_seed",
       with_seed(11, after_first, ramp, std::string(kRolloutSeedTextBytes, '6')));
  // The right length, but G is not a hex digit, so the text cannot be decoded as a seed.
  seed("state_update", "rollout_replaced_seed",
       with_seed(11, after_first, ramp, std::string(kRolloutSeedTextBytes, 'G')));
  // The kept seed (bytes 66 ..) puts r-0.1.242 in bucket 853 (python3:
  // int.from_bytes(sha256(bytes([0x66] * 32) + b"r-0.1.242").digest()[:8], "big") % 1000; read
  // little-endian it would be 813): at 853 it is out, at 854 in.
  Payload at_bucket = second;
  // The pair of seeds also tells the byte orders apart: a little-endian bucket of 813 would
  // already be in at 853.
  at_bucket.rollout_permille = 853;
  seed("state_update", "rollout_at_the_bucket",
       with_seed(11, after_first, at_bucket, std::string(kRolloutSeedTextBytes, '6')));
  Payload above_bucket = second;
  above_bucket.rollout_permille = 854;
  seed("state_update", "rollout_above_the_bucket",
       with_seed(11, after_first, above_bucket, std::string(kRolloutSeedTextBytes, '6')));
  seed("state_update", "rollout_seed_directory", input(19, after_first, ramp));
  seed("state_update", "rollout_generator_fails", input(35, after_first, ramp));
  Payload halt = first;
  halt.rollout_permille = 0;
  // Above the recorded sequence 1, so the halt arrives as a newer statement about the same
  // release. No bucket is below 0, and flags 19 (16 + 3) also put a directory where the seed file
  // belongs.
  halt.sequence = 3;
  seed("state_update", "rollout_halt", input(19, after_first, halt));
}

void appcasts() {
  seed("appcast", "zeros", std::string(64, '\0'));
  seed("appcast", "markup", "\x01\x01<&>\"'\t\n\x01\x01\x01\x01\xff\xff\x10\x20\x30\x40");
  seed("appcast", "long_notes", std::string(32, '"') + "\xff\xff\xff\xff\xff\xff\xff\xff");
}

void signatures() {
  const auto& key = orvo::fuzz::fixed_key();
  const std::string message = "varnoki-orvo";
  const auto signature = ed25519_sign(key.seed, bytes_of(message));
  // Input layout: bytes 0 to 31 are the key, 32 to 63 are R, 64 to 95 are S, and the message takes
  // the rest. The variants below replace one 32-byte part and keep the others from this valid
  // input.
  std::string valid(key.public_key.begin(), key.public_key.end());
  valid.append(signature->begin(), signature->end());
  seed("ed25519", "valid", valid + message);
  // The identity point as key and as R, and y = p (a non-canonical encoding of 0).
  std::string identity(32, '\0');
  // Points are encoded as little-endian y with the sign of x in the top bit; the identity has x =
  // 0 and y = 1, hence a single 1 in the first byte.
  identity[0] = 1;
  seed("ed25519", "identity_key", identity + valid.substr(32) + message);
  seed("ed25519", "identity_r", valid.substr(0, 32) + identity + valid.substr(64) + message);
  std::string y_is_p(32, '\xff');
  // p is 2^255 - 19, which in little-endian is ed, thirty ff bytes, then 7f.
  y_is_p[0] = '\xed';
  y_is_p[31] = '\x7f';
  seed("ed25519", "non_canonical_key", y_is_p + valid.substr(32) + message);
  seed("ed25519", "zeros", std::string(96, '\0'));
}

}  // namespace

// Inputs at the edges of the grammar for the differential reader target: surrogate escapes, UTF-8
// at its bounds, integers at their widths. Kind byte 1: the envelope.
void differential() {
  // The prefix stops inside the payload string, so the text given to with() lands there as raw
  // JSON source: escapes and UTF-8 bytes reach the readers unaltered.
  const std::string envelope = "\x01{\"schema\":1,\"payload\":\"";
  const auto with = [&](std::string_view text) {
    return envelope + std::string(text) + "\",\"signature\":\"\"}";
  };
  write_seed("document_differential", "surrogate_pair", with("\\ud83d\\ude00"));
  write_seed("document_differential", "lone_low_surrogate", with("\\udc00"));
  write_seed("document_differential", "high_then_other", with("\\ud83d\\u0041"));
  // U+0080, the first two-byte character; U+D7FF, the last before the surrogates; and U+10FFFF,
  // the last of all.
  write_seed("document_differential", "utf8_bounds", with("\xc2\x80\xed\x9f\xbf\xf4\x8f\xbf\xbf"));
  // Both sequences are longer than needed: e0 9f bf would spell U+07FF, which fits in two bytes,
  // and c0 af a slash, which fits in one.
  write_seed("document_differential", "overlong", with("\xe0\x9f\xbf\xc0\xaf"));
  write_seed("document_differential", "schema_widths", "\x01[4294967296,\"\",\"\"]");
  // Kind byte 4 selects the State, whose 64-bit sequence holds exactly this largest value.
  write_seed("document_differential", "sequence_widths",
             "\x04[1,\"\",\"\",18446744073709551615,\"\",0,[]]");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: orvo_fuzz_seeds <corpus folder>\n";
    return 64;
  }
  // Must come before the builders, which all write below it. They use separate file names and do
  // not depend on each other's order.
  root = argv[1];
  documents();
  values();
  catalogs();
  state_updates();
  appcasts();
  signatures();
  differential();
  return 0;
}
