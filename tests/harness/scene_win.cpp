/*
 * Prepares the server side of a case. Construction clears what earlier cases left, the case then
 * edits the fixture, and serving publishes it. Later fixture edits reach the server only when it
 * is served again, while offered keeps the payload last served.
 */
#include "scene_win.h"

#include <ctime>
#include <utility>

#include "base64.h"
#include "case_folder_win.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "rules.h"
#include "server_control.h"
#include "state_directory_win.h"
#include "wine_path.h"

namespace orvo::testing {

std::uint64_t wallClock() {
  return static_cast<std::uint64_t>(_time64(nullptr));
}

Bytes buildOutputBytes(const char* linuxPath) {
  return to_bytes(readFileBytes(windowsPath(linuxPath)));
}

ServerScene::ServerScene(std::uint64_t now) : ServerScene(buildCatalogFixture(now)) {}

ServerScene::ServerScene(CatalogFixture release) : fixture(std::move(release)) {
  server::reset();
  resetHelperStateDirectory();
}

void ServerScene::serve() {
  serve(catalogPath());
}

void ServerScene::serve(const std::string& path) {
  serveCatalogAt(path, text(fixture.catalog()));
  offered = fixture.payload;
}

void ServerScene::describeArtifact(const Bytes& artifact) {
  fixture.payload.size = artifact.size();
  fixture.payload.sha256 = trust::digest(artifact);
  fixture.payload.ed_signature = fixture.sign_base64(artifact);
  fixture.set_url();
}

void ServerScene::serveArtifact(const Bytes& artifact) const {
  server::route(artifactPath(fixture.payload.url), "body",
                {{"base64", trust::base64_encode(artifact)}, {"type", "application/octet-stream"}});
}

void ServerScene::offer(const Bytes& artifact) {
  // Describing comes first: the catalog carries the artifact's size, digest and signature, and
  // serveArtifact takes its route from the payload's URL.
  describeArtifact(artifact);
  serve();
  serveArtifact(artifact);
}

std::string ServerScene::artifactPath(const std::string& url) const {
  // Keeps the prefix's last character, its slash: a 20-character prefix cuts at index 19, leaving
  // "/setup.exe". A URL shorter than that index makes substr throw std::out_of_range.
  return url.substr(fixture.policy.artifact_prefix.size() - 1);
}

std::size_t ServerScene::artifactRequests() const {
  return requestsFor(artifactPath(offered.url));
}

}  // namespace orvo::testing
