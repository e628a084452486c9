// Serving catalogs to the helper from the HTTPS test server: the route of the catalog path the
// helper requests, and what the server saw of those requests and of others.
#pragma once

#include <cstddef>
#include <string>

namespace orvo::testing {

// The path of the helper's catalog request.
const std::string& catalogPath();

// From now on the server answers the catalog path with status 200 and exactly `body`.
void serveCatalog(const std::string& body);

// The same at `path` (a helper built with another catalog path requests that one).
void serveCatalogAt(const std::string& path, const std::string& body);

// The number of requests for the catalog path since the server's last reset, each checked to be a
// GET (std::runtime_error otherwise).
std::size_t catalogRequests();

// The number of requests for `path` (any method) since the server's last reset.
std::size_t requestsFor(const std::string& path);

}  // namespace orvo::testing
