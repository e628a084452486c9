# The product's identity: the one place its names and words are set. Unlike the deployment values
# (cmake/Deployment.cmake), these are not build settings: every build of this tree, a studio's
# release too, carries them byte for byte, because installed helpers and published catalogs
# depend on them:
#   ORVO_PRODUCT_APPLICATION_NAME  the state directory's folder (%LOCALAPPDATA%\<name>\Updater),
#                                  the update framework's application name, the catalog download's
#                                  user agent "<name>Updater/1"; a change moves every
#                                  installation's trust state
#   ORVO_PRODUCT_COMPANY_NAME      the update framework's company name
#   ORVO_PRODUCT_WORD              the catalog payload's `product`
#   ORVO_PRODUCT_CONTEXT_LINE      the line every catalog signature covers before the payload
#                                  (a line feed follows it); a change invalidates every signed
#                                  catalog. The trust library's public header publishes it as
#                                  ORVO_UPDATE_TRUST_CONTEXT: the configure step stops when the two
#                                  differ
#   ORVO_PRODUCT_ENVIRONMENT, ORVO_PRODUCT_CHANNEL, ORVO_PRODUCT_PLATFORM,
#   ORVO_PRODUCT_ARCHITECTURE      the lane words: the helper's policy (ORVO_POLICY_* of the
#                                  deployment), the default catalog path, the appcast's platform
#   ORVO_PRODUCT_REGISTRY_PATH     the update framework's registry path, made from the above
#
# Generated from them: <build>/generated/product/orvo_product.h (cmake/orvo_product.h.in), the
# INTERFACE target `orvo_product`, compiled into the trust library, the helper and the parent's
# file services. tests/product compares each generated value with a golden copy.
set(ORVO_PRODUCT_APPLICATION_NAME "VarnokiOrvo")
set(ORVO_PRODUCT_COMPANY_NAME "Varnoki Trellume")
set(ORVO_PRODUCT_WORD "varnoki-orvo")
set(ORVO_PRODUCT_CONTEXT_LINE "varnoki-orvo desktop update catalog/1")
set(ORVO_PRODUCT_ENVIRONMENT "production")
set(ORVO_PRODUCT_CHANNEL "stable")
set(ORVO_PRODUCT_PLATFORM "windows")
set(ORVO_PRODUCT_ARCHITECTURE "x86_64")
set(ORVO_PRODUCT_REGISTRY_PATH
  "Software\\${ORVO_PRODUCT_APPLICATION_NAME}\\Updater\\${ORVO_PRODUCT_ENVIRONMENT}")

# The public header's copy of the context line must be this one (with its line feed).
file(STRINGS "${PROJECT_SOURCE_DIR}/trust/include/orvo_update_trust.h" orvo_context_define
  REGEX "^#define ORVO_UPDATE_TRUST_CONTEXT ")
if(NOT orvo_context_define STREQUAL
    "#define ORVO_UPDATE_TRUST_CONTEXT \"${ORVO_PRODUCT_CONTEXT_LINE}\\n\"")
  message(FATAL_ERROR "ORVO_UPDATE_TRUST_CONTEXT in trust/include/orvo_update_trust.h is not "
    "ORVO_PRODUCT_CONTEXT_LINE of cmake/Product.cmake followed by a line feed: "
    "'${orvo_context_define}'")
endif()

# C string literal bodies: backslashes doubled (the registry path); every other value is printable
# ASCII without quotes or backslashes.
foreach(orvo_name APPLICATION_NAME COMPANY_NAME WORD CONTEXT_LINE ENVIRONMENT CHANNEL PLATFORM
    ARCHITECTURE REGISTRY_PATH)
  if(NOT ORVO_PRODUCT_${orvo_name} MATCHES "^[ -~]+$" OR ORVO_PRODUCT_${orvo_name} MATCHES "\"")
    message(FATAL_ERROR "ORVO_PRODUCT_${orvo_name} must be printable ASCII without quotes")
  endif()
  string(REPLACE "\\" "\\\\" ORVO_PRODUCT_C_${orvo_name} "${ORVO_PRODUCT_${orvo_name}}")
endforeach()

set(ORVO_PRODUCT_DIR "${PROJECT_BINARY_DIR}/generated/product")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvo_product.h.in" "${ORVO_PRODUCT_DIR}/orvo_product.h"
  @ONLY)
add_library(orvo_product INTERFACE)
target_include_directories(orvo_product INTERFACE "$<BUILD_INTERFACE:${ORVO_PRODUCT_DIR}>")
