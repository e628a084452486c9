#include "scene_win.h"

#include <ctime>

#include "base64.h"
#include "catalog_route_win.h"
#include "crypto.h"
#include "rules.h"
#include "server_control.h"
#include "state_directory_win.h"

namespace orvo::testing {

std::uint64_t wallClock() {
  return static_cast<std::uint64_t>(_time64(nullptr));
}

Scene::Scene(std::uint64_t now) : fixture(buildCatalogFixture(now)) {
  server::reset();
  resetHelperStateDirectory();
}

void Scene::serve() {
  serveCatalog(text(fixture.catalog()));
  offered = fixture.payload;
}

void Scene::describeArtifact(const Bytes& artifact) {
  fixture.payload.size = artifact.size();
  fixture.payload.sha256 = trust::digest(artifact);
  fixture.payload.ed_signature = fixture.sign_base64(artifact);
  fixture.set_url();
}

void Scene::serveArtifact(const Bytes& artifact) const {
  server::route(artifactPath(fixture.payload.url), "body",
                {{"base64", trust::base64_encode(artifact)}, {"type", "application/octet-stream"}});
}

void Scene::offer(const Bytes& artifact) {
  describeArtifact(artifact);
  serve();
  serveArtifact(artifact);
}

std::string Scene::artifactPath(const std::string& url) const {
  return url.substr(fixture.policy.artifact_prefix.size() - 1);
}

std::size_t Scene::artifactRequests() const {
  return requestsFor(artifactPath(offered.url));
}

}  // namespace orvo::testing
