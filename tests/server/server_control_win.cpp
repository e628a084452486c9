// Plain-HTTP requests to the test server's control listener on 127.0.0.1, with WinHTTP.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "server_control.h"

#include <windows.h>
#include <winhttp.h>

namespace orvo::testing::server {
namespace {

// Every control call is bounded, so that a wedged server fails the test instead of stalling it.
constexpr int kControlTimeoutMs = 30000;

// Owns one WinHTTP handle. The constructor throws on null, so an object that exists holds a handle
// to close, and copying is deleted because two owners would close it twice. `call` declares
// session, connection and request in that order, so they are closed in reverse on return and on
// every throw, each child before the handle it was opened from.
class Handle {
 public:
  explicit Handle(HINTERNET handle) : handle_(handle) {
    if (handle_ == nullptr) {
      throw std::runtime_error("test server control: WinHTTP error " +
                               std::to_string(GetLastError()));
    }
  }
  ~Handle() { WinHttpCloseHandle(handle_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return handle_; }

 private:
  HINTERNET handle_;
};

// Reads GetLastError for the message, so it has to wrap the WinHTTP call directly: another API
// call in between could replace the error code.
void check(BOOL ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("test server control: ") + what + " failed, error " +
                             std::to_string(GetLastError()));
  }
}

// One request to the control listener on `port`; returns the JSON answer of a 200 response.
nlohmann::json call(std::uint16_t port, const wchar_t* method, const wchar_t* path,
                    const std::string& body) {
  const Handle session(WinHttpOpen(L"orvo-test-control", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                   WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  // The four values bound resolving, connecting, sending and receiving, in that order.
  check(WinHttpSetTimeouts(session.get(), kControlTimeoutMs, kControlTimeoutMs, kControlTimeoutMs,
                           kControlTimeoutMs),
        "timeouts");
  const Handle connection(WinHttpConnect(session.get(), L"127.0.0.1", port, 0));
  const Handle request(WinHttpOpenRequest(connection.get(), method, path, nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  // The wait for the response headers has a timeout option of its own, set on the request before
  // it is sent.
  DWORD responseTimeout = kControlTimeoutMs;
  check(WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseTimeout,
                         sizeof(responseTimeout)),
        "response timeout");
  // A header length of -1 makes WinHTTP measure the null-terminated string. The body length is
  // also given as the total length, so the whole body goes out here with no later write; for a GET
  // it is 0.
  check(WinHttpSendRequest(request.get(), L"Content-Type: application/json\r\n",
                           static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                           static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0),
        "send");
  check(WinHttpReceiveResponse(request.get(), nullptr), "receive");
  DWORD status = 0;
  DWORD size = sizeof(status);
  check(WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX),
        "status");
  std::string answer;
  char buffer[4096];
  for (;;) {
    DWORD read = 0;
    // A successful read of 0 bytes marks the end of the body.
    check(WinHttpReadData(request.get(), buffer, sizeof(buffer), &read), "read");
    if (read == 0) {
      break;
    }
    answer.append(buffer, read);
  }
  // Checked only after the body is read, so that the exception can carry the server's own
  // explanation.
  if (status != 200) {
    throw std::runtime_error("test server control refused: " + answer);
  }
  return nlohmann::json::parse(answer);
}

// The JSON answer is dropped: returning without an exception is the sign of success.
void post(std::uint16_t port, const wchar_t* path, const nlohmann::json& params) {
  call(port, L"POST", path, params.dump());
}

// The server the test command starts for every suite.
const Server kServer(ORVO_TEST_CONTROL_PORT);

}  // namespace

void Server::reset() const {
  post(controlPort_, L"/reset", nlohmann::json::object());
}

// `params` is a copy, so adding the two keys leaves the caller's object alone; keys of the same
// name in it are overwritten. Parameters {"n": 1} for path "/a" are posted with "path": "/a"
// beside "n".
void Server::route(std::string_view path, std::string_view behaviour, nlohmann::json params) const {
  params["path"] = std::string(path);
  params["behaviour"] = std::string(behaviour);
  post(controlPort_, L"/route", params);
}

void Server::listening(bool open) const {
  post(controlPort_, L"/listen", {{"open", open}});
}

nlohmann::json Server::requests() const {
  return call(controlPort_, L"GET", L"/requests", std::string());
}

void reset() {
  kServer.reset();
}

void route(std::string_view path, std::string_view behaviour, nlohmann::json params) {
  kServer.route(path, behaviour, std::move(params));
}

// Posts to the shared server's port directly, as `Server` has no call for the certificate.
void certificate(std::string_view which) {
  post(ORVO_TEST_CONTROL_PORT, L"/tls", {{"certificate", std::string(which)}});
}

void listening(bool open) {
  kServer.listening(open);
}

nlohmann::json requests() {
  return kServer.requests();
}

std::string artifactsDirectory() {
  return ORVO_TEST_ARTIFACTS_DIR;
}

}  // namespace orvo::testing::server
