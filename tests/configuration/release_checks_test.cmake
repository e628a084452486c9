# The release refusal table: each row is a value, what a release build must do with it (accept or
# refuse) and why. Run with: cmake -DORVO_CMAKE_DIR=<tree>/cmake -P release_checks_test.cmake
# Every row is checked and every wrong answer listed with its row before the script fails.
include("${ORVO_CMAKE_DIR}/ReleaseChecks.cmake")

# <value>|<accept or refuse>|<why>
set(host_rows
  "updates.example.com|accept|an ordinary host name"
  "cdn-1.example.net|accept|digits and a hyphen inside labels"
  "localhost.example.com|accept|localhost as a first label of a public name"
  "mylocalhost|accept|a name that only ends in the letters localhost"
  "example.localhost.com|accept|localhost in the middle"
  "0x10.example.com|accept|0x in a first label only"
  "1.2.3.4.example|accept|digits in every label but the last"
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
