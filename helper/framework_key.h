// The catalog-signing public key in the form the update framework takes. The build gives the key
// once, as 64 lower-case hexadecimal characters (orvo::deployment::kPublicKeyHex); the framework
// wants the same 32 bytes in standard Base64 with "=" padding (44 characters), encoded here by the
// trust library's own Base64 so that the tree has one encoder.
//
// `frameworkPublicKey(hex)` returns the Base64 of the bytes `hex` spells (two lower-case hex digits
// per byte, high nibble first; empty gives empty) or throws std::runtime_error("key") when `hex`
// has an odd length or any other character. Portable; no state.
#pragma once

#include <string>
#include <string_view>

namespace orvo::helper {

std::string frameworkPublicKey(std::string_view hex);

}  // namespace orvo::helper
