// The catalog download through WinHTTP against the real HTTPS test server (tests/server): what is
// returned, what is refused with which word, and what the server saw of the request.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "helper/catalog_round.h"
#include "helper/catalog_win.h"
#include "helper/seams.h"
#include "orvo_deployment.h"
#include "server_control.h"
#include "utf8_win.h"

namespace {

using orvo::deployment::kCatalogPath;
using orvo::helper::kCatalogBodyLimit;
using orvo::helper::kCatalogReadSize;

// Stand-in for the helper's liveness test: true for the first `liveTrueAnswers` calls (all of
// them when negative), then false; counts its calls.
int liveCalls = 0;
int liveTrueAnswers = -1;

bool live() {
  ++liveCalls;
  return liveTrueAnswers < 0 || liveCalls <= liveTrueAnswers;
}

namespace server = orvo::testing::server;
using nlohmann::json;

using orvo::testing::narrow;

const std::string catalogPath = narrow(kCatalogPath);
const std::string redirectTarget = "/redirected/catalog.json";

std::string base64(const std::string& bytes) {
  return orvo::trust::base64_encode(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    c = static_cast<char>(byte(generator));
  }
  return bytes;
}

// The reason word `downloadCatalog` threw, or "" when it returned (the body then goes to `body`).
// It asks the build's primary server (the test server) with the whole budget of a round, as a build
// with one catalog server does.
std::string download(std::string* body = nullptr) {
  try {
    std::string result = orvo::helper::downloadCatalog(orvo::helper::seams::catalogServers()[0],
                                                       orvo::helper::kCatalogBudgetMs, live);
    if (body != nullptr) {
      *body = std::move(result);
    }
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
}

// Header `name` of a logged request (names compared without case), or null.
json header(const json& request, const std::string& name) {
  for (const json& pair : request.at("headers")) {
    const std::string key = pair.at(0);
    if (key.size() == name.size() &&
        std::equal(key.begin(), key.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      return pair.at(1);
    }
  }
  return nullptr;
}

std::size_t requestsFor(const json& log, const std::string& path) {
  std::size_t count = 0;
  for (const json& request : log) {
    count += request.at("path") == path ? 1 : 0;
  }
  return count;
}

class CatalogDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    server::reset();
    liveCalls = 0;
    liveTrueAnswers = -1;
  }
  void TearDown() override { server::reset(); }
};

// Every accepted body comes back byte for byte, whichever way it is framed, and the request is the
// fixed one: a single GET of the catalog path with the product's user agent and Accept header,
// sent to the build's catalog host and port, carrying no credentials or cookies.
TEST_F(CatalogDownload, ReturnsTheWholeBodyOfTheFixedRequest) {
  const std::string expectedHost =
      narrow(orvo::deployment::kCatalogHost) + ":" + std::to_string(orvo::deployment::kCatalogPort);
  struct Case {
    const char* framing;
    std::size_t size;
  };
  const Case cases[] = {
      {"body", 0},
      {"body", 1},
      {"body", kCatalogReadSize},
      {"body", 3 * kCatalogReadSize + 5},
      {"body", kCatalogBodyLimit},
      {"chunked", 0},
      {"chunked", 5 * kCatalogReadSize + 1},
      {"chunked", kCatalogBodyLimit},
  };
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.framing) + " of " + std::to_string(c.size) + " bytes");
    server::reset();
    const std::string expected = randomBytes(c.size, seed++);
    server::route(catalogPath, c.framing, {{"base64", base64(expected)}, {"chunk", 5000}});

    std::string body = "unchanged";
    ASSERT_EQ(download(&body), "");
    EXPECT_EQ(body.size(), expected.size());
    EXPECT_TRUE(body == expected);

    const json log = server::requests();
    ASSERT_EQ(log.size(), 1u);
    const json& request = log.at(0);
    EXPECT_EQ(request.at("method"), "GET");
    EXPECT_EQ(request.at("path"), catalogPath);
    EXPECT_EQ(header(request, "User-Agent"), "VarnokiOrvoUpdater/1");
    EXPECT_EQ(header(request, "Accept"), "application/json");
    EXPECT_EQ(header(request, "Host"), expectedHost);
    EXPECT_EQ(header(request, "Authorization"), nullptr);
    EXPECT_EQ(header(request, "Cookie"), nullptr);
  }
}

TEST_F(CatalogDownload, RefusesABodyBeyondTheLimit) {
  struct Case {
    const char* framing;
    std::size_t size;
  };
  const Case cases[] = {
      {"body", kCatalogBodyLimit + 1},
      {"chunked", kCatalogBodyLimit + 1},
      {"body", 4 * kCatalogBodyLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.framing) + " of " + std::to_string(c.size) + " bytes");
    server::route(catalogPath, c.framing, {{"size", c.size}});
    std::string body = "unchanged";
    EXPECT_EQ(download(&body), "bound");
    EXPECT_TRUE(body == "unchanged") << body.size() << " bytes returned";
  }
}

