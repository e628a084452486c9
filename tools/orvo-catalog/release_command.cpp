// release: one release in one command. Writes the payload from the release's facts, the policy's
// lane and the installer file (or, with --from, from a published catalog's release, whose
// fingerprinted fields it keeps exactly), checks it as `sign` does, and writes the signed catalog.
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>

#include "artifact_fields.h"
#include "catalog_envelope.h"
#include "commands.h"
#include "failure.h"
#include "files.h"
#include "inputs.h"
#include "options.h"
#include "rules.h"
#include "secret_key.h"
#include "trust_limits.h"
#include "utc_time.h"

namespace orvo::catalog {

namespace {

// The release's facts are required unless --from gives them (checked in run_release).
constexpr OptionSpec kOptions[] = {
    {"secret", true},      {"policy", true},           {"installer", false},  {"prefix", false},
    {"release-id", false}, {"version", false},         {"build", false},      {"notes-file", false},
    {"sequence", false},   {"issued-at", false},       {"expires-at", false}, {"out", true},
    {"from", false},       {"rollout-permille", false}};

// The options that describe a new release; --from takes all of them from its catalog.
constexpr std::string_view kReleaseFacts[] = {"installer", "prefix", "release-id",
                                              "version",   "build",  "notes-file"};

// The figures in this text are typed by hand, not taken from the constants the code uses: 604800
// has to follow trust::kMaxValiditySeconds, and the upper end 1000 has to follow
// trust::kFullRollout. The last literal ends inside an open quotation mark, which
// kHelpAfterProduct closes.
constexpr const char* kHelp =
    "usage: orvo-catalog release --secret <file> --policy <policy.json> --installer <file>\n"
    "                            --prefix <artifact prefix> --release-id <id> --version <semver>\n"
    "                            --build <number> --notes-file <file> [--sequence <n>]\n"
    "                            [--issued-at <unix>] [--expires-at <unix>]\n"
    "                            [--rollout-permille <0..1000>] --out <catalog.json>\n"
    "       orvo-catalog release --secret <file> --policy <policy.json> --from <catalog.json>\n"
    "                            [--sequence <n>] [--issued-at <unix>] [--expires-at <unix>]\n"
    "                            [--rollout-permille <0..1000>] --out <catalog.json>\n"
    "\n"
    "Writes the release's payload and its signed catalog in one go:\n"
    "  product       \"";
// kHelp goes on with the product word, then kHelpAfterProduct.
constexpr const char* kHelpAfterProduct =
    "\", the system's product identifier (the same in every catalog)\n"
    "  lane          environment, channel, platform and architecture of the policy\n"
    "  url, size, sha256, ed_signature\n"
    "                from the installer, as `artifact` computes them (the URL's file name is the\n"
    "                installer's own name)\n"
    "  notes         the notes file's exact bytes (UTF-8, at most 16384 bytes, LF line ends)\n"
    "  --sequence    default: the current time in seconds\n"
    "  --issued-at   default: now (seconds since 1970 UTC)\n"
    "  --expires-at  default: issued-at + 604800 (seven days, the longest validity accepted)\n"
    "  --rollout-permille\n"
    "                the share of installations, in thousandths, offered the release (staged\n"
    "                roll-out; 0 halts it); written into the payload only when not 1000, which\n"
    "                is everyone. Only helpers that read the field accept a catalog carrying it.\n"
    "  --from        re-sign the release of a published catalog (any key's signature): its\n"
    "                product, lane, release_id, version, build, url, size, sha256,\n"
    "                ed_signature and notes are kept exactly; new sequence and dates as above;\n"
    "                the permille is --rollout-permille, else the catalog's own. Installations\n"
    "                take it as the same release (to ramp, halt or resume a roll-out).\n"
    "Refuses, naming the field, what `sign` refuses (checked at the current time), and a secret\n"
    "key that is not the policy's public_key. When --out names an existing file, it must be a\n"
    "catalog (envelope and payload readable; any key's signature) and the new sequence must be\n"
    "above its sequence: two releases within one second would otherwise collide, and\n"
    "installations would take the second for a rollback. --out is replaced only by a complete\n"
    "catalog; on any refusal it is left as it was.\n";

// a + b, stopping at the largest value instead of wrapping (the checks then refuse it by name).
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Comparing with max - b avoids the overflow that testing a + b would cause. With b = 604800, an
  // a of max - 604800 still gives exactly max by addition, and anything larger is held at max.
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The option's name goes to the parser along with its text, so a malformed value can be reported
// under that name; the fallback is used only when the option is absent.
std::uint64_t time_option(const Options& options, std::string_view name, std::uint64_t fallback) {
  const std::optional<std::string> text = options.get(name);
  return text ? parse_unix_time(*text, name) : fallback;
}

// The new sequence is above that of the catalog it replaces (a file at --out must be a catalog).
void require_sequence_above(const std::filesystem::path& out, std::uint64_t sequence) {
  const std::optional<trust::Payload> previous = catalog_at_out(out);
  // Equality is refused as well: if the catalog at --out has sequence 1700000000, the new one
  // needs at least 1700000001. Without a previous catalog there is nothing to compare, and any
  // sequence passes this step.
  if (previous && sequence <= previous->sequence) {
    throw ToolError("field \"sequence\": " + std::to_string(sequence) +
                    " is not above the sequence of the catalog at --out \"" + path_utf8(out) +
                    "\" (" + std::to_string(previous->sequence) + ", release " +
                    previous->release_id +
                    "); installations that have seen it would refuse this "
                    "one as a rollback (give a higher --sequence)");
  }
}

}  // namespace

// Builds the payload in memory, completes it, has it checked, and only then signs and writes.
// Errors leave as exceptions, so a refusal before write_catalog means nothing has been written to
// --out.
int run_release(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp << trust::kProduct << kHelpAfterProduct;
    return kExitOk;
  }
  // The clock is read once, so the default sequence, the default issue time and the time used for
  // the checks agree. At 1700000000 the defaults are sequence 1700000000, issued_at 1700000000 and
  // expires_at 1700604800.
  const std::uint64_t now = current_unix_time();
  const std::optional<std::string> from = options.get("from");
  // The option table marks these facts as optional because their need depends on --from. With
  // --from, giving one of them is a usage error; without it, the first one missing in list order
  // is named. A new fact has to be added to kReleaseFacts to get both checks.
  for (const std::string_view fact : kReleaseFacts) {
    if (from && options.get(fact)) {
      throw UsageError("--" + std::string(fact) +
                       " cannot be combined with --from, which keeps the release's own facts");
    }
    if (!from && !options.get(fact)) {
      throw UsageError("missing option \"--" + std::string(fact) + "\"");
    }
  }

