// The local file services on a real (Wine) file system: digests against an independent SHA-256,
// the guarded open's refusals and sharing, module directories, the owner-only descriptor and the
// state directory. Links are planted from the Linux side by plant.sh (Wine makes none itself).
//
// What Wine cannot show, and what the code does about it on Windows:
// - A Linux symlink to a file looks like a plain file under Wine, so only directory links are
//   tested here. On Windows a file symlink is a reparse point like any other: `lockedFile` refuses
//   it through the same attribute test on the last element (and opens with
//   FILE_FLAG_OPEN_REPARSE_POINT, so it would never follow one anyway).
// - Wine accepts the owner-only descriptor but neither stores nor enforces it, so the tests check
//   the descriptor itself (protected DACL, one inherited full-access entry for the user) rather
//   than the access list of a created directory. On Windows CreateDirectoryW applies it as given.
// - Junctions cannot be made under Wine; on Windows they carry FILE_ATTRIBUTE_REPARSE_POINT like
//   the directory links tested here, and are refused the same way.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gcrypt.h>
#include <gtest/gtest.h>

#include "wine_path.h"

#include "helper/orvo_files.h"

#include <windows.h>
#include <aclapi.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "start_retry_win.h"

namespace {

using orvo::testing::windowsPath;

const std::wstring work = windowsPath(ORVO_PLATFORM_WORK);
const std::wstring realDirectory = work + L"\\real";
const std::wstring linkDirectory = work + L"\\link";  // -> real, made by plant.sh

// The reason word `action` threw, or "" when it returned.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
    return "";
  } catch (const std::runtime_error& error) {
    return error.what();
  }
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

void writeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "error " << GetLastError();
  DWORD written = 0;
  const BOOL ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(ok);
  ASSERT_EQ(written, bytes.size());
}

// SHA-256 by libgcrypt, as lower-case hex: the reference the Windows digest must match.
std::string referenceDigest(const std::string& bytes) {
  static const bool initialized = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)initialized;
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char b : digest) {
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Runs the share probe (share_probe_win.cpp) and returns its exit code.
DWORD probe(const wchar_t* action, const std::wstring& path) {
  const std::wstring program = windowsPath(ORVO_SHARE_PROBE);
  std::wstring commandLine = L"\"" + program + L"\" " + action + L" \"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!orvo::testing::createProcessRetrying(program.c_str(), commandLine.data(), FALSE, 0, &startup,
                                            &process)) {
    throw std::runtime_error("cannot start the share probe");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return code;
}

class FileServices : public ::testing::Test {
 protected:
  void SetUp() override {
    CreateDirectoryW((realDirectory + L"\\sub").c_str(), nullptr);
    writeFile(realDirectory + L"\\file.bin", "guarded contents");
    writeFile(realDirectory + L"\\sub\\file.bin", "nested contents");
  }
};

// --- orvo::sha256 -------------------------------------------------------------------------------

TEST_F(FileServices, DigestMatchesAnIndependentSha256) {
  const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 3 * 65536 + 17};
  unsigned seed = 7;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(std::to_string(size) + " bytes");
    const std::wstring path = work + L"\\digest.bin";
    const std::string bytes = randomBytes(size, seed++);
    writeFile(path, bytes);
    HANDLE file = orvo::lockedFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::uint64_t count = 12345;
    std::string digest;
    EXPECT_EQ(failureOf([&] { digest = orvo::sha256(file, size, &count); }), "");
    CloseHandle(file);
    EXPECT_EQ(digest, referenceDigest(bytes));
    EXPECT_EQ(count, size);
  }
}

