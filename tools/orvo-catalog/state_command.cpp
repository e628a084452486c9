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
#include "rules.h"
#include "trust_limits.h"
#include "utc_time.h"

namespace orvo::catalog {

namespace {

constexpr OptionSpec kOptions[] = {{"dir", true}};

constexpr const char* kHelp =
    "usage: orvo-catalog state --dir <dir>\n"
    "\n"
    "Shows the trust state stored in a state directory: the marker file \"initialized\", then\n"
    "from \"state.json\" the lane, key id, last accepted sequence and payload digest, the last\n"
    "check time as a UTC date, and the remembered releases. Changes nothing, takes no lock.\n";

// What "initialized" says, in words.
std::string marker_status(const std::string& directory) {
  const std::string path = trust::fs::join(directory, trust::kInitializedFile);
  if (!trust::fs::own_attributes(path)) {
    return "absent";
  }
  // A marker of the wrong kind is described in the returned text and not thrown, so run_state can
  // still go on to state.json.
  if (const trust::Status kind = trust::regular(path); !kind) {
    return std::string("present but unusable (") + std::string(trust::error_name(kind.error())) +
           ")";
  }
  // Asks for one byte more than the right content has, so that a marker with extra bytes at its
  // end compares unequal instead of matching on its beginning.
  const Bytes content =
      read_file_head(utf8_path(path), trust::kInitializedContent.size() + 1, "marker file");
  const bool valid = std::string(content.begin(), content.end()) == trust::kInitializedContent;
  return valid ? "present" : "present but damaged (every verification fails with invalid_state)";
}

}  // namespace

// Prints as it goes: the directory and marker lines come out before state.json is examined, so
// they are still shown when the state turns out to be unreadable.
int run_state(CommandArguments arguments) {
  const Options options = Options::parse(arguments, kOptions);
  if (options.help()) {
    std::cout << kHelp;
    return kExitOk;
  }
  const std::string& directory = options.value("dir");
  const std::optional<trust::fs::Attributes> attributes = trust::fs::followed_attributes(directory);
  // A missing path and a path that is not a directory get the same refusal.
  if (!attributes || !attributes->directory) {
    throw ToolError("\"" + directory + "\" is not a directory");
  }
  std::cout << "state directory  " << directory << "\n"
            << "initialized      " << marker_status(directory) << "\n";
  const std::string state_path = trust::fs::join(directory, trust::kStateFile);
  // A missing state file is a normal result with a success code, since a directory has none before
  // the first acceptance. A file that exists but cannot be used is an error instead.
  if (!trust::fs::own_attributes(state_path)) {
    std::cout << "state.json       absent: nothing accepted yet\n";
    return kExitOk;
  }
  // Checked before reading, so the content of something other than a regular file is not loaded.
  if (const trust::Status kind = trust::regular(state_path); !kind) {
    throw ToolError("\"" + state_path + "\" is not a regular file (" +
                    std::string(trust::error_name(kind.error())) + ")");
  }
  const Bytes bytes = read_whole_file(utf8_path(state_path), trust::kMaxStateBytes, "state file");
  // Nothing from the file is printed until the whole document has parsed; a damaged state gives an
  // error and no partial table.
  const std::optional<trust::State> state = trust::read_state(bytes);
  if (!state) {
    throw ToolError("\"" + state_path +
                    "\" is not a readable trust state (verification fails with invalid_state)");
  }
  // Two stored values mean "none yet" and are shown as words: an empty digest becomes "-", and a
  // last check of 0 becomes "never" instead of a date in 1970.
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
  // Raised before it is printed, so the numbering starts at 1 and the last number equals the count
  // in the "releases" line. With no identities that line shows 0 and nothing follows.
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