  const SecretSeed seed = read_secret_key(utf8_path(options.value("secret")));
  const trust::Policy policy = load_policy(utf8_path(options.value("policy")));
  // The key is matched with the policy before the seed is used for the installer's fields or the
  // envelope, so a wrong key stops the run early.
  require_policy_key(seed, policy);

  trust::Payload payload;
  // The lane here comes from the published catalog, not from the policy; whether the two agree is
  // left to require_acceptable_payload. The old sequence and dates are read too, but are
  // overwritten further down.
  if (from) {
    // Only the fields outside the release's fingerprint are set below.
    payload = read_catalog_payload(utf8_path(*from), "from",
                                   "; --from names the published catalog to sign again");
  } else {
    // The limit given here is that of a whole payload and merely bounds the read. The bytes go
    // into the payload unchanged, without trimming or line-end conversion.
    const Bytes notes = read_whole_file(utf8_path(options.value("notes-file")),
                                        trust::kMaxPayloadBytes, "--notes-file");
    payload.schema = trust::kSchema;
    payload.product = trust::kProduct;
    payload.environment = policy.environment;
    payload.channel = policy.channel;
    payload.platform = policy.platform;
    payload.architecture = policy.architecture;
    payload.release_id = options.value("release-id");
    payload.version = options.value("version");
    payload.build = options.value("build");
    payload.notes.assign(notes.begin(), notes.end());
    const std::filesystem::path installer = utf8_path(options.value("installer"));
    // The artifact's name is the last part of the installer path: dist/setup-1.4.0.exe gives
    // setup-1.4.0.exe. Renaming the file therefore changes the published URL, which is why the
    // hint speaks of renaming.
    fill_artifact_fields(payload, seed,
                         {.installer = installer,
                          .option = "installer",
                          .prefix = options.value("prefix"),
                          .name = path_utf8(installer.filename()),
                          .name_hint = "rename the installer file"});
  }
  // Set on both paths, so a catalog signed again with --from does not keep its old sequence.
  payload.sequence =
      options.get("sequence") ? parse_decimal(*options.get("sequence"), "sequence") : now;
  payload.issued_at = time_option(options, "issued-at", now);
  // The default counts from issued_at, not from now, so issued_at has to be set first. An
  // --issued-at near the largest value saturates instead of wrapping to an early expiry.
  payload.expires_at = time_option(options, "expires-at",
                                   saturating_add(payload.issued_at, trust::kMaxValiditySeconds));
  // Without the option the payload keeps what it has: the catalog's own permille with --from,
  // otherwise the field's default.
  if (const std::optional<std::string> permille = options.get("rollout-permille")) {
    const std::uint64_t value =
        parse_decimal(*permille, "rollout-permille", "a whole number of thousandths, 0 to 1000");
    // The range is tested on the 64-bit value before it is narrowed. Otherwise 4294967296 would
    // turn into 0, which halts the roll-out. 1000 is accepted and 1001 is refused.
    if (value > trust::kFullRollout) {
      throw UsageError("--rollout-permille takes a whole number of thousandths, 0 to 1000 (" +
                       *permille + " given)");
    }
    payload.rollout_permille = static_cast<std::uint32_t>(value);
  }
  // Runs once all fields are final, since a later change would go unchecked into the signature.
  // The time passed is the clock's, even when --issued-at was given.
  require_acceptable_payload(policy, payload, now);
  const std::filesystem::path out = utf8_path(options.value("out"));
  require_sequence_above(out, payload.sequence);

