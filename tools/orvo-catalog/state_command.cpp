// state: the trust state of a state directory as a readable table. Read-only: it takes no lock
// (so it never makes the update helper's own verification fail as busy) and changes nothing;
// "state.json" is always replaced whole, so it is read either before or after a change.
#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "documents.h"
#include "failure.h"
#include "files.h"
#include "fs.h"
#include "options.h"
#include "rollout.h"
#include "rules.h"
#include "trust_limits.h"
#include "utc_time.h"

namespace orvo::catalog {

namespace {

// The flag marks a required option, as in the usage text: run_state reads "dir" unconditionally
// and passes "release-id" on as an optional.
constexpr OptionSpec kOptions[] = {{"dir", true}, {"release-id", false}};

constexpr const char* kHelp =
    "usage: orvo-catalog state --dir <dir> [--release-id <id>]\n"
    "\n"
    "Shows the trust state stored in a state directory: the marker file \"initialized\", then\n"
    "from \"state.json\" the lane, key id, last accepted sequence and payload digest, the last\n"
    "check time as a UTC date, and the remembered releases; and the installation's roll-out\n"
    "seed \"rollout_seed\" (made by the first catalog with a partial roll-out) with, for\n"
    "--release-id, the installation's bucket: it is in that release's roll-out when the bucket\n"
    "is below the catalog's rollout_permille. Changes nothing, takes no lock.\n";

// What "initialized" says, in words.
std::string marker_status(const std::string& directory) {
  const std::string path = trust::fs::join(directory, trust::kInitializedFile);
  // Absence is tested first, so that a directory without a marker reads as "absent" and not as an
  // unusable file.
  if (!trust::fs::own_attributes(path)) {
    return "absent";
  }
  // An unusable marker becomes text in the table instead of an exception, so the rows after it are
  // still printed.
  if (const trust::Status kind = trust::regular(path); !kind) {
    return std::string("present but unusable (") + std::string(trust::error_name(kind.error())) +
           ")";
  }
  // One byte more than the expected content is read: a longer file that merely begins with the
  // right text then compares unequal, and a huge one is not read whole.
  const Bytes content =
      read_file_head(utf8_path(path), trust::kInitializedContent.size() + 1, "marker file");
  const bool valid = std::string(content.begin(), content.end()) == trust::kInitializedContent;
  return valid ? "present" : "present but damaged (every verification fails with invalid_state)";
}

// The seed's line, and the bucket line for `release_id` when one is asked for and a seed exists.
void print_rollout(const std::string& directory, const std::optional<std::string>& release_id) {
  // A failed reading and the three kinds of presence are different things: a failure ends here,
  // without a bucket line even when a release id was given.
  const trust::Result<trust::SeedReading> reading = trust::read_rollout_seed(directory);
  if (!reading) {
    std::cout << "rollout seed     present but unusable (" << trust::error_name(reading.error())
              << "; a partial roll-out fails with result 9 until it is removed)\n";
    return;
  }
  // Only the usable case shows the seed's bytes; the other two say what the next partial roll-out
  // will do about the seed.
  switch (reading.value().presence) {
    case trust::SeedPresence::absent:
      std::cout << "rollout seed     absent: made by the first catalog with a partial roll-out\n";
      break;
    case trust::SeedPresence::unusable_content:
      std::cout << "rollout seed     not a seed: replaced by the next partial roll-out\n";
      break;
    case trust::SeedPresence::usable:
      std::cout << "rollout seed     " << trust::hex(reading.value().seed) << "\n";
      break;
  }
  // The bucket is computed from the seed together with the release id, so without a usable seed
  // there is none to show. Absent and unusable content both take this first branch.
  if (release_id) {
    if (reading.value().presence != trust::SeedPresence::usable) {
      std::cout << "rollout bucket   none for " << *release_id << " (no seed yet)\n";
    } else {
      // The comparison is strict: bucket 250 is in at a rollout_permille of 251 and out at 250.
      // The permille itself is in the catalog, which this command does not read.
      std::cout << "rollout bucket   " << trust::rollout_bucket(reading.value().seed, *release_id)
                << " for " << *release_id << " (in when below the catalog's rollout_permille)\n";
    }
  }
}

}  // namespace

// Rows are printed as they are gathered, so a ToolError about "state.json" comes after the
// directory, marker and roll-out rows are already on stdout.
int run_state(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  const std::string& directory = options.value("dir");
  // A path without attributes and a path to something other than a directory end in the same
  // error, before any row is printed.
  const std::optional<trust::fs::Attributes> attributes = trust::fs::followed_attributes(directory);
  if (!attributes || !attributes->directory) {
    throw ToolError(option_label("dir", utf8_path(directory)) + " is not a directory");
  }
  std::cout << "state directory  " << directory << "\n"
            << "initialized      " << marker_status(directory) << "\n";
  // Printed before "state.json" is looked at, because the seed is a file of its own and is shown
  // even when no state exists.
  print_rollout(directory, options.get("release-id"));
  const std::string state_path = trust::fs::join(directory, trust::kStateFile);
  // A missing state is a normal answer with exit status 0, unlike an unreadable one, which throws
  // below.
  if (!trust::fs::own_attributes(state_path)) {
    std::cout << "state.json       absent: nothing accepted yet\n";
    return kExitOk;
  }
  // Unlike the marker, an unusable state file ends the command: every remaining row comes from it.
  if (const trust::Status kind = trust::regular(state_path); !kind) {
    throw ToolError("\"" + state_path + "\" is not a regular file (" +
                    std::string(trust::error_name(kind.error())) + ")");
  }
  // The file is read once and all rows below come from this copy, so they agree with each other
  // even if the file is replaced meanwhile.
  const Bytes bytes = read_whole_file(utf8_path(state_path), trust::kMaxStateBytes, "state file");
  const std::optional<trust::State> state = trust::read_state(bytes);
  if (!state) {
    throw ToolError("\"" + state_path +
                    "\" is not a readable trust state (verification fails with invalid_state)");
  }
  // Two values stand for "nothing yet": an empty digest prints as "-", and a last check of 0
  // prints as "never" instead of a 1970 date. A last check of 86400 prints as "1970-01-02 00:00:00
  // UTC (86400)".
  std::cout << "schema           " << state->schema << "\n"
            << "lane             " << state->lane << "\n"
            << "key id           " << state->key_id << "\n"
            << "sequence         " << state->sequence << "\n"
            << "payload sha256   " << (state->payload_sha256.empty() ? "-" : state->payload_sha256)
            << "\n"
            << "last check       "
            << (state->last_checked_at == 0 ? std::string("never")
                                            : utc_date(state->last_checked_at) + " (" +
                                                  std::to_string(state->last_checked_at) + ")")
            << "\n"
            << "releases         " << state->identities.size() << "\n";
  // Counts from 1 for display, in the order in which the state holds the releases; an empty list
  // leaves just the "releases 0" row.
  std::size_t index = 0;
  for (const trust::Identity& identity : state->identities) {
    ++index;
    std::cout << "  " << index << ". release_id " << identity.release_id << "  version "
              << identity.version << "  build " << identity.build << "\n"
              << "     artifact_sha256   " << identity.artifact_sha256 << "\n"
              << "     artifact_identity " << identity.artifact_identity << "\n";
  }
  return kExitOk;
}

}  // namespace orvo::catalog
