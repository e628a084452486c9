// One harmless WinINet call for the framework stand-in, in its own translation unit because
// <wininet.h> and <winhttp.h> cannot be included together. The call gives the stand-in a real
// import of a system library that is not a known DLL, as the framework has, so that tests can see
// where the loader looks for the imports of a pinned library.
#pragma once

namespace orvo::standins {

// Canonicalizes a fixed URL through WinINet; true when WinINet answered with the expected text.
bool wininetAnswers();

}  // namespace orvo::standins
