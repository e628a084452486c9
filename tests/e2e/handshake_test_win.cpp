// The helper's command line and handshake under Wine: every refusal ends the process with exit
// code 2 before anything is downloaded, and leaves all 5800 bytes of the block exactly as they
// were; the accepted spellings of the handles run the check. The server serves a genuine catalog
// of the running release meanwhile, so a helper that wrongly went on would write an event.
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog_route_win.h"
#include "expected_events_win.h"
#include "helper_run_win.h"
#include "orvo_deployment.h"
#include "scene_win.h"

#include <windows.h>

#include "start_retry_win.h"

namespace {

using orvo::testing::Inherit;
using orvo::testing::InheritableHandle;

constexpr int kExitRefused = 2;
constexpr DWORD kParentAccess = PROCESS_QUERY_INFORMATION | SYNCHRONIZE;

const std::wstring& helper() {
  static const std::wstring path = orvo::testing::helperProgram(ORVO_E2E_HELPER_ALONE);
  return path;
}

bool hasHexLetter(const std::wstring& hex) {
  return hex.find_first_of(L"abcdef") != std::wstring::npos;
}

std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) {
    if (c >= L'a' && c <= L'f') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  return text;
}

// A block and the two handles a helper needs, inheritable, each with a letter among its hex
// digits (so that the spelling of letters is put to the test). Duplicates without a letter are
// kept open until the end so that the next one takes another value.
struct Launch {
  orvo::parent::Block block{orvo::deployment::kHandshakeToken};
  std::vector<std::unique_ptr<InheritableHandle>> held;
  std::wstring mapping;
  std::wstring parent;

  Launch() {
    mapping = inheritable(block.mapping(), 0);
    parent = inheritable(GetCurrentProcess(), kParentAccess);
  }

  std::wstring inheritable(void* source, unsigned long access) {
    for (int attempt = 0; attempt < 64; ++attempt) {
      held.push_back(std::make_unique<InheritableHandle>(source, access));
      if (hasHexLetter(held.back()->hex())) {
        return held.back()->hex();
      }
    }
    throw std::runtime_error("no handle value with a hex letter came up");
  }

  orvo::Shared& shared() { return *block.shared(); }
};

// A process that has already ended, with its id and creation time; its handle stays open so the
// id cannot be reused meanwhile.
struct EndedProcess {
  PROCESS_INFORMATION info{};
  std::uint32_t id = 0;
  std::uint64_t created = 0;

  EndedProcess() {
    std::wstring commandLine = L"\"" + helper() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!orvo::testing::createProcessRetrying(helper().c_str(), commandLine.data(), FALSE,
                                              CREATE_NO_WINDOW, &startup, &info)) {
      throw std::runtime_error("CreateProcessW failed");
    }
    CloseHandle(info.hThread);
    if (WaitForSingleObject(info.hProcess, 120000) != WAIT_OBJECT_0) {
      throw std::runtime_error("the short-lived process did not end");
    }
    id = GetProcessId(info.hProcess);
    FILETIME c{}, e{}, k{}, u{};
    if (!GetProcessTimes(info.hProcess, &c, &e, &k, &u)) {
      throw std::runtime_error("GetProcessTimes failed");
    }
    created = (static_cast<std::uint64_t>(c.dwHighDateTime) << 32) | c.dwLowDateTime;
  }
  ~EndedProcess() { CloseHandle(info.hProcess); }
  EndedProcess(const EndedProcess&) = delete;
  EndedProcess& operator=(const EndedProcess&) = delete;
};

using Arguments = std::vector<std::wstring>;

struct Refusal {
  const char* name;
  // Damages the block if the case needs it and returns the helper's arguments.
  std::function<Arguments(Launch&)> prepare;
};

void PrintTo(const Refusal& r, std::ostream* out) {
  *out << r.name;
}

// The ended process lives as long as the test binary: its handle must outlast the helper's run.
EndedProcess& endedProcess() {
  static EndedProcess ended;
  return ended;
}

