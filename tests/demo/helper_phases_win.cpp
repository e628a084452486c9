// Start-up measurement (not a test): what the helper's work after the download costs inside one
// process, step by step, with the helper's own code: the known-folder functions (Shell32 and
// OLE32 loaded from the system folder on first use), the state directory (the folder's lookup,
// the directories and their access list), the trust library's
// verification of the catalog the helper received (a first call, which also starts the crypto
// library, and a second one), and the revalidation of the offer that precedes every "available"
// (first and second). The first calls are what a helper run pays; the second ones show how much
// of that is a first-use cost. Run once per process, so that every first call is a real one:
//   orvo_helper_phases <catalog file>     (a Linux or Windows path)
// Prints one line, each figure in milliseconds:
//   known folders <ms>  state directory <ms>  verify <ms>  revalidate <ms>  verify again <ms>
//   revalidate again <ms>
// and ends with exit code 0 only when both verifications gave an offer and both revalidations
// accepted it (the catalog must be news to the state directory's installation: the demo's
// "newer" catalog is), 1 otherwise.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "case_folder_win.h"
#include "helper/orvo_files.h"
#include "helper/seams.h"
#include "helper/system_library_win.h"
#include "orvo_update_trust.h"
#include "wine_path.h"

#include <windows.h>

namespace {

double nowMs() {
  LARGE_INTEGER frequency{};
  LARGE_INTEGER counter{};
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

const std::uint8_t* bytesOf(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

// One verification as the helper makes it; the offer is kept in `offer`.
void verify(const std::string& catalog, const std::string& directory, OrvoVerifiedOffer** offer) {
  const std::string_view policy = orvo::helper::seams::policyDocument();
  const std::int32_t result = orvo_update_trust_verify(
      bytesOf(catalog), catalog.size(), bytesOf(policy), policy.size(), bytesOf(directory),
      directory.size(), orvo::helper::seams::now(), offer);
  if (result != ORVO_UPDATE_TRUST_OK) {
    throw std::runtime_error("the catalog was not accepted (result " + std::to_string(result) +
                             ")");
  }
}

void revalidate(const OrvoVerifiedOffer* offer) {
  if (orvo_update_trust_offer_revalidate(offer, orvo::helper::seams::now()) !=
      ORVO_UPDATE_TRUST_OK) {
    throw std::runtime_error("the offer did not revalidate");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvo_helper_phases <catalog file>\n");
    return 64;
  }
  OrvoVerifiedOffer* first = nullptr;
  OrvoVerifiedOffer* second = nullptr;
  try {
    const std::string catalog = orvo::testing::readFileBytes(orvo::testing::givenPath(argv[1]));
    const double start = nowMs();
    static_cast<void>(orvo::system_library::knownFolders());
    const double foldersDone = nowMs();
    const std::string directory = orvo::toUtf8(orvo::stateDirectory(orvo::kApplicationName));
    const double directoryDone = nowMs();
    verify(catalog, directory, &first);
    const double verifyDone = nowMs();
    revalidate(first);
    const double revalidateDone = nowMs();
    verify(catalog, directory, &second);
    const double verifyAgainDone = nowMs();
    revalidate(second);
    const double revalidateAgainDone = nowMs();
    std::printf(
        "known folders %.2f  state directory %.2f  verify %.2f  revalidate %.2f  verify again "
        "%.2f  revalidate again %.2f\n",
        foldersDone - start, directoryDone - foldersDone, verifyDone - directoryDone,
        revalidateDone - verifyDone, verifyAgainDone - revalidateDone,
        revalidateAgainDone - verifyAgainDone);
    orvo_update_trust_offer_free(first);
    orvo_update_trust_offer_free(second);
    return 0;
  } catch (const std::exception& error) {
    orvo_update_trust_offer_free(first);
    orvo_update_trust_offer_free(second);
    std::fprintf(stderr, "orvo_helper_phases: %s\n", error.what());
    return 1;
  }
}