// Anything but 200 ends the download: redirects are not followed (their target, which would
// answer with a catalog, never sees a request) and a demand for credentials gets none.
TEST_F(CatalogDownload, AnswersOtherThan200AreStatusFailures) {
  struct Case {
    const char* name;
    const char* behaviour;
    json params;
  };
  const Case cases[] = {
      {"301", "redirect", {{"status", 301}, {"location", redirectTarget}}},
      {"302", "redirect", {{"status", 302}, {"location", redirectTarget}}},
      {"307", "redirect", {{"status", 307}, {"location", redirectTarget}}},
      {"401 Basic", "auth", json::object()},
      {"404", "status", {{"status", 404}}},
      {"500", "status", {{"status", 500}}},
      {"203", "body", {{"status", 203}, {"text", "{}"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server::reset();
    server::route(redirectTarget, "body", {{"text", "{\"redirected\":true}"}});
    server::route(catalogPath, c.behaviour, c.params);

    EXPECT_EQ(download(), "status");

    const json log = server::requests();
    EXPECT_EQ(requestsFor(log, catalogPath), 1u);
    EXPECT_EQ(requestsFor(log, redirectTarget), 0u);
    EXPECT_EQ(log.size(), 1u);
    for (const json& request : log) {
      EXPECT_EQ(header(request, "Authorization"), nullptr);
    }
  }
}

TEST_F(CatalogDownload, ClosedPortIsANetworkFailure) {
  server::route(catalogPath, "body", {{"text", "{}"}});
  server::listening(false);
  EXPECT_EQ(download(), "network");
  server::listening(true);
  EXPECT_EQ(download(), "");  // the same server, listening again, is reached
  EXPECT_EQ(server::requests().size(), 1u);
}

// A certificate that chains to a root the system does not trust fails the connection; nothing
// switches certificate checks off. The same route with the trusted certificate succeeds.
TEST_F(CatalogDownload, UntrustedCertificateIsANetworkFailure) {
  server::route(catalogPath, "body", {{"text", "{}"}});
  server::certificate("untrusted");
  EXPECT_EQ(download(), "network");
  EXPECT_EQ(server::requests().size(), 0u);

  server::certificate("trusted");
  std::string body;
  EXPECT_EQ(download(&body), "");
  EXPECT_EQ(body, "{}");
}

// A connection closed before the announced Content-Length is complete never yields a body. (A
// chunked body cut short is not told apart from its end by WinHTTP under Wine; the trust library's
// signature check refuses such a catalog.)
TEST_F(CatalogDownload, ConnectionClosedBeforeTheAnnouncedLengthIsANetworkFailure) {
  const json cases[] = {
      {{"size", 3 * kCatalogReadSize}, {"sent", kCatalogReadSize + 100}},
      {{"size", 1000}, {"sent", 999}},
      {{"size", 1000}, {"sent", 0}},
  };
  for (const json& params : cases) {
    SCOPED_TRACE(params.dump());
    server::route(catalogPath, "cut", params);
    std::string body = "unchanged";
    EXPECT_EQ(download(&body), "network");
    EXPECT_TRUE(body == "unchanged") << body.size() << " bytes returned";
  }
}

// A server that goes quiet for longer than the receive time-out (5 s), before its headers or inside
// the body, ends the download as a network failure instead of being waited for; it would answer
// completely after 12 s, well within WinHTTP's default 30 s. Each case takes the time-out's 5 s.
TEST_F(CatalogDownload, ServerSilentBeyondTheReceiveTimeoutIsANetworkFailure) {
  for (const char* where : {"headers", "body"}) {
    SCOPED_TRACE(where);
    server::route(catalogPath, "stall", {{"where", where}, {"seconds", 12}, {"size", 100}});
    std::string body = "unchanged";
    EXPECT_EQ(download(&body), "network");
    EXPECT_EQ(body, "unchanged");
  }
}

// `live` is asked before every read; the first false ends the download before that read.
TEST_F(CatalogDownload, LiveTurningFalseEndsTheDownloadBeforeTheNextRead) {
  for (const int trueAnswers : {0, 1, 2}) {
    SCOPED_TRACE("live true " + std::to_string(trueAnswers) + " times");
    server::reset();
    server::route(catalogPath, "chunked",
                  {{"size", 5 * kCatalogReadSize}, {"chunk", kCatalogReadSize}});
    liveCalls = 0;
    liveTrueAnswers = trueAnswers;
    EXPECT_EQ(download(), "deadline");
    EXPECT_EQ(liveCalls, trueAnswers + 1);
    EXPECT_EQ(server::requests().size(), 1u);
  }
}

// A response that never stalls long enough for the receive time-out, but would take far longer
// than the deadline to complete (1000 bytes, one every 0.5 s), ends at the deadline: no single read
// waits for a full buffer. This case takes the deadline's time, about 20 s.
TEST_F(CatalogDownload, TrickleBeyondTheDeadlineEnds) {
  server::route(catalogPath, "trickle", {{"size", 1000}, {"interval", 0.5}});
  std::string body = "unchanged";
  EXPECT_EQ(download(&body), "deadline");
  EXPECT_GT(liveCalls, 2) << "the bytes that arrived were read one small read after another";
  EXPECT_EQ(body, "unchanged");
  const json log = server::requests();
  ASSERT_EQ(log.size(), 1u);
  const int sent = log.at(0).value("sent", 0);
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 1000) << "the download ended long before the server did";
}

}  // namespace
