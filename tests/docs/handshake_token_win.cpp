// What a game's own build provides to the guides' examples: its handshake token, which must be
// the one its helper was built with. Here it is this build's deployment value.
#include <string_view>

#include "orvo_deployment.h"

std::string_view handshakeToken() {
  return orvo::deployment::kHandshakeToken;
}

extern "C" const char* game_handshake_token(void) {
  return orvo::deployment::kHandshakeToken;
}
