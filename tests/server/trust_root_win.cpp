// Adds the test root certificate to the LocalMachine "ROOT" store of the Wine prefix it runs in,
// so that WinHTTP there accepts the test server's certificate. Test tooling only: it runs under
// the build's own prefix and never touches the machine's trust store.
//   orvo_test_trust_root <Linux path of root.der>
// Exit code 0 when the store holds the certificate afterwards (added now or already there), 1 on
// any failure, with the reason on stderr.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "wine_path.h"

#include <windows.h>
#include <wincrypt.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: orvo_test_trust_root <root.der>\n");
    return 1;
  }
  std::vector<unsigned char> der;
  try {
    std::ifstream file(orvo::testing::windowsPath(argv[1]).c_str(), std::ios::binary);
    der.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  if (der.empty()) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  HCERTSTORE store =
      CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"ROOT");
  if (store == nullptr) {
    std::fprintf(stderr, "CertOpenStore failed: %lu\n", GetLastError());
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                      static_cast<DWORD>(der.size()),
                                                      CERT_STORE_ADD_USE_EXISTING, nullptr);
  const DWORD error = GetLastError();
  CertCloseStore(store, 0);
  if (!added) {
    std::fprintf(stderr, "CertAddEncodedCertificateToStore failed: %lu\n", error);
    return 1;
  }
  return 0;
}
