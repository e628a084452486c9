# What a release build (ORVO_RELEASE=ON) refuses in the deployment values beyond their format:
# servers that only exist on the build or test machine, and addresses that skip the name check.
# Included by cmake/Deployment.cmake; usable on its own in a script (cmake -P), which is how the
# refusal table is tested (tests/configuration/).
#
# Each function sets <out> to the empty string when the value is fit for a release, else to the
# reason, one line that names the rule. Whether the value is well formed at all is checked before
# (cmake/Deployment.cmake); these functions look only at what a release must not point to.
include_guard(GLOBAL)

# The only port a release may use for the catalog: HTTPS's own.
set(ORVO_RELEASE_CATALOG_PORT 443)

# orvo_release_host_problem(<host> <out>)
# Refused, in any letter case:
#  - "localhost" and every name below it ("*.localhost"): the machine itself, never a release
#    server;
#  - an IP literal in any spelling: a last label of digits only ("127.0.0.1", "10.1", "2130706433",
#    octal "0177.1") or starting with "0x" ("0x7f000001", "127.0.0.0x1"), the forms that name
#    resolution takes as an address, and a bracketed IPv6 literal ("[::1]"). A certificate names
#    host names; an address would bypass the release's DNS name.
function(orvo_release_host_problem host out)
  string(TOLOWER "${host}" name)
  set(problem "")
  if(name MATCHES "^\\[")
    set(problem "an IPv6 address literal, not a host name")
  elseif(name STREQUAL "localhost" OR name MATCHES "\\.localhost$")
    set(problem "a name of the local machine (localhost)")
  else()
    string(REGEX REPLACE "^.*\\." "" last_label "${name}")
    if(last_label MATCHES "^[0-9]+$" OR last_label MATCHES "^0x")
      set(problem "an IP address literal, not a host name")
    endif()
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()

# orvo_release_port_problem(<port> <out>)
function(orvo_release_port_problem port out)
  if("${port}" STREQUAL "${ORVO_RELEASE_CATALOG_PORT}")
    set(${out} "" PARENT_SCOPE)
  else()
    set(${out} "port ${port}: a release uses the HTTPS port ${ORVO_RELEASE_CATALOG_PORT}"
      PARENT_SCOPE)
  endif()
endfunction()
