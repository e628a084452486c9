// Pins seam of the shipped helper: the build's deployment values.
#include "helper/seams.h"
#include "orvo_deployment.h"

namespace orvo::helper::seams {

std::string_view webViewPin() noexcept {
  return orvo::deployment::kWebView2LoaderSha256;
}

std::string_view frameworkPin() noexcept {
  return orvo::deployment::kWinSparkleSha256;
}

}  // namespace orvo::helper::seams
