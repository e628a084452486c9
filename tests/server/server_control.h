// Client of the HTTPS test server's control listener (tests/server/server.py), for Windows test
// programs under Wine. Every call throws std::runtime_error when the server cannot be reached or
// refuses the request, so a test never runs against a server in an unknown state.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvo::testing::server {

// Forgets all routes and the request log, selects the trusted certificate, opens the HTTPS port.
void reset();

// Requests for `path` now get `behaviour` with the parameters in `params` (a JSON object).
void route(std::string_view path, std::string_view behaviour,
           nlohmann::json params = nlohmann::json::object());

// "trusted" or "untrusted": the certificate the HTTPS port presents to new connections.
void certificate(std::string_view which);

// Closes (false) or reopens (true) the HTTPS port.
void listening(bool open);

// The HTTPS requests since the last reset: [{"method", "path", "headers": [[name, value]...]}].
nlohmann::json requests();

// The folder served under /artifacts/, as the Linux side sees it.
std::string artifactsDirectory();

// A second server of the same kind that a suite starts itself (its own ports, the same
// certificates), reached on its control port; the calls are those above.
class Server {
 public:
  explicit Server(std::uint16_t controlPort) noexcept : controlPort_(controlPort) {}
  void reset() const;
  void route(std::string_view path, std::string_view behaviour,
             nlohmann::json params = nlohmann::json::object()) const;
  void listening(bool open) const;
  nlohmann::json requests() const;

 private:
  std::uint16_t controlPort_;
};

}  // namespace orvo::testing::server