TEST_F(FileServices, DigestLimitAdmitsTheLimitAndRefusesOneByteMore) {
  struct Case {
    std::size_t size;
    std::uint64_t limit;
    const char* word;
  };
  const Case cases[] = {
      {0, 0, ""},       {1, 0, "size"},         {4096, 4096, ""},   {4097, 4096, "size"},
      {4095, 4096, ""}, {65537, 65536, "size"}, {65536, 65536, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, limit " + std::to_string(c.limit));
    const std::wstring path = work + L"\\limit.bin";
    const std::string bytes = randomBytes(c.size, 3);
    writeFile(path, bytes);
    HANDLE file = orvo::lockedFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::uint64_t count = 12345;
    std::string digest;
    EXPECT_EQ(failureOf([&] { digest = orvo::sha256(file, c.limit, &count); }), c.word);
    CloseHandle(file);
    if (*c.word == '\0') {
      EXPECT_EQ(digest, referenceDigest(bytes));
      EXPECT_EQ(count, c.size);
    } else {
      EXPECT_EQ(count, 12345u) << "the count is stored only on success";
    }
  }
}

TEST_F(FileServices, DigestReadsFromTheStartWhateverTheFilePointer) {
  const std::wstring path = work + L"\\pointer.bin";
  const std::string bytes = randomBytes(100000, 11);
  writeFile(path, bytes);
  HANDLE file = orvo::lockedFile(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  char some[1000];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(file, some, sizeof(some), &read, nullptr));
  std::string first;
  std::string second;
  EXPECT_EQ(failureOf([&] { first = orvo::sha256(file, bytes.size()); }), "");
  EXPECT_EQ(failureOf([&] { second = orvo::sha256(file, bytes.size()); }), "");
  CloseHandle(file);
  EXPECT_EQ(first, referenceDigest(bytes));
  EXPECT_EQ(second, first);
}

TEST_F(FileServices, DigestOfAnUnusableHandleFails) {
  EXPECT_EQ(failureOf([] { orvo::sha256(INVALID_HANDLE_VALUE, 1000); }), "size");

  // Size readable, contents not: a handle without read access.
  const std::wstring path = work + L"\\noread.bin";
  writeFile(path, "some bytes");
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  std::uint64_t count = 12345;
  EXPECT_EQ(failureOf([&] { orvo::sha256(file, 1000, &count); }), "hash");
  CloseHandle(file);
  EXPECT_EQ(count, 12345u);
}

// --- orvo::lockedFile ---------------------------------------------------------------------------

TEST_F(FileServices, LockedFileOpensAPlainFileForReading) {
  for (const std::wstring& path : {realDirectory + L"\\file.bin", realDirectory + L"/file.bin"}) {
    HANDLE file = orvo::lockedFile(path);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[64];
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, buffer, sizeof(buffer), &read, nullptr));
    EXPECT_EQ(std::string(buffer, read), "guarded contents");
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr)) << "opened for reading only";
    CloseHandle(file);
  }
}

