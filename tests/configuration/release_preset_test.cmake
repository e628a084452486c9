# The release preset takes no deployment value from anywhere but the studio: each row configures
# it in a fresh folder with every value given except one, which the configure must refuse, naming
# that value. The "every" row gives none: one refusal must list them all, each with how to make
# it. The last row gives them all and must configure, so that each refusal is the missing value's
# and not the preset's; its package must be named as a release's (orvo-<version>-win64, without
# the demo builds' "-demo"), and it writes the policy its helper carries, with the given key, to
# <build>/deployment/policy.json, and no signing key. A second table gives the catalog servers
# as ORVO_CATALOG_HOST or as the list ORVO_CATALOG_HOSTS. Run with:
#   cmake -DORVO_SOURCE_DIR=<tree> -DWORK=<scratch folder> -P release_preset_test.cmake
cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)
string(REPEAT "b" 64 token)
string(REPEAT "c" 64 digest)
# Every deployment value a release needs, as a studio would give it.
set(values
  "ORVO_HANDSHAKE_TOKEN=${token}"
  "ORVO_CATALOG_HOST=updates.example.com"
  "ORVO_CATALOG_PORT=443"
  "ORVO_ARTIFACT_HOST=cdn.example.com"
  "ORVO_PUBLIC_KEY=${digest}"
  "ORVO_WEBVIEW2LOADER_SHA256=${digest}"
  "ORVO_WINSPARKLE_SHA256=${digest}")

# What the refusal says about making each value, beside the value's own line.
set(hints
  "ORVO_HANDSHAKE_TOKEN=<64 lower-case hex>: make one with `openssl rand -hex 32`"
  "ORVO_CATALOG_HOST=<host name>: the DNS name of the server the catalog is fetched from"
  "ORVO_CATALOG_PORT=443: the HTTPS port"
  "ORVO_ARTIFACT_HOST=<host name>: the DNS name the installers are downloaded from"
  "ORVO_PUBLIC_KEY=<64 lower-case hex>: the line `public key (hex)` that `orvo-catalog keygen"
  "ORVO_WEBVIEW2LOADER_SHA256=<64 lower-case hex>: `sha256sum WebView2Loader.dll | cut -d' ' -f1`"
  "ORVO_WINSPARKLE_SHA256=<64 lower-case hex>: `sha256sum WinSparkle.dll | cut -d' ' -f1`")

# <value left out, "every" or "none">|<why>
set(rows
  "ORVO_HANDSHAKE_TOKEN|the demo token is never a default of a release"
  "ORVO_CATALOG_HOST|no catalog host comes from the demo presets"
  "ORVO_CATALOG_PORT|no catalog port comes from the demo presets, not even 443"
  "ORVO_ARTIFACT_HOST|no artifact host by default"
  "ORVO_PUBLIC_KEY|no throwaway key in a release"
  "ORVO_WEBVIEW2LOADER_SHA256|the loader's pin"
  "ORVO_WINSPARKLE_SHA256|the framework's pin"
  "every|nothing given: one refusal names all seven values, each with how to make it"
  "none|every value given: the preset configures")

# The version the tree declares, which the package name carries.
file(STRINGS "${ORVO_SOURCE_DIR}/CMakeLists.txt" project_line REGEX "^project\\(orvo_updater VERSION ")
string(REGEX REPLACE "^project\\(orvo_updater VERSION ([0-9.]+) .*$" "\\1" version "${project_line}")

set(failures "")
set(index 0)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 left_out)
  list(GET fields 1 why)
  set(arguments "")
  set(missing "")
  foreach(value IN LISTS values)
    string(REGEX REPLACE "=.*$" "" name "${value}")
    if(left_out STREQUAL name OR left_out STREQUAL "every")
      list(APPEND missing "${name}")
    else()
      list(APPEND arguments "-D${value}")
    endif()
  endforeach()
  set(binary "${WORK}/row-${index}")
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE "${binary}")
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset release -B "${binary}" ${arguments}
    WORKING_DIRECTORY "${ORVO_SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE error)
  # CMake wraps its messages; the check reads them as one line.
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(left_out STREQUAL "none")
    if(NOT result EQUAL 0)
      list(APPEND failures "${row}: refused: ${error}")
    else()
      file(STRINGS "${binary}/CPackConfig.cmake" package_name
        REGEX "^set\\(CPACK_PACKAGE_FILE_NAME ")
      if(NOT package_name STREQUAL "set(CPACK_PACKAGE_FILE_NAME \"orvo-${version}-win64\")")
        list(APPEND failures "${row}: package name: ${package_name}")
      endif()
      # The bytes of the given key (0xcc each) in the policy's public_key, and no secret beside it.
      string(REPEAT "204," 31 key_bytes)
      if(NOT EXISTS "${binary}/deployment/policy.json")
        list(APPEND failures "${row}: no deployment/policy.json")
      else()
        file(READ "${binary}/deployment/policy.json" policy)
        if(NOT policy MATCHES "\"public_key\":\\[${key_bytes}204\\]")
          list(APPEND failures "${row}: policy.json without the given key: ${policy}")
        endif()
      endif()
      if(EXISTS "${binary}/deployment/catalog-signing.key")
        list(APPEND failures "${row}: a release build made a signing key")
      endif()
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${row}: configured without ${missing}")
  else()
    foreach(name IN LISTS missing)
      if(NOT error MATCHES "${name}: a release build \\(ORVO_RELEASE=ON\\) needs this value given explicitly with -D${name}=")
        list(APPEND failures "${row}: refused, but not for ${name}: ${error}")
      endif()
      foreach(hint IN LISTS hints)
        if(hint MATCHES "^${name}=")
          string(FIND "${error}" "-D${hint}" at)
          if(at EQUAL -1)
            list(APPEND failures "${row}: the refusal does not say how to make ${name}: ${error}")
          endif()
        endif()
      endforeach()
    endforeach()
    # Only the missing values are named.
    foreach(value IN LISTS values)
      string(REGEX REPLACE "=.*$" "" name "${value}")
      if(NOT name IN_LIST missing AND error MATCHES "${name}: a release build \\(ORVO_RELEASE")
        list(APPEND failures "${row}: the refusal names ${name}, which was given")
      endif()
    endforeach()
  endif()
  message(STATUS "${row}: configure ended with ${result}")
