// orvo-catalog: what a studio's release pipeline runs to make keys, fill in artifact fields, sign
// catalogs, and check catalogs and trust states the way the update helper will.
#include <exception>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "arguments.h"
#include "commands.h"
#include "failure.h"

namespace {

// The project's version, as CMake's project() gives it.
constexpr const char* kToolVersion = ORVO_CATALOG_VERSION;

void print_usage(std::ostream& out) {
  out << "usage: orvo-catalog <command> [options]   (orvo-catalog <command> --help for details)\n"
         "       orvo-catalog --version   (or -V)\n"
         "\ncommands:\n";
  for (const orvo::catalog::Command& command : orvo::catalog::kCommands) {
    out << "  " << command.name << std::string(10 - command.name.size(), ' ') << command.summary
        << "\n";
  }
  out << "\nExit status: 0 done, 1 refused or failed (reason on stderr), 2 wrong command line.\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvo::catalog;
  std::string name;
  const Command* running = nullptr;
  // A refusal of a command that writes says that nothing was written: the one writer leaves
  // every target as it was whenever the command fails, before or while writing.
  // A one-line message ends with it, a message with a list below gets a line of its own.
  const auto written = [&running](std::string_view message) {
    if (running == nullptr || !running->writes) {
      return "";
    }
    return message.find('\n') == std::string_view::npos ? "; nothing was written"
                                                        : "\nnothing was written";
  };
  try {
    const std::vector<std::string> arguments = utf8_arguments(argc, argv);
    if (arguments.empty()) {
      print_usage(std::cerr);
      return kExitUsage;
    }
    name = arguments.front();
    if (name == "--help" || name == "-h" || name == "help") {
      print_usage(std::cout);
      return kExitOk;
    }
    if (name == "--version" || name == "-V") {
      std::cout << "orvo-catalog " << kToolVersion << "\n";
      return kExitOk;
    }
    for (const Command& command : kCommands) {
      if (command.name == name) {
        running = &command;
        return command.run(CommandArguments(arguments).subspan(1));
      }
    }
    std::cerr << "orvo-catalog: unknown command \"" << name << "\"\n";
    print_usage(std::cerr);
    return kExitUsage;
  } catch (const ToolError& error) {
    std::cerr << "orvo-catalog " << name << ": " << error.what() << written(error.what()) << "\n";
    if (error.exit_status() == kExitUsage) {
      std::cerr << "(orvo-catalog " << name << " --help shows the options)\n";
    }
    return error.exit_status();
  } catch (const std::exception& error) {
    std::cerr << "orvo-catalog " << name << ": failed: " << error.what() << written(error.what())
              << "\n";
    return kExitRefused;
  }
}
