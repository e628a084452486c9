// verify: runs a catalog through exactly the steps of the library interface's verification (the
// ones the update helper calls) and shows the result code, the error behind it, and the offer.
#include <iostream>
#include <optional>
#include <string>

#include "base64.h"
#include "catalog_envelope.h"
#include "commands.h"
#include "failure.h"
#include "files.h"
#include "inputs.h"
#include "lib.h"
#include "options.h"
#include "rollout.h"
#include "trust_limits.h"
#include "utc_time.h"

namespace orvo::catalog {

namespace {

constexpr OptionSpec kOptions[] = {
    {"catalog", true}, {"policy", true}, {"state", false}, {"now", false}};

constexpr const char* kHelp =
    "usage: orvo-catalog verify --catalog <file> --policy <file> [--state <dir>] [--now <unix>]\n"
    "\n"
    "Verifies the catalog as the update helper does, and prints the interface's result code\n"
    "(0 verified, 2 policy, 3 envelope or payload, 4 signature, 5 product/lane/URL, 6 not newer,\n"
    "7 expired, 8 rollback, 9 trust state), the error's name and, when verified, the offer.\n"
    "It also shows the catalog's staged roll-out (\"rollout_permille\") and, with --state,\n"
    "whether that installation is in it: its bucket for the release, from the seed that the\n"
    "verification read or made there (6 with not_in_rollout: not offered to it yet).\n"
    "  --state  the trust-state directory to check against and UPDATE, as the helper would\n"
    "           (an absolute path; a relative one is refused before verifying); default: a fresh\n"
    "           temporary directory, removed afterwards\n"
    "  --now    the time to verify at (seconds since 1970 UTC); default: now\n"
    "Exit status 0 when verified, 1 otherwise (the result then goes to stderr).\n";

// Why a code came without an error value.
std::string reason_of_code(std::int32_t code) {
  // run_verify asks for this text only when the outcome carries no error value. Codes without a
  // case of their own, such as ORVO_UPDATE_TRUST_INTERNAL, fall to the default.
  switch (code) {
    case ORVO_UPDATE_TRUST_OK:
      return "verified";
    case ORVO_UPDATE_TRUST_POLICY:
      return "the policy text is not a readable policy";
    case ORVO_UPDATE_TRUST_INPUT:
      return "an argument is out of bounds (catalog 1 to " +
             std::to_string(ORVO_UPDATE_TRUST_MAX_CATALOG_BYTES) + " bytes, policy 1 to " +
             std::to_string(ORVO_UPDATE_TRUST_MAX_POLICY_BYTES) + ", state directory 1 to " +
             std::to_string(ORVO_UPDATE_TRUST_MAX_STATE_DIR_BYTES) + ")";
    case ORVO_UPDATE_TRUST_STATE:
      return "the state directory text is not UTF-8 or holds a NUL byte";
    default:
      return "internal fault";
  }
}

// Which keys the policy holds and, when the catalog's signature verifies under none of them, that
// it was signed with another key (a retired key is known by its id only and cannot be checked).
void explain_signature(const Bytes& catalog, const Bytes& policy_text) {
  // An unreadable policy adds nothing here: the result line is already on stderr by the time this
  // runs.
  const std::optional<trust::Policy> policy = trust::read_policy(policy_text);
  if (!policy) {
    return;
  }
  std::cerr << policy_keys(*policy) << "\n";
  // Only the policy's own public key is tried, since a retired key is listed by id and has no key
  // bytes to check with.
  if (!signed_under(catalog, policy->public_key)) {
    std::cerr << "the catalog's signature verifies under no key this policy can check: it was "
                 "signed with another key than the policy's public_key\n";
  }
}

// Called only after a successful verification, so these are the verified payload's values; the
// digest and key id come from the offer around it.
void print_offer(const trust::VerifiedOffer& offer) {
  const trust::Payload& p = offer.payload;
  std::cout << "release_id      " << p.release_id << "\n"
            << "version         " << p.version << "\n"
            << "build           " << p.build << "\n"
            << "lane            " << p.environment << "/" << p.channel << "/" << p.platform << "/"
            << p.architecture << "\n"
            << "sequence        " << p.sequence << "\n"
            << "issued_at       " << p.issued_at << " (" << utc_date(p.issued_at) << ")\n"
            << "expires_at      " << p.expires_at << " (" << utc_date(p.expires_at) << ")\n"
            << "url             " << p.url << "\n"
            << "size            " << p.size << "\n"
            << "sha256          " << p.sha256 << "\n"
            << "ed_signature    " << p.ed_signature << "\n"
            << "payload digest  " << offer.payload_digest << "\n"
            << "key id          " << offer.key_id << "\n";
  // Rendering the appcast can fail although the offer is verified. That is shown as a row and does
  // not change the exit status.
  const trust::Result<std::string> appcast = offer.windows_appcast();
  if (appcast) {
    std::cout << "appcast         " << appcast.value().size() << " bytes\n";
  } else {
    std::cout << "appcast         none (" << trust::error_name(appcast.error()) << ")\n";
  }
}

// The catalog's payload, read without trusting it (the verification decides), or nullopt when
// the catalog does not carry a readable one.
std::optional<trust::Payload> claimed_payload(const Bytes& catalog) {
  // Unwraps in three steps, envelope, Base64, payload, and gives up at the first that fails. No
  // signature is checked, so the result serves only the roll-out line and must not decide
  // anything.
  const auto envelope = trust::read_envelope(catalog);
  if (!envelope) {
    return std::nullopt;
  }
  const auto bytes = trust::base64_decode(envelope->payload);
  if (!bytes) {
    return std::nullopt;
  }
  return trust::read_payload(*bytes);
}

// The roll-out line: the permille and, for a state directory the caller named, where that
// installation stands.
std::string rollout_line(const Bytes& catalog, const trust::InterfaceOutcome& outcome,
                         const std::string& state, bool temporary) {
  // A refused catalog has no offer, so its permille is then taken from the unverified payload;
  // with an offer, the verified payload is used.
  const std::optional<trust::Payload> payload =
      outcome.offer ? std::optional(outcome.offer->payload) : claimed_payload(catalog);
  if (!payload) {
    return "rollout         unknown (no readable payload)\n";
  }
  const std::optional<std::uint32_t> permille = payload->rollout_permille;
  std::string line =
      "rollout         " + std::to_string(*permille) + " of " + std::to_string(trust::kFullRollout);
  // Full and zero roll-outs are answered before the seed is read, because no bucket matters for
  // them: everyone is in at the full value, and no bucket is below 0.
  if (*permille == trust::kFullRollout) {
    return line + " (everyone)\n";
  }
  if (*permille == 0) {
    return line + " (halted: no installation)\n";
  }
  // A fresh directory gets a fresh seed, so its bucket would say nothing about an installation the
  // caller knows.
  if (temporary) {
    return line + " (a fresh temporary state directory stands for no real installation)\n";
  }
  // Being out is recognised by the error and not by the code, because result 6 also covers
  // version_not_newer, which says nothing about the roll-out. When neither flag holds, no decision
  // was reached.
  const bool in = outcome.code == ORVO_UPDATE_TRUST_OK;
  const bool out = outcome.error == trust::Error::not_in_rollout;
  // Runs after the verification, so it finds a seed that the verification has just created or
  // replaced in the same directory.
  const auto seed = trust::read_rollout_seed(state);
  if (!in && !out) {
    // A 9 comes from the trust state or from the seed, which is read after the state's update.
    if (outcome.code == ORVO_UPDATE_TRUST_STATE && !seed) {
      return line + " (not decided: the installation's \"rollout_seed\" is not a regular file; " +
             "every partial roll-out fails with result 9 until it is removed)\n";
    }
    return line +
           " (not decided: the verification failed before the decision, or the seed could not be "
           "made)\n";
  }
  std::string bucket;
  // The bucket is an extra: if the seed cannot be read back as usable, the in or out answer still
  // stands and is printed without it.
  if (seed && seed.value().presence == trust::SeedPresence::usable) {
    bucket =
        ", bucket " + std::to_string(trust::rollout_bucket(seed.value().seed, payload->release_id));
  }
  return line + (in ? "; this installation is in" : "; this installation is not in") + bucket +
         "\n";
}

}  // namespace

// Settles all inputs first, verifies once, then reports. The roll-out line needs both the outcome
// and the state directory as the verification left it, so it must follow interface_verify.
int run_verify(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  // The time is fixed once, so the verification and the printed "time" row use the same value even
  // when the clock supplies it.
  const std::uint64_t now =
      options.get("now") ? parse_unix_time(*options.get("now"), "now") : current_unix_time();
  // One byte beyond each bound is read, so that an oversized file meets the interface's own
  // bound check exactly as its full length would.
  const Bytes catalog =
      read_file_head(utf8_path(options.value("catalog")), trust::kMaxCatalogBytes + 1, "--catalog");
  const Bytes policy =
      read_file_head(utf8_path(options.value("policy")), trust::kMaxPolicyBytes + 1, "--policy");
  // Declared at function scope so that the directory lasts through the verification and the
  // report; it is removed when the function returns.
  std::optional<TemporaryDirectory> temporary;
  std::string state = options.get("state").value_or("");
  // Checked before anything touches the state. An explicitly empty --state is not absolute either,
  // so it is refused here instead of silently turning into a temporary directory.
  if (options.get("state") && !utf8_path(state).is_absolute()) {
    throw UsageError(option_label("state", utf8_path(state)) +
                     " is not an absolute path: a trust state lives in one absolute directory, "
                     "as the update helper keeps it; nothing was verified");
  }
  // After the check above, an empty text can only mean that --state was not given.
  if (state.empty()) {
    temporary.emplace();
    state = path_utf8(temporary->path());
  }
  // The state path goes in as bytes with an exact length, as the library's C interface takes it.
  // With a directory named by the caller, this call may update the trust state there.
  const trust::InterfaceOutcome outcome = trust::interface_verify(
      catalog.data(), catalog.size(), policy.data(), policy.size(),
      reinterpret_cast<const std::uint8_t*>(state.data()), state.size(), now);
  // The error's name is preferred because one code can cover several errors: 5, for example, is
  // identity_mismatch or invalid_artifact_url.
  const std::string result = "result: " + std::to_string(outcome.code) + " (" +
                             std::string(outcome.error ? trust::error_name(*outcome.error)
                                                       : reason_of_code(outcome.code)) +
                             ")\n";
  std::cout << "state directory " << state << (temporary ? " (temporary)" : "") << "\n"
            << "time            " << now << " (" << utc_date(now) << ")\n";
  // Printed for refused catalogs too, and on stdout, while the result line of a refusal goes to
  // stderr.
  std::cout << rollout_line(catalog, outcome, state, temporary.has_value());
  // Success takes both code 0 and an offer, since print_offer below dereferences the offer.
  if (outcome.code != 0 || !outcome.offer) {
    std::cerr << result;
    // The key explanation follows only a signature failure; for other errors the policy's keys are
    // not the cause.
    if (outcome.error == trust::Error::invalid_signature) {
      explain_signature(catalog, policy);
    }
    return kExitRefused;
  }
  std::cout << result;
  print_offer(*outcome.offer);
  return kExitOk;
}

}  // namespace orvo::catalog
