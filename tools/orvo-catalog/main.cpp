// orvo-catalog: what a studio's release pipeline runs to make keys, fill in artifact fields, sign
// catalogs, and check catalogs and trust states the way the update helper will.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "failure.h"

namespace {

void print_usage(std::ostream& out) {
  out << "usage: orvo-catalog <command> [options]   (orvo-catalog <command> --help for details)\n"
         "\ncommands:\n";
  for (const orvo::catalog::Command& command : orvo::catalog::kCommands) {
    // Pads names to a column of 10, so keygen gets 4 spaces. A command name must not be longer
    // than 10 characters, or the unsigned subtraction wraps.
    out << "  " << command.name << std::string(10 - command.name.size(), ' ') << command.summary
        << "\n";
  }
  out << "\nExit status: 0 done, 1 refused or failed (reason on stderr), 2 wrong command line.\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvo::catalog;
  // Declared outside the try block so that the handlers can name the command; it is still empty if
  // reading the arguments throws.
  std::string name;
  try {
    const std::vector<std::string> arguments = utf8_arguments(argc, argv);
    if (arguments.empty()) {
      print_usage(std::cerr);
      return kExitUsage;
    }
    name = arguments.front();
    // Help that was asked for goes to stdout with status 0; the same text after a mistake goes to
    // stderr with status 2.
    if (name == "--help" || name == "-h" || name == "help") {
      print_usage(std::cout);
      return kExitOk;
    }
    for (const Command& command : kCommands) {
      if (command.name == name) {
        // The command sees only what follows its name. The span points into arguments, which
        // outlives the call.
        return command.run(CommandArguments(arguments).subspan(1));
      }
    }
    std::cerr << "orvo-catalog: unknown command \"" << name << "\"\n";
    print_usage(std::cerr);
    return kExitUsage;
  } catch (const ToolError& error) {
    // ToolError must be caught before std::exception, its base, or its own exit status would be
    // lost.
    std::cerr << "orvo-catalog " << name << ": " << error.what() << "\n";
    if (error.exit_status() == kExitUsage) {
      std::cerr << "(orvo-catalog " << name << " --help shows the options)\n";
    }
    return error.exit_status();
  } catch (const std::exception& error) {
    std::cerr << "orvo-catalog " << name << ": failed: " << error.what() << "\n";
    return kExitRefused;
  }
}
