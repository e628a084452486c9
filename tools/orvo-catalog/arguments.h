// The command line as UTF-8 texts, the form every argument has inside the tool.
#pragma once

#include <string>
#include <vector>

namespace orvo::catalog {

// The arguments after the program name. On Windows they are taken from the UTF-16 command line,
// so that any file name survives; on POSIX they are the bytes as given.
std::vector<std::string> utf8_arguments(int argc, char** argv);

}  // namespace orvo::catalog
