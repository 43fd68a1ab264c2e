// Registry: typed values round trip, enumeration order, names without case, errors, the hive
// file as text and two processes writing at once.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "registry_hive.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Each int is cast to char, so values above 0x7F and zeros enter the string as raw bytes without
// ending it.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values)
        s.push_back(static_cast<char>(v));
    return s;
}

// Binary mode returns the hive text exactly as stored, including CR LF pairs.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The parent folders must exist before a hive file can be replaced by hand.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// There is one hive file per root name, for example HKEY_LOCAL_MACHINE maps to
// registry/HKEY_LOCAL_MACHINE.hive under PlatformRoot().
fs::path HiveFile(const char* root) {
    return PlatformRoot() / "registry" / (std::string(root) + ".hive");
}

class RegistryTest : public ::testing::Test {
  protected:
    // Each test hands a fresh scratch folder to UseEnvironmentRoot, so the hive files start out
    // absent.
    void SetUp() override { testsupport::UseEnvironmentRoot(testsupport::ScratchDir("registry")); }

    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void; a failure is still reported and the key returned.
    RegKey CreateKey(HKEY root, const char* path) {
        RegKey key;
        EXPECT_EQ(key.Create(root, path), ERROR_SUCCESS) << path;
        return key;
    }
};

struct TypedValue {
    const char* label;
    DWORD type;
    std::string data;
};

TEST_F(RegistryTest, EveryTypeRoundTripsThroughTheCallsAndTheHiveFile) {
    // Data must come back byte for byte: embedded zeros, a missing terminator, a 2-byte dword,
    // empty binary data and an unknown type number all round trip unchanged.
    const std::vector<TypedValue> cases = {
        {"sz", REG_SZ, std::string("C:\\Program Files\\Sonabrix\0", 26)},
        {"sz chinese", REG_SZ, Bytes({0xD6, 0xD0, 0xCE, 0xC4, 0})},
        {"sz quotes and controls", REG_SZ, std::string("a\"b\\c\nd\te\0f\0", 13)},
        {"sz unterminated", REG_SZ, "abc"},
        {"sz empty", REG_SZ, std::string(1, '\0')},
        {"expand", REG_EXPAND_SZ, std::string("%TEMP%\\x\0", 9)},
        {"multi", REG_MULTI_SZ, std::string("one\0two\0\0", 9)},
        {"multi empty", REG_MULTI_SZ, std::string(1, '\0')},
        {"multi odd", REG_MULTI_SZ, std::string("one\0\0two\0", 9)},
        {"dword", REG_DWORD, Bytes({0xE8, 0x03, 0, 0})},
        {"dword short", REG_DWORD, Bytes({0xFF, 0x01})},
        {"qword", REG_QWORD, Bytes({1, 2, 3, 4, 5, 6, 7, 0x80})},
        {"binary 0", REG_BINARY, ""},
        {"binary 1", REG_BINARY, Bytes({0})},
        {"binary 3", REG_BINARY, Bytes({0xFF, 0x00, 0x7F})},
        {"none", REG_NONE, Bytes({9})},
        {"big endian", REG_DWORD_BIG_ENDIAN, Bytes({0, 0, 1, 0})},
        {"resource list", REG_RESOURCE_LIST, Bytes({1, 2})},
        {"odd type number", 0x12345678, Bytes({0xAB})},
    };
    {
        // The key sits in a scope, so it is closed before the checks reopen the path.
        RegKey key = CreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences");
        for (const TypedValue& c : cases) {
            ASSERT_EQ(key.SetRaw(c.label, c.type, c.data), ERROR_SUCCESS) << c.label;
        }
    }
    auto check = [&](const char* when) {
        RegKey key;
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences"),
                  ERROR_SUCCESS);
        for (const TypedValue& c : cases) {
            DWORD type = 0;
            std::string data;
            ASSERT_EQ(key.QueryRaw(c.label, &type, &data), ERROR_SUCCESS) << c.label << when;
            EXPECT_EQ(type, c.type) << c.label << when;
            EXPECT_EQ(data, c.data) << c.label << when;
        }
    };
    // This check runs in the process that wrote the values.
    check(" (cached)");

    // Another process reads the file from scratch.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RegKey key;
        // bad is at most 20 (one open plus 19 values), which fits an exit status.
        int bad = key.Open(HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences") !=
                  ERROR_SUCCESS;
        for (const TypedValue& c : cases) {
            DWORD type = 0;
            std::string data;
            bad += key.QueryRaw(c.label, &type, &data) != ERROR_SUCCESS || type != c.type ||
                   data != c.data;
        }
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "values that another process read differently";
}