endforeach()

# The catalog servers of a release: ORVO_CATALOG_HOST or the list ORVO_CATALOG_HOSTS, exactly one,
# every entry under the release rules. Each row configures with every value above but
# ORVO_CATALOG_HOST, then the row's: <ORVO_CATALOG_HOST or "-">|<ORVO_CATALOG_HOSTS, "," between
# entries, or "-">|<"ok" and the header's server table, or a piece of the refusal>|<why>
set(server_rows
  "-|updates.example.com,mirror.example.net|ok {L\"updates.example.com\", 443}, {L\"mirror.example.net\", 443}|a primary and a mirror"
  "-|updates.example.com|ok {L\"updates.example.com\", 443}|a list of one"
  "updates.example.com|mirror.example.net|ORVO_CATALOG_HOSTS: a build gives ORVO_CATALOG_HOST or ORVO_CATALOG_HOSTS, not both|both given"
  "-|-|ORVO_CATALOG_HOST: a release build (ORVO_RELEASE=ON) needs this value given explicitly|neither given"
  "-|updates.example.com,localhost|ORVO_CATALOG_HOSTS: a release build refuses 'localhost'|a local mirror"
  "-|updates.example.com,mirror.example.net:8443|ORVO_CATALOG_HOSTS: a release build refuses 'mirror.example.net:8443': port 8443|a mirror on another port"
  "-|updates.example.com,UPDATES.example.com|'UPDATES.example.com' is listed twice|the primary twice")
foreach(row IN LISTS server_rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 host)
  list(GET fields 1 hosts)
  list(GET fields 2 expected)
  list(GET fields 3 why)
  set(arguments "")
  foreach(value IN LISTS values)
    if(NOT value MATCHES "^ORVO_CATALOG_HOST=")
      list(APPEND arguments "-D${value}")
    endif()
  endforeach()
  if(NOT host STREQUAL "-")
    list(APPEND arguments "-DORVO_CATALOG_HOST=${host}")
  endif()
  set(binary "${WORK}/row-${index}")
  math(EXPR index "${index} + 1")
  file(REMOVE_RECURSE "${binary}")
  # A list holds ";", which a command's argument list cannot carry: it goes in an initial cache.
  if(NOT hosts STREQUAL "-")
    string(REPLACE "," ";" hosts "${hosts}")
    file(WRITE "${binary}-cache.cmake" "set(ORVO_CATALOG_HOSTS \"${hosts}\" CACHE STRING \"\")\n")
    list(APPEND arguments -C "${binary}-cache.cmake")
  endif()
  execute_process(COMMAND "${CMAKE_COMMAND}" --preset release -B "${binary}" ${arguments}
    WORKING_DIRECTORY "${ORVO_SOURCE_DIR}" RESULT_VARIABLE result OUTPUT_VARIABLE output
    ERROR_VARIABLE error)
  string(REGEX REPLACE "[ \n]+" " " error "${error}")
  if(expected MATCHES "^ok (.*)$")
    set(table "${CMAKE_MATCH_1}")
    if(NOT result EQUAL 0)
      list(APPEND failures "${why}: refused: ${error}")
    else()
      file(STRINGS "${binary}/generated/orvo_deployment.h" line REGEX "kCatalogServers\\[\\] =")
      # The line ends in ";", which file(STRINGS) keeps escaped: compare what comes before it.
      string(FIND "${line}" "constexpr CatalogServer kCatalogServers[] = {${table}}" at)
      if(NOT at EQUAL 0)
        list(APPEND failures "${why}: server table: ${line} (expected {${table}})")
      endif()
    endif()
  elseif(result EQUAL 0)
    list(APPEND failures "${why}: configured")
  else()
    string(FIND "${error}" "${expected}" at)
    if(at EQUAL -1)
      list(APPEND failures "${why}: refused, but not as expected: ${error}")
    endif()
  endif()
  message(STATUS "catalog servers, ${why}: configure ended with ${result}")
endforeach()

if(failures)
  list(JOIN failures "\n  " listing)
  message(FATAL_ERROR "release preset:\n  ${listing}")
endif()