TEST_F(FileServices, LockedFileRefusesPathsItMustNotOpen) {
  const std::wstring file = realDirectory + L"\\file.bin";
  struct Case {
    const char* name;
    std::wstring path;
  };
  const Case cases[] = {
      {"empty", L""},
      {"drive only", L"C:"},
      {"drive root, three characters", L"C:\\"},
      {"directory", realDirectory},
      {"directory with trailing backslash", realDirectory + L"\\"},
      {"second colon (stream)", file + L":stream"},
      {"second colon (stream type)", file + L"::$DATA"},
      {"relative", L"real\\file.bin"},
      {"drive-relative", L"Z:file.bin"},
      {"forward slash after the drive", L"Z:/" + file.substr(3)},
      {"UNC", L"\\\\localhost\\share\\file.bin"},
      {"extended-length", L"\\\\?\\" + file},
      {"missing", realDirectory + L"\\missing.bin"},
      {"missing directory", work + L"\\nowhere\\file.bin"},
      {"directory link", linkDirectory + L"\\file.bin"},
      {"directory link, deeper", linkDirectory + L"\\sub\\file.bin"},
      {"directory link behind a forward slash", work + L"/link/file.bin"},
      {"directory link, mixed separators", work + L"\\link/sub\\file.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HANDLE handle = orvo::lockedFile(c.path);
    EXPECT_EQ(handle, INVALID_HANDLE_VALUE);
    if (handle != INVALID_HANDLE_VALUE) {
      CloseHandle(handle);
    }
  }
  // The files behind the refused links open through the plain path: the links made the refusals.
  for (const std::wstring& plain : {file, realDirectory + L"\\sub\\file.bin"}) {
    HANDLE handle = orvo::lockedFile(plain);
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandle(handle);
  }
}

TEST_F(FileServices, LockedFileKeepsWritersAndDeletersOutWhileHeld) {
  const std::wstring path = realDirectory + L"\\held.bin";
  writeFile(path, "held");
  HANDLE file = orvo::lockedFile(path);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(probe(L"write", path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_EQ(probe(L"delete", path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "readers stay welcome";
  CloseHandle(reader);
  CloseHandle(file);
  EXPECT_EQ(probe(L"write", path), 0u);
  EXPECT_EQ(probe(L"delete", path), 0u);
}

// --- orvo::sameFileAtPath ----------------------------------------------------------------------

// An open handle that lets others rename and replace the file (sharing delete access), unlike the
// helper's held files: what is compared here is what the path names at the call.
HANDLE openShared(const std::wstring& path) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

TEST_F(FileServices, SameFileAtPathComparesIdentityNotNameOrContents) {
  const std::wstring file = realDirectory + L"\\file.bin";
  const std::wstring twin = realDirectory + L"\\twin.bin";  // the same bytes, another file
  writeFile(twin, "guarded contents");
  const std::wstring hardLink = realDirectory + L"\\hard.bin";
  DeleteFileW(hardLink.c_str());
  ASSERT_TRUE(CreateHardLinkW(hardLink.c_str(), file.c_str(), nullptr)) << GetLastError();

  struct Case {
    const char* name;
    std::wstring held;  // opened by openShared
    std::wstring path;
    bool same;
  };
  const Case cases[] = {
      {"the same path", file, file, true},
      {"the same file, forward slash", file, realDirectory + L"/file.bin", true},
      {"the same file through a directory link on the way", file, linkDirectory + L"\\file.bin",
       true},
      {"the same file by a hard link", file, hardLink, true},
      {"another file with the same bytes", file, twin, false},
      {"a file of another directory", file, realDirectory + L"\\sub\\file.bin", false},
      {"nothing at the path", file, realDirectory + L"\\missing.bin", false},
      {"a directory at the path", file, realDirectory, false},
      {"the same directory", realDirectory, realDirectory, true},
      {"a directory link at the path, to the held directory", realDirectory, linkDirectory, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HANDLE held = openShared(c.held);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << GetLastError();
    EXPECT_EQ(orvo::sameFileAtPath(held, c.path), c.same);
    CloseHandle(held);
  }
  EXPECT_FALSE(orvo::sameFileAtPath(INVALID_HANDLE_VALUE, file)) << "no identity to compare";
  DeleteFileW(hardLink.c_str());
}

TEST_F(FileServices, SameFileAtPathSeesAFileReplacedUnderItsName) {
  const std::wstring path = realDirectory + L"\\replaced.bin";
  const std::wstring other = realDirectory + L"\\other.bin";
  writeFile(path, "verified");
  writeFile(other, "verified");
  const HANDLE held = openShared(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(orvo::sameFileAtPath(held, path));
  // The held file is renamed away (its handle shares delete access) and another takes its name.
  const std::wstring away = realDirectory + L"\\away.bin";
  DeleteFileW(away.c_str());
  ASSERT_TRUE(MoveFileExW(path.c_str(), away.c_str(), 0)) << GetLastError();
  ASSERT_TRUE(MoveFileExW(other.c_str(), path.c_str(), 0)) << GetLastError();
  EXPECT_TRUE(orvo::sameFileAtPath(held, away));
  EXPECT_FALSE(orvo::sameFileAtPath(held, path)) << "the held file no longer has this name";
  // Held files stay untouched by the check: still readable, still the original bytes.
  char buffer[16];
  DWORD read = 0;
  ASSERT_TRUE(ReadFile(held, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "verified");
  CloseHandle(held);
  DeleteFileW(away.c_str());
}

TEST_F(FileServices, SameFileAtPathDisturbsNoHolder) {
  // A holder that shares nothing but reading (as the helper holds its installer): the check's own
  // open asks for no access and shares everything, so it still succeeds.
  const std::wstring path = realDirectory + L"\\file.bin";
  const HANDLE held = orvo::lockedFile(path);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(orvo::sameFileAtPath(held, path));
  EXPECT_EQ(probe(L"write", path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(held);
}

// --- orvo::moduleDirectory ----------------------------------------------------------------------

void functionOfThisProgram() {}

TEST_F(FileServices, ModuleDirectoryOfTheProgramAndOfASystemLibrary) {
  const std::wstring own =
      orvo::moduleDirectory(reinterpret_cast<const void*>(&functionOfThisProgram));
  EXPECT_TRUE(samePath(own, windowsPath(ORVO_TEST_PROGRAM_DIR)));

  const void* system = reinterpret_cast<const void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTickCount64"));
  ASSERT_NE(system, nullptr);
  wchar_t expected[MAX_PATH];
  const UINT length = GetSystemDirectoryW(expected, MAX_PATH);
  ASSERT_GT(length, 0u);
  EXPECT_TRUE(samePath(orvo::moduleDirectory(system), std::wstring(expected, length)));
}

TEST_F(FileServices, ModuleDirectoryOfAnAddressOutsideEveryModuleFails) {
  int onTheStack = 0;
  std::vector<char> onTheHeap(64);
  EXPECT_EQ(failureOf([&] { orvo::moduleDirectory(&onTheStack); }), "module");
  EXPECT_EQ(failureOf([&] { orvo::moduleDirectory(onTheHeap.data()); }), "module");
}

// --- orvo::userSecurity -------------------------------------------------------------------------

TEST_F(FileServices, UserSecurityGrantsTheCurrentUserAloneFullInheritedAccess) {
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  PSID sid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;

  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const SECURITY_ATTRIBUTES attributes = orvo::userSecurity(descriptor);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_EQ(attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_EQ(attributes.lpSecurityDescriptor, descriptor);
  EXPECT_EQ(attributes.bInheritHandle, TRUE);
  EXPECT_TRUE(IsValidSecurityDescriptor(descriptor));

  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
  EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "no inheritance from the parent directory";
  EXPECT_NE(control & SE_SELF_RELATIVE, 0);

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(dacl, nullptr);
  ACL_SIZE_INFORMATION info{};
  ASSERT_TRUE(GetAclInformation(dacl, &info, sizeof(info), AclSizeInformation));
  ASSERT_EQ(info.AceCount, 1u);
  void* raw = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &raw));
  const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  EXPECT_EQ(ace->Mask, static_cast<ACCESS_MASK>(FILE_ALL_ACCESS));
  EXPECT_TRUE(EqualSid(const_cast<DWORD*>(&ace->SidStart), sid));
  LocalFree(descriptor);
}

// --- orvo::stateDirectory -----------------------------------------------------------------------

std::wstring localAppData() {
  PWSTR folder = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder))) {
    CoTaskMemFree(folder);
    throw std::runtime_error("no local application data folder");
  }
  std::wstring path = folder;
  CoTaskMemFree(folder);
  return path;
}

bool plainDirectory(const std::wstring& path) {
  const DWORD flags = GetFileAttributesW(path.c_str());
  return flags != INVALID_FILE_ATTRIBUTES && (flags & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (flags & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

TEST_F(FileServices, StateDirectoryIsCreatedOnceAndFoundAgain) {
  const std::wstring application = L"VarnokiOrvoTest-" + std::to_wstring(GetCurrentProcessId());
  const std::wstring top = localAppData() + L"\\" + application;
  const std::wstring expected = top + L"\\Updater";
  RemoveDirectoryW(expected.c_str());
  RemoveDirectoryW(top.c_str());
  ASSERT_EQ(GetFileAttributesW(top.c_str()), INVALID_FILE_ATTRIBUTES);

  std::wstring first;
  std::wstring second;
  EXPECT_EQ(failureOf([&] { first = orvo::stateDirectory(application); }), "");
  EXPECT_EQ(first, expected);
  EXPECT_TRUE(plainDirectory(top));
  EXPECT_TRUE(plainDirectory(expected));
  writeFile(expected + L"\\kept.txt", "kept");
  EXPECT_EQ(failureOf([&] { second = orvo::stateDirectory(application); }), "");
  EXPECT_EQ(second, expected);
  EXPECT_NE(GetFileAttributesW((expected + L"\\kept.txt").c_str()), INVALID_FILE_ATTRIBUTES)
      << "an existing state directory is used as it is";

  DeleteFileW((expected + L"\\kept.txt").c_str());
  RemoveDirectoryW(expected.c_str());
  RemoveDirectoryW(top.c_str());
}

// Planted by plant.sh: a file or a directory link where the application folder or "Updater"
// belongs.
TEST_F(FileServices, StateDirectoryRefusesFilesAndLinksInItsPlace) {
  for (const char* suffix : {"-file", "-link", "-inner-file", "-inner-link"}) {
    const std::string name = std::string(ORVO_PLATFORM_PLANTED) + suffix;  // ASCII
    SCOPED_TRACE(name);
    EXPECT_EQ(failureOf([&] { orvo::stateDirectory(std::wstring(name.begin(), name.end())); }),
              "state");
  }
}

}  // namespace
