// The scene of one end-to-end case: the HTTPS test server reset, the helper's state directory
// removed, and a release to offer (a catalog fixture signed with the build's key for a release
// one patch step above the running one), which the case changes before it serves it. Every
// function throws std::runtime_error when the server or the file system refuses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "build_catalogs.h"
#include "catalog_fixture.h"
#include "documents.h"

namespace orvo::testing {

// Seconds since 1970-01-01 UTC by this machine's clock, the one the helper reads.
std::uint64_t wallClock();

// A clock-step test build of the helper reads its clock k steps of `step` seconds after the real
// time at its k-th reading. An offer expiring half a step after reading k is valid there and
// expired at reading k + 1: the expiry, in seconds after the real time, for that.
constexpr std::uint64_t expiringAfterReading(std::uint64_t k, std::uint64_t step) {
  return k * step + step / 2;
}

// The bytes of a build output given by its Linux path (the installer stand-in a case offers);
// throws std::runtime_error when it cannot be read.
Bytes buildOutputBytes(const char* linuxPath);

class ServerScene {
 public:
  // Resets the server and the helper's state directory; the fixture is built for `now`.
  explicit ServerScene(std::uint64_t now = wallClock());
  // The same with a fixture the case built (another key or policy, see catalogFixture).
  explicit ServerScene(CatalogFixture release);

  // Serves the fixture's catalog at the build's catalog path, or at `path`, and remembers its
  // payload as the offer the events must carry.
  void serve();
  void serve(const std::string& path);

  // Points the payload at `artifact`: size, SHA-256, its EdDSA signature and the URL.
  void describeArtifact(const Bytes& artifact);

  // Serves `artifact` at the URL of the fixture's payload.
  void serveArtifact(const Bytes& artifact) const;

  // Offers `artifact`: describes it, serves the catalog and serves the artifact.
  void offer(const Bytes& artifact);

  // The path part of an artifact URL on the test server.
  std::string artifactPath(const std::string& url) const;

  // The requests for the served offer's artifact since the server's last reset.
  std::size_t artifactRequests() const;

  CatalogFixture fixture;
  trust::Payload offered;  // the payload of the catalog serve() served last
};

}  // namespace orvo::testing
