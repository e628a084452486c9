# The release refusal table: each row is a value, what a release build must do with it (accept or
# refuse) and why. Run with: cmake -DORVO_CMAKE_DIR=<tree>/cmake -P release_checks_test.cmake
# Every row is checked and every wrong answer listed with its row before the script fails.
include("${ORVO_CMAKE_DIR}/ReleaseChecks.cmake")

# <value>|<accept or refuse>|<why>
set(host_rows
  "updates.example.com|accept|an ordinary host name"
  "cdn-1.example.net|accept|digits and a hyphen inside labels"
  "localhost.example.com|accept|localhost as a first label of a public name"
  "cdn.mylocalhost|accept|a name that only ends in the letters localhost"
  "example.localhost.com|accept|localhost in the middle"
  "0x10.example.com|accept|0x in a first label only"
  "1.2.3.example.com|accept|digits in every label but the last two, three numeric labels only"
  "cdn.studio.net|accept|a public name of three labels"
  "studio.net|accept|a public name of two labels"
  "example.com0|accept|a last label that mixes letters and digits"
  "localhost|refuse|the local machine"
  "LOCALHOST|refuse|the local machine, upper case"
  "LocalHost|refuse|the local machine, mixed case"
  "updates.localhost|refuse|a name below localhost"
  "a.b.LOCALHOST|refuse|a name below localhost, upper case"
  "127.0.0.1|refuse|a dotted IPv4 address"
  "192.168.1.20|refuse|a private IPv4 address"
  "10.1|refuse|a shortened IPv4 address"
  "2130706433|refuse|an IPv4 address as one decimal number"
  "0177.0.0.01|refuse|an IPv4 address in octal"
  "0x7f000001|refuse|an IPv4 address as one hexadecimal number"
  "0X7F000001|refuse|the same, upper case"
  "127.0.0.0x1|refuse|a hexadecimal last part"
  "[::1]|refuse|a bracketed IPv6 loopback address"
  "[2001:db8::1]|refuse|a bracketed IPv6 address"
  # One label: resolved over LLMNR and NetBIOS on the local network.
  "updates|refuse|a single label"
  "WPAD|refuse|a single label, upper case"
  "mylocalhost|refuse|a single label that only ends in the letters localhost"
  "updates.studio|accept|control: two labels under an unknown last label"
  # Names under suffixes no public server answers; each with a control that only resembles it.
  "buildbox.local|refuse|multicast DNS (.local)"
  "cdn.studio.LOCAL|refuse|multicast DNS, upper case"
  "cdn.local.studio.net|accept|control: local as an inner label"
  "cdn.studiolocal|accept|control: a last label that only ends in local"
  "updates.localdomain|refuse|.localdomain"
  "updates.internal|refuse|.internal"
  "updates.internal.studio.net|accept|control: internal as an inner label"
  "updates.lan|refuse|.lan"
  "cdn.lane|accept|control: a last label that only begins with lan"
  "updates.home.arpa|refuse|.home.arpa"
  "home.arpa|refuse|home.arpa itself"
  "updates.arpa|accept|control: arpa without home"
  "myhome.arpa|accept|control: a label that only ends in home"
  "updates.test|refuse|.test"
  "updates.test.studio.net|accept|control: test as an inner label"
  "updates.example|refuse|.example"
  "1.2.3.4.example|refuse|.example, digits in every other label"
  "updates.invalid|refuse|.invalid"
  "abcdefghijklmnop.onion|refuse|an onion service"
  "onion.studio.net|accept|control: onion as a first label"
  # Other spellings of the local machine.
  "ip6-localhost|refuse|the local machine (IPv6 host file name)"
  "ip6-loopback|refuse|the local machine (IPv6 loopback host file name)"
  "localhost.localdomain|refuse|the local machine under .localdomain"
  "ip6-localhost.studio.net|accept|control: ip6-localhost as a first label of a public name"
  # An IPv4 address inside the name, as wildcard DNS services answer it.
  "127.0.0.1.nip.io|refuse|an embedded loopback address at the start"
  "cdn.10.0.0.5.sslip.io|refuse|an embedded address in the middle"
  "cdn.1.2.3.studio.net|accept|control: three numeric labels"
)
set(port_rows
  "443|accept|the HTTPS port"
  "8443|refuse|another HTTPS-like port"
  "48443|refuse|a test server's port"
  "80|refuse|plain HTTP's port"
  "4430|refuse|443 as a prefix"
  "0443|refuse|443 with a leading zero"
)

set(wrong "")
set(count 0)
foreach(kind host port)
  foreach(row IN LISTS ${kind}_rows)
    string(REPLACE "|" ";" fields "${row}")
    list(GET fields 0 value)
    list(GET fields 1 expected)
    list(GET fields 2 why)
    if(kind STREQUAL "host")
      orvo_release_host_problem("${value}" problem)
    else()
      orvo_release_port_problem("${value}" problem)
    endif()
    if(problem STREQUAL "")
      set(got accept)
    else()
      set(got refuse)
    endif()
    if(NOT got STREQUAL expected)
      string(APPEND wrong "\n  ${kind} '${value}' (${why}): expected ${expected}, got ${got}")
      if(NOT problem STREQUAL "")
        string(APPEND wrong " (${problem})")
      endif()
    endif()
    math(EXPR count "${count} + 1")
  endforeach()
endforeach()

if(NOT wrong STREQUAL "")
  message(FATAL_ERROR "release checks: wrong answers:${wrong}")
endif()
message(STATUS "release checks: ${count} rows as expected")
