# The catalog servers a build asks (ORVO_CATALOG_HOST or ORVO_CATALOG_HOSTS), as one table over
# the rule's function: each row gives ORVO_CATALOG_HOST, ORVO_CATALOG_HOSTS (entries separated by
# "," here, a ";" list in a build), ORVO_CATALOG_PORT and ORVO_RELEASE, and what the rule must
# answer: the servers in order ("=" then host:port entries separated by ",") or a piece of the
# problem it names. Every row prints its trace; any row that does not hold fails the script.
# Run with: cmake -DORVO_CMAKE_DIR=<tree>/cmake -P catalog_servers_test.cmake
cmake_minimum_required(VERSION 3.25)
include("${ORVO_CMAKE_DIR}/DeploymentRules.cmake")

string(REPEAT "a" 63 a63)
string(REPEAT "a" 64 a64)

# <host>|<hosts>|<port>|<release>|<expected>|<why>
set(rows
  # One host, as every build before the list.
  "updates.example.com||443|OFF|=updates.example.com:443|ORVO_CATALOG_HOST alone, its port"
  "localhost||48443|OFF|=localhost:48443|the demo and test builds' host"
  "localhost||443|ON|ORVO_CATALOG_HOST: a release build refuses 'localhost'|a local host in a release"
  "127.0.0.1||443|ON|ORVO_CATALOG_HOST: a release build refuses '127.0.0.1'|an address in a release"
  "||443|OFF|needs ORVO_CATALOG_HOST or ORVO_CATALOG_HOSTS|neither given"
  "||443|ON|needs ORVO_CATALOG_HOST or ORVO_CATALOG_HOSTS|neither given in a release"
  "updates.example.com|mirror.example.net|443|OFF|not both|both given"
  "updates.example.com|mirror.example.net|443|ON|not both|both given in a release"
  # The list: order, ports, bounds.
  "|a.example.com|443|OFF|=a.example.com:443|one entry"
  "|a.example.com,b.example.net|443|OFF|=a.example.com:443,b.example.net:443|primary first"
  "|b.example.net,a.example.com|443|OFF|=b.example.net:443,a.example.com:443|order kept"
  "|a.example.com:8443,b.example.net|48443|OFF|=a.example.com:8443,b.example.net:48443|own port, else ORVO_CATALOG_PORT"
  "|localhost:48560,localhost:48562|443|OFF|=localhost:48560,localhost:48562|one host on two ports"
  "|a.example.com:1,b.example.com:65535|443|OFF|=a.example.com:1,b.example.com:65535|the lowest and highest ports"
  "|a.example.com,b.example.com,c.example.com,d.example.com|443|OFF|=a.example.com:443,b.example.com:443,c.example.com:443,d.example.com:443|four entries"
  "|a.example.com,b.example.com,c.example.com,d.example.com,e.example.com|443|OFF|5 servers, more than 4|five entries"
  "|a.example.com:0|443|OFF|the port is not a number from 1 to 65535|port 0"
  "|a.example.com:65536|443|OFF|the port is not a number from 1 to 65535|port above 65535"
  "|a.example.com:0443|443|OFF|the port is not a number from 1 to 65535|a leading zero"
  "|a.example.com:-1|443|OFF|the port is not a number from 1 to 65535|a sign"
  "|a.example.com:|443|OFF|the port is not a number from 1 to 65535|an empty port"
  "|a.example.com:443:1|443|OFF|the port is not a number from 1 to 65535|two colons"
  "|:443|443|OFF|the host is not a host name|no host"
  "|a_b.example.com|443|OFF|the host is not a host name|an underscore"
  "|-a.example.com|443|OFF|the host is not a host name|a leading hyphen"
  "|[::1]:443|443|OFF|the host is not a host name|an IPv6 literal"
  "|https://a.example.com|443|OFF|the port is not a number|a URL"
  "|${a63}.example.com|443|OFF|=${a63}.example.com:443|a 63-character label"
  "|${a64}.example.com|443|OFF|longer than 63|a 64-character label"
  # Duplicates: the same host in any case with the same port.
  "|a.example.com,a.example.com|443|OFF|'a.example.com' is listed twice|the same entry twice"
  "|a.example.com,A.Example.COM|443|OFF|'A.Example.COM' is listed twice|another letter case"
  "|a.example.com,a.example.com:443|443|OFF|'a.example.com:443' is listed twice|the default port spelt out"
  "|a.example.com:8443,a.example.com:8443|443|OFF|listed twice|the same host and port"
  "|a.example.com:8443,a.example.com|443|OFF|=a.example.com:8443,a.example.com:443|one host on two ports"
  # Every release rule applies to every entry.
  "|a.example.com,b.example.net|443|ON|=a.example.com:443,b.example.net:443|a release's list"
  "|localhost|443|ON|ORVO_CATALOG_HOSTS: a release build refuses 'localhost'|the primary local"
  "|a.example.com,localhost|443|ON|refuses 'localhost'|a mirror local"
  "|a.example.com,b.localhost|443|ON|refuses 'b.localhost'|a mirror below localhost"
  "|a.example.com,10.0.0.1|443|ON|refuses '10.0.0.1'|a mirror an address"
  "|a.example.com,0x7f000001|443|ON|refuses '0x7f000001'|a mirror a hexadecimal address"
  "|a.example.com,b.example.net:8443|443|ON|refuses 'b.example.net:8443': port 8443|a mirror's own port"
  "|a.example.com:443,b.example.net:443|443|ON|=a.example.com:443,b.example.net:443|port 443 spelt out"
  "|a.example.com,b.example.net:8443|443|OFF|=a.example.com:443,b.example.net:8443|the same outside a release"
)

set(failed FALSE)
foreach(row IN LISTS rows)
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 host)
  list(GET fields 1 hosts)
  list(GET fields 2 port)
  list(GET fields 3 release)
  list(GET fields 4 expected)
  list(GET fields 5 why)
  string(REPLACE "," ";" hosts "${hosts}")
  orvo_catalog_servers("${host}" "${hosts}" "${port}" "${release}" problem servers)
  string(REPLACE ";" "," got "${servers}")
  if(expected MATCHES "^=(.*)$")
    set(want "${CMAKE_MATCH_1}")
    set(holds FALSE)
    if(problem STREQUAL "" AND got STREQUAL want)
      set(holds TRUE)
    endif()
  else()
    string(FIND "${problem}" "${expected}" at)
    set(holds FALSE)
    if(NOT at EQUAL -1 AND servers STREQUAL "")
      set(holds TRUE)
    endif()
  endif()
  if(holds)
    message(STATUS "ok    ${why}: servers '${got}', problem '${problem}'")
  else()
    message(STATUS "FAIL  ${why}: servers '${got}', problem '${problem}', expected '${expected}'")
    set(failed TRUE)
  endif()
endforeach()

# The header's table for the servers, in order.
orvo_catalog_servers_initializer("a.example.com:443;localhost:48562" initializer)
set(want "{L\"a.example.com\", 443}, {L\"localhost\", 48562}")
if(initializer STREQUAL want)
  message(STATUS "ok    header table: ${initializer}")
else()
  message(STATUS "FAIL  header table: got '${initializer}', expected '${want}'")
  set(failed TRUE)
endif()

if(failed)
  message(FATAL_ERROR "catalog servers: rows above marked FAIL")
endif()
