#include "helper/catalog_win.h"

#include <cstdint>
#include <stdexcept>

#include "helper/orvo_files.h"
#include "helper/seams.h"
#include "helper/system_library_win.h"

namespace orvo::helper {
namespace {

constexpr wchar_t kCatalogUserAgent[] = L"" ORVO_PRODUCT_APPLICATION_NAME "Updater/1";
constexpr wchar_t kCatalogAcceptHeader[] = L"Accept: application/json\r\n";
constexpr int kCatalogResolveTimeoutMs = 3000;
constexpr int kCatalogConnectTimeoutMs = 5000;
constexpr int kCatalogSendTimeoutMs = 5000;
constexpr int kCatalogReceiveTimeoutMs = 5000;
constexpr DWORD kCatalogDisabledFeatures =
    WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;

// One WinHTTP handle, closed when the holder goes; holders declared session, connection, request
// are therefore closed request first.
class CatalogHandle {
 public:
  CatalogHandle(const orvo::system_library::WinHttp& http, HINTERNET handle)
      : http_(http), handle_(handle) {}
  ~CatalogHandle() {
    if (handle_ != nullptr) {
      http_.closeHandle(handle_);
    }
  }
  CatalogHandle(const CatalogHandle&) = delete;
  CatalogHandle& operator=(const CatalogHandle&) = delete;
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  const orvo::system_library::WinHttp& http_;
  HINTERNET handle_;
};

// Whether a body that ended after `received` bytes is complete: true without a Content-Length
// header, else only when the header is a plain decimal number equal to `received`. A connection
// that closes early can otherwise look like the end of the body.
bool catalogLengthAsAnnounced(const orvo::system_library::WinHttp& http, HINTERNET request,
                              std::size_t received) {
  wchar_t text[32];
  DWORD size = sizeof(text);
  if (!http.queryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text,
                         &size, WINHTTP_NO_HEADER_INDEX)) {
    return GetLastError() == ERROR_WINHTTP_HEADER_NOT_FOUND;
  }
  const std::size_t characters = size / sizeof(wchar_t);
  std::size_t announced = 0;
  for (std::size_t i = 0; i < characters; ++i) {
    if (text[i] < L'0' || text[i] > L'9' || announced > kCatalogBodyLimit) {
      return false;
    }
    announced = announced * 10 + static_cast<std::size_t>(text[i] - L'0');
  }
  return characters > 0 && announced == received;
}

// A WinHTTP time-out of at most `capMs` milliseconds (and at least 1: 0 would mean "none").
int capped(int timeoutMs, std::uint64_t capMs) {
  const std::uint64_t cap = capMs == 0 ? 1 : capMs;
  return static_cast<std::uint64_t>(timeoutMs) < cap ? timeoutMs : static_cast<int>(cap);
}

}  // namespace

std::string downloadCatalog(const seams::CatalogServer& server, std::uint64_t allowanceMs,
                            const std::function<bool()>& stillWanted) {
  // The allowance covers the whole call; tested between reads, so a stalled read is bounded by
  // the receive time-out instead (itself at most the allowance).
  const std::uint64_t deadline = GetTickCount64() + allowanceMs;
  const auto left = [deadline] {
    const std::uint64_t now = GetTickCount64();
    return now < deadline ? deadline - now : 0;
  };
  const orvo::system_library::WinHttp& http = orvo::system_library::winHttp();
  const CatalogHandle session(
      http, http.open(kCatalogUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                      WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    throw std::runtime_error("network");
  }
  http.setTimeouts(session.get(), capped(kCatalogResolveTimeoutMs, allowanceMs),
                   capped(kCatalogConnectTimeoutMs, allowanceMs),
                   capped(kCatalogSendTimeoutMs, allowanceMs),
                   capped(kCatalogReceiveTimeoutMs, allowanceMs));

  const CatalogHandle connection(http, http.connect(session.get(), server.host, server.port, 0));
  if (!connection) {
    throw std::runtime_error("network");
  }
  const CatalogHandle request(
      http,
      http.openRequest(connection.get(), L"GET", seams::catalogPath(), nullptr, WINHTTP_NO_REFERER,
                       WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) {
    throw std::runtime_error("network");
  }
  // The wait for the response headers has its own, longer time-out (90 s by default) and comes
  // before the first deadline test: bound it like every other receive, and by what is left of the
  // allowance (set before the request is sent, where WinHTTP takes it; the result is not checked,
  // as for the time-outs above).
  DWORD responseTimeout = static_cast<DWORD>(capped(kCatalogReceiveTimeoutMs, left()));
  http.setOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                 sizeof(responseTimeout));
  DWORD features = kCatalogDisabledFeatures;
  if (!http.setOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof(features))) {
    throw std::runtime_error("redirect_guard");
  }

  if (!http.sendRequest(request.get(), kCatalogAcceptHeader, static_cast<DWORD>(-1),
                        WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    throw std::runtime_error("network");
  }
  if (!http.receiveResponse(request.get(), nullptr)) {
    throw std::runtime_error("network");
  }
  DWORD status = 0;
  DWORD statusSize = sizeof(status);
  if (!http.queryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                         WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize,
                         WINHTTP_NO_HEADER_INDEX) ||
      status != HTTP_STATUS_OK) {
    throw std::runtime_error("status");
  }

  std::string body;
  char buffer[kCatalogReadSize];
  constexpr auto kReadSize = static_cast<DWORD>(kCatalogReadSize);
  for (;;) {
    if (!stillWanted()) {
      throw std::runtime_error("deadline");
    }
    if (GetTickCount64() > deadline) {
      throw std::runtime_error("deadline");
    }
    // Waits for data only until some has arrived (or the receive time-out), so that a server
    // trickling bytes cannot hold one read open past the deadline.
    DWORD available = 0;
    if (!http.queryDataAvailable(request.get(), &available)) {
      throw std::runtime_error("network");
    }
    DWORD read = 0;
    if (available > 0 && !http.readData(request.get(), buffer,
                                        available < kReadSize ? available : kReadSize, &read)) {
      throw std::runtime_error("network");
    }
    if (read == 0) {
      if (!catalogLengthAsAnnounced(http, request.get(), body.size())) {
        throw std::runtime_error("network");
      }
      break;
    }
    if (body.size() + read > kCatalogBodyLimit) {
      throw std::runtime_error("bound");
    }
    body.append(buffer, read);
  }
  return body;
}

}  // namespace orvo::helper
