#!/usr/bin/env bash
# Makes the test server's certificates in <folder> (inside the build tree; never committed):
#   root.pem/.der/.key                 the test root, trusted only in the build's Wine prefix
#   server.pem/.key                    "localhost", signed by the test root
#   untrusted-root.pem/.key            a second root that nothing trusts
#   untrusted-server.pem/.key          "localhost", signed by the second root
# Kept while every certificate stays valid for another day, so the prefix's root store does not
# collect a new root on every run; otherwise all are made anew.
#   make-certs.sh <folder>
set -euo pipefail
out="${1:?usage: make-certs.sh <folder>}"
mkdir -p "$out"
cd "$out"

fresh=1
for c in root.pem server.pem untrusted-root.pem untrusted-server.pem; do
  if [ ! -f "$c" ] || ! openssl x509 -in "$c" -noout -checkend 86400 >/dev/null 2>&1; then
    fresh=0
  fi
done
if [ "$fresh" = 1 ] && [ -f root.der ]; then
  exit 0
fi

days=30
root() {  # root <name> <subject>
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.pem" -days "$days" \
    -subj "$2" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
leaf() {  # leaf <name> <issuer>
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" \
    -subj "/CN=localhost" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=DNS:localhost" >"$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days "$days" \
    -sha256 -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}

stamp="$(date -u +%Y%m%d%H%M%S)"
root root "/O=Varnoki Orvo tests/CN=Orvo test root $stamp"
root untrusted-root "/O=Varnoki Orvo tests/CN=Orvo untrusted test root $stamp"
leaf server root
leaf untrusted-server untrusted-root
openssl x509 -in root.pem -outform DER -out root.der
echo "make-certs: new test certificates in $out"