  // Serialised once: the same bytes are signed and hashed for the report, so the printed digest
  // belongs to exactly what the envelope carries.
  const Bytes document = payload_document(payload);
  const std::string envelope = signed_catalog(seed, policy, document);
  write_catalog(out, envelope);
  // Reached only if write_catalog did not throw. The values come from the payload, not from the
  // options, so a run with --from shows the facts it kept.
  std::cout << "catalog written to \"" << options.value("out") << "\" (" << envelope.size()
            << " bytes)\n"
            << "release_id      " << payload.release_id << "\n"
            << "version         " << payload.version << "\n"
            << "build           " << payload.build << "\n"
            << "lane            " << payload.environment << "/" << payload.channel << "/"
            << payload.platform << "/" << payload.architecture << "\n"
            << "sequence        " << payload.sequence << "\n"
            << "issued_at       " << payload.issued_at << " (" << utc_date(payload.issued_at)
            << ")\n"
            << "expires_at      " << payload.expires_at << " (" << utc_date(payload.expires_at)
            << ")\n"
            << "url             " << payload.url << "\n"
            << "size            " << payload.size << "\n"
            << "sha256          " << payload.sha256 << "\n"
            << "rollout         " << payload.rollout_permille << " of " << trust::kFullRollout
            << (payload.rollout_permille == trust::kFullRollout ? " (everyone)" : "") << "\n"
            << "payload sha256  " << trust::digest(document) << "\n";
  return kExitOk;
}

}  // namespace orvo::catalog
