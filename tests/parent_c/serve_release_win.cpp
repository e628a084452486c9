// Prepares one run of the C client: clears the helper's trust state and has the HTTPS test server
// serve a catalog signed with this build's key. The C program itself stays C; this step is C++
// because the catalog tools are.
//
//   orvo_parent_c_serve newer <version> <build>   a release above the running one
//   orvo_parent_c_serve current                    the running release itself
//
// Exit code 0 once the catalog is served; 1, with the reason on stderr, otherwise.
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>

#include "build_catalogs.h"
#include "catalog_route_win.h"
#include "server_control.h"
#include "state_directory_win.h"

int main(int argc, char** argv) {
  const std::string what = argc >= 2 ? argv[1] : "";
  if (!((what == "newer" && argc == 4) || (what == "current" && argc == 2))) {
    std::fprintf(stderr, "usage: %s newer <version> <build> | current\n", argv[0]);
    return 1;
  }
  try {
    orvo::testing::server::reset();
    orvo::testing::resetHelperStateDirectory();
    orvo::testing::CatalogFixture fixture =
        orvo::testing::buildCatalogFixture(static_cast<std::uint64_t>(_time64(nullptr)));
    if (what == "newer") {
      fixture.payload.version = argv[2];
      fixture.payload.build = argv[3];
    } else {
      fixture.payload.version = fixture.policy.current_version;
      fixture.payload.build = fixture.policy.current_build;
    }
    fixture.payload.release_id = "r-" + fixture.payload.version;
    orvo::testing::serveCatalog(orvo::testing::text(fixture.catalog()));
    std::printf("serving release %s build %s\n", fixture.payload.version.c_str(),
                fixture.payload.build.c_str());
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "cannot serve the catalog: %s\n", failure.what());
    return 1;
  }
}