TEST_F(RegistryTest, WindowsCallsReportSizesAndShortBuffers) {
    RegKey key =
        CreateKey(HKEY_LOCAL_MACHINE,
                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Sonabrix_Cn.exe");
    ASSERT_EQ(key.SetString("Path", "D:\\"), ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // A null data pointer asks only for the size. "D:\" is 3 characters plus a zero, so 4 bytes.
    EXPECT_EQ(RegQueryValueEx(key.Get(), "Path", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 4u);

    BYTE small[3] = {};
    size = sizeof small;
    // A 3-byte buffer gets ERROR_MORE_DATA, and size is set to the 4 bytes needed.
    EXPECT_EQ(RegQueryValueEx(key.Get(), "Path", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 4u);

    BYTE buffer[256] = {};
    size = sizeof buffer;
    // Value names match regardless of case.
    EXPECT_EQ(RegQueryValueEx(key.Get(), "path", nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "D:\\");

    EXPECT_EQ(RegQueryValueEx(key.Get(), "Missing", nullptr, &type, buffer, &size),
              ERROR_FILE_NOT_FOUND);
    // The default value exists only once it is set.
    EXPECT_EQ(RegQueryValueEx(key.Get(), nullptr, nullptr, &type, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // An empty name sets the default value, which a null name then reads.
    ASSERT_EQ(key.SetString("", "default"), ERROR_SUCCESS);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key.Get(), nullptr, nullptr, &type, buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(reinterpret_cast<char*>(buffer), "default");

    char name[4];
    DWORD nameSize = sizeof name;
    // Index 1 is the default value, created after "Path", so values enumerate in creation order;
    // its name is empty.
    EXPECT_EQ(RegEnumValue(key.Get(), 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(name, "");
    // 2 bytes cannot hold "Path" and its zero.
    nameSize = 2;
    EXPECT_EQ(RegEnumValue(key.Get(), 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    nameSize = sizeof name;
    // Index 2 is past the two values.
    EXPECT_EQ(RegEnumValue(key.Get(), 2, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, SubKeysEnumerateInUpperCaseOrderAndValuesInCreationOrder) {
    RegKey parent = CreateKey(HKEY_CURRENT_USER, "Order");
    for (const char* name : {"b", "A", "c", "B2", "_x"})
        CreateKey(parent.Get(), name);
    std::vector<std::string> names;
    ASSERT_EQ(parent.EnumSubKeys(&names), ERROR_SUCCESS);
    // Names sort by their upper-case form: '_' (0x5F) sorts after 'C' (0x43), so "_x" is last. In
    // lower case it would come first, because 0x5F is below 'a' (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "B2", "c", "_x"}));

    char name[16];
    DWORD size = sizeof name;
    // On success, size is set to the name length without its zero.
    ASSERT_EQ(RegEnumKeyEx(parent.Get(), 2, name, &size), ERROR_SUCCESS);
    EXPECT_STREQ(name, "B2");
    EXPECT_EQ(size, 2u);
    size = sizeof name;
    EXPECT_EQ(RegEnumKeyEx(parent.Get(), 5, name, &size), ERROR_NO_MORE_ITEMS);

    ASSERT_EQ(parent.SetDword("zeta", 1), ERROR_SUCCESS);
    ASSERT_EQ(parent.SetDword("alpha", 2), ERROR_SUCCESS);
    ASSERT_EQ(parent.SetDword("mid", 3), ERROR_SUCCESS);
    // Writing to an existing name in other case replaces the data but keeps the first spelling
    // "zeta" and its position.
    ASSERT_EQ(parent.SetDword("ZETA", 4), ERROR_SUCCESS);  // same value: keeps its place
    ASSERT_EQ(parent.DeleteValue("alpha"), ERROR_SUCCESS);
    ASSERT_EQ(parent.SetDword("alpha", 5), ERROR_SUCCESS);  // new again: goes last
    std::vector<RegValueData> values;
    ASSERT_EQ(parent.EnumValues(&values), ERROR_SUCCESS);
    ASSERT_EQ(values.size(), 3u);
    EXPECT_EQ(values[0].name, "zeta");
    EXPECT_EQ(values[1].name, "mid");
    EXPECT_EQ(values[2].name, "alpha");
    DWORD zeta = 0;
    ASSERT_EQ(parent.QueryDword("Zeta", &zeta), ERROR_SUCCESS);
    EXPECT_EQ(zeta, 4u);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseButKeepTheirSpelling) {
    CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry");
    RegKey key;
    // Every path component matches regardless of case.
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "software\\NORVA\\sonabrix\\v1.00\\retry"),
              ERROR_SUCCESS);
    RegKey norva;
    ASSERT_EQ(norva.Open(HKEY_LOCAL_MACHINE, "Software\\norva", KEY_READ), ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(norva.EnumSubKeys(&names), ERROR_SUCCESS);
    // The enumeration returns the spelling given at creation, not the one used to open.
    EXPECT_EQ(names, std::vector<std::string>{"Sonabrix"});

    // Creating with other case opens the existing key.
    DWORD disposition = 0;
    RegKey again;
    ASSERT_EQ(again.Create(HKEY_LOCAL_MACHINE, "SOFTWARE\\NORVA", KEY_ALL_ACCESS, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

    // Two Chinese names whose second bytes differ like 'A' and 'a' are different names: the
    // comparison works on characters, not bytes.
    RegKey parent = CreateKey(HKEY_CURRENT_USER, "Dbcs");
    CreateKey(parent.Get(), "\x81\x41");
    CreateKey(parent.Get(), "\x81\x61");
    ASSERT_EQ(parent.EnumSubKeys(&names), ERROR_SUCCESS);
    // Two names means the second create made a new key instead of opening the first.
    EXPECT_EQ(names.size(), 2u);
    // Full-width Latin letters fold like ASCII ones ("ＡＢ" and "ａｂ" in GBK).
    CreateKey(parent.Get(), "\xA3\xC1\xA3\xC2");
    RegKey folded;
    EXPECT_EQ(folded.Open(parent.Get(), "\xA3\xE1\xA3\xE2"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, ErrorsMatchWindows) {
    RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Timeout"),
              ERROR_FILE_NOT_FOUND);
    // A leading backslash or an empty component between two backslashes is a bad path.
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "\\Leading"), ERROR_BAD_PATHNAME);
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "a\\\\b"), ERROR_BAD_PATHNAME);
    // A handle value that was never returned by an open is rejected.
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(std::uintptr_t{0x1234567})), ERROR_INVALID_HANDLE);
    // Closing a predefined root succeeds.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);

    CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry");
    ASSERT_EQ(
        key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry", KEY_QUERY_VALUE),
        ERROR_SUCCESS);
    // A handle opened with KEY_QUERY_VALUE can read but not set values.
    EXPECT_EQ(key.SetDword("pktRetry", 3), ERROR_ACCESS_DENIED);
    char name[8];
    DWORD size = sizeof name;
    // Listing sub-keys is also refused for this handle.
    EXPECT_EQ(RegEnumKeyEx(key.Get(), 0, name, &size), ERROR_ACCESS_DENIED);
    RegKey readOnly;
    ASSERT_EQ(readOnly.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva", KEY_READ), ERROR_SUCCESS);
    HKEY child = nullptr;
    // Creating under a KEY_READ handle is refused.
    EXPECT_EQ(RegCreateKeyEx(readOnly.Get(), "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &child,
                             nullptr),
              ERROR_ACCESS_DENIED);

    // A key with sub-keys is not deleted by RegDeleteKey; RegDeleteTree takes everything.
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva"), ERROR_SUCCESS);
    DWORD value = 0;
    // An open handle to a removed key reports ERROR_KEY_DELETED, not ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(key.QueryDword("pktRetry", &value), ERROR_KEY_DELETED);
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva"), ERROR_FILE_NOT_FOUND);
    RegKey software;
    // RegDeleteTree removed only Norva; its parent SOFTWARE remains.
    ASSERT_EQ(software.Open(HKEY_LOCAL_MACHINE, "SOFTWARE"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteTreeWithoutSubKeyEmptiesTheKey) {
    RegKey key = CreateKey(HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Player\\Skins");
    ASSERT_EQ(key.SetString("LastViewedSkin", "x"), ERROR_SUCCESS);
    CreateKey(key.Get(), "Sub\\Deeper");
    // A null sub-key empties the key's values and sub-keys but keeps the key itself.
    ASSERT_EQ(RegDeleteTree(key.Get(), nullptr), ERROR_SUCCESS);
    // The starting 9s prove the call wrote both counts.
    DWORD subKeys = 9, values = 9;
    ASSERT_EQ(RegQueryInfoKey(key.Get(), &subKeys, nullptr, &values, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 0u);
    // Deleting the handle's own key works now that it has no sub-keys; later use of the handle
    // reports ERROR_KEY_DELETED.
    EXPECT_EQ(RegDeleteKey(key.Get(), ""), ERROR_SUCCESS);  // the handle's own key
    EXPECT_EQ(key.SetString("x", "y"), ERROR_KEY_DELETED);
}

TEST_F(RegistryTest, KeyInfoCoversTheAnsiAndTheUtf16Forms) {
    RegKey key = CreateKey(HKEY_CURRENT_USER, "Info");
    CreateKey(key.Get(), "abc");
    CreateKey(key.Get(), "\xD6\xD0\xCE\xC4");  // two Chinese characters: 4 ANSI bytes
    ASSERT_EQ(key.SetString("name", "\xD2\xF4\xC0\xD6"), ERROR_SUCCESS);  // 2 chars + zero
    ASSERT_EQ(key.SetBinary("blob", std::string(7, 'x')), ERROR_SUCCESS);
    DWORD subKeys = 0, maxKey = 0, values = 0, maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(key.Get(), &subKeys, &maxKey, &values, &maxName, &maxData),
              ERROR_SUCCESS);
    EXPECT_EQ(subKeys, 2u);
    // The longest sub-key name is counted in ANSI bytes: 4 beats "abc" at 3.
    EXPECT_EQ(maxKey, 4u);
    EXPECT_EQ(values, 2u);
    EXPECT_EQ(maxName, 4u);
    // The blob's 7 bytes exceed the string's size in either form (5 as ANSI, 6 as UTF-16).
    EXPECT_EQ(maxData, 7u);
    ASSERT_EQ(key.SetString("long", "abcdefgh"), ERROR_SUCCESS);  // 18 bytes as UTF-16
    ASSERT_EQ(RegQueryInfoKey(key.Get(), nullptr, nullptr, nullptr, nullptr, &maxData),
              ERROR_SUCCESS);
    // "abcdefgh" plus its zero is 9 code units of 2 bytes each, 18 in all, so the larger UTF-16
    // size is reported rather than 9.
    EXPECT_EQ(maxData, 18u);
}

TEST_F(RegistryTest, HiveFileIsReadableTextAndHandEditsAreSeen) {
    RegKey key = CreateKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry");
    ASSERT_EQ(key.SetDword("pktIoTimeout", 1000), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("Title", "\xD6\xD0\xCE\xC4"), ERROR_SUCCESS);
    std::string text = ReadFile(HiveFile("HKEY_LOCAL_MACHINE"));
    EXPECT_NE(text.find("[SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry]\n"), std::string::npos);
    // A dword is written as 8 lower-case hex digits: 1000 is 0x3e8.
    EXPECT_NE(text.find("\"pktIoTimeout\"=dword:000003e8\n"), std::string::npos);
    EXPECT_NE(text.find("\"Title\"=\"\xE4\xB8\xAD\xE6\x96\x87\"\n"), std::string::npos)
        << "strings are kept as UTF-8";

    // The hand-written text uses CR LF and a header line. 0xbb8 is 3000, read through the handle
    // opened earlier, so the file's current contents are used.
    WriteFile(HiveFile("HKEY_LOCAL_MACHINE"),
              "Sonabrix registry hive 1\r\n[SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry]\r\n"
              "\"pktIoTimeout\"=dword:00000bb8\r\n");
    DWORD value = 0;
    ASSERT_EQ(key.QueryDword("pktIoTimeout", &value), ERROR_SUCCESS);
    EXPECT_EQ(value, 3000u);
}

TEST_F(RegistryTest, CorruptHiveIsReportedAndLeftAlone) {
    const std::string broken = "Sonabrix registry hive 1\n[Key]\n\"v\"=dword:zz\n";
    WriteFile(HiveFile("HKEY_CURRENT_USER"), broken);
    RegKey key;
    // The corrupt hive makes the call fail with ERROR_REGISTRY_CORRUPT, and the file is not
    // rewritten.
    EXPECT_EQ(key.Create(HKEY_CURRENT_USER, "Other"), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(ReadFile(HiveFile("HKEY_CURRENT_USER")), broken);
    // The other roots are separate files and keep working.
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Other"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, TwoProcessesWritingLoseNothing) {
    constexpr int kEach = 60;
    CreateKey(HKEY_CURRENT_USER, "Shared");
    // Each process writes its own value names; every tenth round also creates a sub-key.
    auto writeValues = [](const char* prefix) {
        int failures = 0;
        for (int i = 0; i < kEach; ++i) {
            // A fresh handle each time, as separate program runs would do.
            RegKey key;
            failures += key.Open(HKEY_CURRENT_USER, "Shared", KEY_ALL_ACCESS) != ERROR_SUCCESS;
            failures +=
                key.SetDword(prefix + std::to_string(i), static_cast<DWORD>(i)) != ERROR_SUCCESS;
            // i runs from 0 to 59, so i % 10 == 0 holds for 0, 10, 20, 30, 40 and 50: 6 sub-keys
            // per process, 12 in all.
            if (i % 10 == 0) {
                RegKey sub;
                failures += sub.Create(key.Get(), prefix + std::string("sub") +
                                                      std::to_string(i)) != ERROR_SUCCESS;
            }
        }
        return failures;
    };
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(writeValues("child-") == 0 ? 0 : 1);
    EXPECT_EQ(writeValues("parent-"), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    RegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, "Shared"), ERROR_SUCCESS);
    std::vector<RegValueData> values;
    ASSERT_EQ(key.EnumValues(&values), ERROR_SUCCESS);
    // 120 values mean no process's write replaced the other's.
    EXPECT_EQ(values.size(), 2u * kEach);
    for (const char* prefix : {"parent-", "child-"}) {
        for (int i = 0; i < kEach; ++i) {
            DWORD value = 0;
            EXPECT_EQ(key.QueryDword(prefix + std::to_string(i), &value), ERROR_SUCCESS)
                << prefix << i;
            EXPECT_EQ(value, static_cast<DWORD>(i));
        }
    }
    std::vector<std::string> subKeys;
    ASSERT_EQ(key.EnumSubKeys(&subKeys), ERROR_SUCCESS);
    EXPECT_EQ(subKeys.size(), 2u * (kEach / 10));
}

TEST(RegistryRootNames, MapBothWays) {
    EXPECT_STREQ(RootKeyName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
    EXPECT_STREQ(RootKeyName(HKEY_CURRENT_USER), "HKEY_CURRENT_USER");
    EXPECT_STREQ(RootKeyName(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
    EXPECT_STREQ(RootKeyName(HKEY_USERS), "HKEY_USERS");
    EXPECT_STREQ(RootKeyName(HKEY_CURRENT_CONFIG), "HKEY_CURRENT_CONFIG");
    // RootKeyName gives this handle value a name, yet RootKeyFromName below does not map that name
    // back.
    EXPECT_STREQ(RootKeyName(reinterpret_cast<HKEY>(std::uintptr_t{0x80000006})), "HKEY_DYN_DATA");
    EXPECT_EQ(RootKeyFromName("HKEY_CURRENT_USER"), HKEY_CURRENT_USER);
    EXPECT_EQ(RootKeyFromName("HKEY_DYN_DATA"), nullptr);
    // Name lookup is case-sensitive.
    EXPECT_EQ(RootKeyFromName("hkey_current_user"), nullptr);
}

TEST(RegistryHiveText, RejectsWhatItCannotRepresentExactly) {
    // The cases are: a missing header, a value before any key, an empty path component, a qword
    // with two digits, an odd number of hex digits, an unterminated string, a multi list ending in
    // a comma, a type number too large for a DWORD and a bad percent escape.
    const char* const broken[] = {
        "not a hive\n",
        "Sonabrix registry hive 1\n\"v\"=dword:00000001\n",  // value before any key
        "Sonabrix registry hive 1\n[a\\\\b]\n",
        "Sonabrix registry hive 1\n[a]\n\"v\"=qword:01\n",
        "Sonabrix registry hive 1\n[a]\n\"v\"=hex:0\n",
        "Sonabrix registry hive 1\n[a]\n\"v\"=\"open\n",
        "Sonabrix registry hive 1\n[a]\n\"v\"=multi:\"a\",\n",
        "Sonabrix registry hive 1\n[a]\n\"v\"=hex(99999999999):00\n",
        "Sonabrix registry hive 1\n[a%zz]\n",
    };
    for (const char* text : broken) {
        detail::HiveKey root;
        EXPECT_FALSE(detail::ParseHive(text, &root)) << text;
    }
    detail::HiveKey empty;
    // Empty text parses without a header, as an empty hive.
    EXPECT_TRUE(detail::ParseHive("", &empty));

    // A backslash written as %5C is part of one name, and stays so when written back.
    detail::HiveKey escaped;
    // %5C inside a bracketed path is a literal backslash within one name, while the plain
    // backslash still separates "c".
    ASSERT_TRUE(detail::ParseHive("Sonabrix registry hive 1\n[a%5Cb\\c]\n", &escaped));
    ASSERT_NE(escaped.FindSubKey("a\\b"), nullptr);
    EXPECT_NE(escaped.FindSubKey("a\\b")->FindSubKey("c"), nullptr);
    EXPECT_NE(detail::SerializeHive(escaped, "HKEY_USERS").find("[a%5Cb\\c]"), std::string::npos);
}

}  // namespace
}  // namespace plat
