# Deployment values: what a build bakes into the helper (and the parent) instead of reading any
# file, environment variable or registry value at run time. Each value is a cache variable,
# checked here at configure time (a malformed value stops the configure and names the variable),
# and all of them land in ONE generated header, <build>/generated/orvo_deployment.h, made from
# cmake/orvo_deployment.h.in and exposed through the INTERFACE target `orvo_deployment`.
#
# Adding a value: declare it with orvo_deployment_value() below, give it a check (a regular
# expression, plus any extra test after the call), and add its line to the template.

# orvo_deployment_value(<name> <default> <regex> <description>)
# Declares the cache variable <name> and stops the configure unless its whole value matches
# <regex>.
function(orvo_deployment_value name default regex description)
  set(${name} "${default}" CACHE STRING "${description}")
  if(NOT "${${name}}" MATCHES "^(${regex})$")
    message(FATAL_ERROR "${name}: malformed value '${${name}}' (${description})")
  endif()
endfunction()

# Catalog server. A host name of dot-separated labels (letters, digits, inner hyphens, at most 63
# characters each, 253 in all); the demo and test builds use "localhost".
orvo_deployment_value(ORVO_CATALOG_HOST "localhost"
  "[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*"
  "host name of the catalog server")
string(LENGTH "${ORVO_CATALOG_HOST}" orvo_host_length)
string(REPLACE "." ";" orvo_host_labels "${ORVO_CATALOG_HOST}")
foreach(orvo_label IN LISTS orvo_host_labels)
  string(LENGTH "${orvo_label}" orvo_label_length)
  if(orvo_label_length GREATER 63)
    set(orvo_host_length 254)
  endif()
endforeach()
if(orvo_host_length GREATER 253)
  message(FATAL_ERROR "ORVO_CATALOG_HOST: malformed value '${ORVO_CATALOG_HOST}' "
    "(labels of at most 63 characters, at most 253 in all)")
endif()

# Catalog port: a decimal number from 1 to 65535 without sign or leading zero. Production uses 443;
# test builds set a high port their own HTTPS test server can listen on.
orvo_deployment_value(ORVO_CATALOG_PORT "443" "[1-9][0-9]*"
  "TCP port of the catalog server (1-65535)")
if(ORVO_CATALOG_PORT GREATER 65535)
  message(FATAL_ERROR "ORVO_CATALOG_PORT: malformed value '${ORVO_CATALOG_PORT}' (1-65535)")
endif()

set(ORVO_DEPLOYMENT_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/orvo_deployment.h.in"
  "${ORVO_DEPLOYMENT_DIR}/orvo_deployment.h" @ONLY)

add_library(orvo_deployment INTERFACE)
target_include_directories(orvo_deployment INTERFACE "${ORVO_DEPLOYMENT_DIR}")
