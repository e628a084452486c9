// The tool's commands. Each takes the arguments after its command word, prints its own help for
// "--help", writes results to stdout, and throws ToolError (message to stderr, non-zero exit)
// when it refuses or fails. Each returns the process exit status.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace orvo::catalog {

using CommandArguments = std::span<const std::string>;

int run_keygen(CommandArguments arguments);
int run_sign(CommandArguments arguments);
int run_artifact(CommandArguments arguments);
int run_verify(CommandArguments arguments);
int run_state(CommandArguments arguments);
int run_release(CommandArguments arguments);

struct Command {
  std::string_view name;
  std::string_view summary;
  int (*run)(CommandArguments arguments);
  // Whether the command writes a file (keygen, artifact, sign, release): its refusals then say
  // that nothing was written, which the tool's one writer (output_file.h) guarantees.
  bool writes = false;
};

inline constexpr Command kCommands[] = {
    {"keygen", "make a catalog-signing key pair; write the secret key to a new owner-only file",
     run_keygen, true},
    {"artifact", "fill a payload's url, size, sha256 and ed_signature from the installer file",
     run_artifact, true},
    {"sign", "check a payload with the trust library's own rules and write the signed catalog",
     run_sign, true},
    {"release",
     "write a release's payload from the installer and the policy, and its signed catalog",
     run_release, true},
    {"verify", "verify a catalog as the update helper does and show the result and the offer",
     run_verify},
    {"state", "show the trust state stored in a state directory", run_state},
};

}  // namespace orvo::catalog
