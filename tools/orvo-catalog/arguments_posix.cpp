/*
 * Copies the arguments after the program name byte for byte, checking no encoding.
 */
#include "arguments.h"

namespace orvo::catalog {

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    arguments.emplace_back(argv[i]);
  }
  return arguments;
}

}  // namespace orvo::catalog