const std::vector<Refusal> kRefusals = {
    // The shape of the command line.
    {.name = "NoArguments", .prepare = [](Launch&) { return Arguments{}; }},
    {.name = "TwoArguments",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent};
         }},
    {.name = "FourthArgument",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent, L"0", L"0"};
         }},
    // The mapping handle's spelling.
    {.name = "MappingZero",
     .prepare =
         [](Launch& l) {
           return Arguments{L"0", l.parent, L"0"};
         }},
    {.name = "MappingEmpty",
     .prepare =
         [](Launch& l) {
           return Arguments{L"", l.parent, L"0"};
         }},
    {.name = "MappingOneG",
     .prepare =
         [](Launch& l) {
           return Arguments{L"1g", l.parent, L"0"};
         }},
    {.name = "MappingFollowedByG",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping + L"g", l.parent, L"0"};
         }},
    {.name = "MappingFollowedByBlank",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping + L" ", l.parent, L"0"};
         }},
    {.name = "MappingPrefixOnly",
     .prepare =
         [](Launch& l) {
           return Arguments{L"0x", l.parent, L"0"};
         }},
    {.name = "MappingBeyond64Bits",
     .prepare =
         [](Launch& l) {
           return Arguments{L"1" + std::wstring(16, L'0'), l.parent, L"0"};
         }},
    {.name = "MappingIsTheParentProcess",
     .prepare =
         [](Launch& l) {
           return Arguments{l.parent, l.parent, L"0"};
         }},
    // The parent handle's spelling.
    {.name = "ParentZero",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, L"0", L"0"};
         }},
    {.name = "ParentEmpty",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, L"", L"0"};
         }},
    {.name = "ParentFollowedByG",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent + L"g", L"0"};
         }},
    {.name = "ParentFollowedByBlank",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent + L" ", L"0"};
         }},
    // The mode word.
    {.name = "ModeDoubleZero",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent, L"00"};
         }},
    {.name = "ModeThree",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent, L"3"};
         }},
    {.name = "ModeEmpty",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent, L""};
         }},
    {.name = "ModeFollowedByBlank",
     .prepare =
         [](Launch& l) {
           return Arguments{l.mapping, l.parent, L"0 "};
         }},
    // The block's header and token.
    {.name = "WrongMagic",
     .prepare =
         [](Launch& l) {
           l.shared().magic ^= 1;
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "WrongSize",
     .prepare =
         [](Launch& l) {
           l.shared().size -= 1;
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "WrongToken",
     .prepare =
         [](Launch& l) {
           l.shared().token[0] = l.shared().token[0] == 'a' ? 'b' : 'a';
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "TokenOneCharacterShort",
     .prepare =
         [](Launch& l) {
           l.shared().token[orvo::kTokenChars - 1] = '\0';
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "TokenWithoutNul",
     .prepare =
         [](Launch& l) {
           l.shared().token[orvo::kTokenChars] = 'a';
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    // The parent's presence.
    {.name = "NotReady",
     .prepare =
         [](Launch& l) {
           l.shared().ready = 0;  // before the helper starts: nobody else reads it yet
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "AlreadyClosed",
     .prepare =
         [](Launch& l) {
           orvo::markClosed(&l.shared());
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "ParentIdOfAnotherProcess",
     .prepare =
         [](Launch& l) {
           l.shared().parentId = endedProcess().id;
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "ParentCreatedAtAnotherTime",
     .prepare =
         [](Launch& l) {
           // The same id with another creation time: a later process that reuses the id.
           l.shared().parentCreated += 1;
           return Arguments{l.mapping, l.parent, L"0"};
         }},
    {.name = "ParentHasExited",
     .prepare =
         [](Launch& l) {
           EndedProcess& ended = endedProcess();
           l.shared().parentId = ended.id;
           l.shared().parentCreated = ended.created;
           return Arguments{l.mapping, l.inheritable(ended.info.hProcess, kParentAccess), L"0"};
         }},
};

// Every case: the server reset and serving a genuine catalog of the running release, a fresh
// state directory.
void serveRunningRelease() {
  orvo::testing::ServerScene scene;
  scene.fixture.payload.version = scene.fixture.policy.current_version;
  scene.fixture.payload.build = scene.fixture.policy.current_build;
  scene.serve();
}

class HandshakeRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(HandshakeRefusal, ExitsWithCodeTwoAndLeavesTheBlockUntouched) {
  serveRunningRelease();
  Launch launch;
  const Arguments arguments = GetParam().prepare(launch);
  std::vector<unsigned char> before(sizeof(orvo::Shared));
  std::memcpy(before.data(), launch.block.shared(), before.size());

  EXPECT_EQ(orvo::testing::runProgram(helper(), arguments, Inherit::inheritableHandles),
            static_cast<unsigned>(kExitRefused));

  EXPECT_EQ(std::memcmp(before.data(), launch.block.shared(), before.size()), 0);
  EXPECT_EQ(orvo::testing::catalogRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandshakeRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& param) {
                           return std::string(param.param.name);
                         });

struct Spelling {
  const char* name;
  std::wstring (*spell)(const std::wstring& hex);
};

void PrintTo(const Spelling& s, std::ostream* out) {
  *out << s.name;
}

const std::vector<Spelling> kSpellings = {
    {.name = "LowerCaseWithoutPrefix", .spell = [](const std::wstring& hex) { return hex; }},
    {.name = "UpperCaseWithPrefix",
     .spell = [](const std::wstring& hex) { return L"0x" + upper(hex); }},
    {.name = "LowerCaseWithUpperPrefix",
     .spell = [](const std::wstring& hex) { return L"0X" + hex; }},
    {.name = "LeadingBlank", .spell = [](const std::wstring& hex) { return L" " + hex; }},
    {.name = "PlusSign", .spell = [](const std::wstring& hex) { return L"+0x" + hex; }},
};

class HandleSpelling : public ::testing::TestWithParam<Spelling> {};

TEST_P(HandleSpelling, IsAcceptedAndTheCheckRuns) {
  serveRunningRelease();
  Launch launch;
  const Arguments arguments{GetParam().spell(launch.mapping), GetParam().spell(launch.parent),
                            L"0"};

  EXPECT_EQ(orvo::testing::runProgram(helper(), arguments, Inherit::inheritableHandles), 0u);

  EXPECT_EQ(orvo::readExited(launch.block.shared()), 1);
  EXPECT_EQ(orvo::testing::catalogRequests(), 1u);
  const auto snapshot = launch.block.read();
  ASSERT_TRUE(snapshot.has_value());
  ASSERT_EQ(snapshot->stored().size(), 1u);
  EXPECT_STREQ(snapshot->stored()[0].state, orvo::testing::kUpToDate.state);
  EXPECT_STREQ(snapshot->stored()[0].detail, orvo::testing::kUpToDate.detail);
}

INSTANTIATE_TEST_SUITE_P(Cases, HandleSpelling, ::testing::ValuesIn(kSpellings),
                         [](const ::testing::TestParamInfo<Spelling>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
