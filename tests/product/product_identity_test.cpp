// The product's identity as every target compiles it, against golden copies written out here
// byte for byte: a changed context line invalidates every catalog already signed, a changed
// application name moves every installation's trust state, a changed registry path or company
// name loses the update framework's settings, a changed product or lane word refuses every
// published catalog. Each row is one generated value beside its golden copy.
#include <string_view>

#include <gtest/gtest.h>

#include "orvo_deployment.h"
#include "orvo_product.h"
#include "orvo_update_trust.h"
#include "trust_limits.h"

namespace {

struct GoldenRow {
  const char* name;
  std::string_view generated;
  std::string_view golden;
};

const GoldenRow kGoldenRows[] = {
    {"application name", ORVO_PRODUCT_APPLICATION_NAME, "VarnokiOrvo"},
    {"company name", ORVO_PRODUCT_COMPANY_NAME, "Varnoki Trellume"},
    {"registry path", ORVO_PRODUCT_REGISTRY_PATH, "Software\\VarnokiOrvo\\Updater\\production"},
    {"product word", ORVO_PRODUCT_WORD, "varnoki-orvo"},
    {"context line", ORVO_PRODUCT_CONTEXT_LINE, "varnoki-orvo desktop update catalog/1\n"},
    {"environment word", ORVO_PRODUCT_ENVIRONMENT, "production"},
    {"channel word", ORVO_PRODUCT_CHANNEL, "stable"},
    {"platform word", ORVO_PRODUCT_PLATFORM, "windows"},
    {"architecture word", ORVO_PRODUCT_ARCHITECTURE, "x86_64"},
    // What the trust library and its public header make of them.
    {"public header's context line", ORVO_UPDATE_TRUST_CONTEXT,
     "varnoki-orvo desktop update catalog/1\n"},
    {"trust library's context line", orvo::trust::kSignatureContext,
     "varnoki-orvo desktop update catalog/1\n"},
    {"trust library's product word", orvo::trust::kProduct, "varnoki-orvo"},
};

TEST(ProductIdentity, EveryGeneratedValueIsTheGoldenCopy) {
  for (const GoldenRow& row : kGoldenRows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.generated, row.golden);
    EXPECT_EQ(row.generated.size(), row.golden.size());
  }
}

// The built-in policy names the product's lane first, in this order, whatever the deployment
// values are.
TEST(ProductIdentity, BuiltInPolicyCarriesTheLaneWords) {
  const std::string_view policy = orvo::deployment::kPolicyDocument;
  EXPECT_TRUE(
      policy.starts_with(R"({"environment":"production","channel":"stable","platform":"windows",)"
                         R"("architecture":"x86_64",)"))
      << policy;
}

}  // namespace
