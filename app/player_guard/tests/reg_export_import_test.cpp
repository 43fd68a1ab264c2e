// The registry export and import of the media player backup: the exact file form, and a round
// trip that leaves the keys exactly as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "player_guard/reg_export_import.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;
using plat::RegKey;

// A key of the tests' own under HKEY_CURRENT_USER, not one of the player's.
constexpr const char* kPrefs = "Software\\Test\\Prefs";

// Raw bytes, so files compare byte for byte, byte order mark and zero bytes included.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every value of a key tree, by "key path|value name" (upper-cased names: the registry
// ignores case), as type and bytes.
using Snapshot = std::map<std::string, std::pair<plat::DWORD, std::string>>;

// Walks the tree depth first; a key that cannot be opened adds nothing, and each open key adds a
// "path|" marker so an empty key still counts, then its values, then its subkeys. The default
// value, having an empty name, shares the marker's entry and replaces it.
void Collect(plat::HKEY parent, const std::string& path, Snapshot* out) {
    RegKey key;
    if (key.Open(parent, path) != plat::ERROR_SUCCESS)
        return;
    std::vector<plat::RegValueData> values;
    key.EnumValues(&values);
    (*out)[path + "|"] = {0xFFFFFFFF, "key"};
    for (const auto& v : values)
        (*out)[path + "|" + v.name] = {v.type, v.data};
    std::vector<std::string> subKeys;
    key.EnumSubKeys(&subKeys);
    for (const auto& s : subKeys)
        Collect(parent, path + "\\" + s, out);
}

class RegExportImportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("reg"));
        // The file lives in a scratch folder of its own.
        file_ = testsupport::ScratchDir("regfile") / "WMP_REG.BAK";
    }
    // Drops any version override a test set, so the next test sees no override.
    void TearDown() override { plat::OverrideWindowsVersion(std::nullopt); }

    // The tree the expected file describes.
    static void BuildTree() {
        // One value of each kind: the default value, strings, a DWORD, binary of lengths 1 to 3,
        // expandable and multi strings, a resource list, a QWORD, a typeless value, a name holding
        // '=', and ANSI name and data; plus an empty subkey and a two-level one.
        RegKey prefs;
        ASSERT_EQ(prefs.Create(plat::HKEY_CURRENT_USER, kPrefs), plat::ERROR_SUCCESS);
        prefs.SetString("", "default");
        prefs.SetString("Folder", "C:\\Program Files\\Player");
        prefs.SetDword("Volume", 42);
        // The explicit lengths keep the zero byte in "Two", where a plain C string would end.
        prefs.SetBinary("One", std::string("\x7f", 1));
        prefs.SetBinary("Two", std::string("\x00\xff", 2));
        prefs.SetBinary("Three", std::string("\x01\x02\x03", 3));
        prefs.SetExpandString("Expand", "%A%\\x");
        prefs.SetMultiString("Multi", {"a", "bc"});
        prefs.SetRaw("Resources", plat::REG_RESOURCE_LIST, std::string("\xde\xad", 2));
        prefs.SetQword("Big", 0x0102030405060708ull);
        prefs.SetRaw("Nothing", plat::REG_NONE, "");
        prefs.SetString("a=b", "x=y");
        prefs.SetString(plat::Utf8ToAnsi("标题"), plat::Utf8ToAnsi("音乐库"));
        RegKey beta, alpha, deep;
        beta.Create(prefs.Get(), "beta");
        alpha.Create(prefs.Get(), "Alpha");
        alpha.SetDword("Level", 1);
        deep.Create(alpha.Get(), "Deep");
        deep.SetString("Note", "deep");
    }

    fs::path file_;
};

TEST_F(RegExportImportTest, ExportWritesEveryValueTypeInTheFileForm) {
    BuildTree();
    ASSERT_TRUE(CRegExportImport::Export("HKEY_CURRENT_USER", kPrefs, file_));
    // Compared with a stored expected file as whole bytes, so any change in layout, order or
    // encoding fails.
    EXPECT_EQ(ReadBytes(file_), ReadBytes(fs::path(PLAYER_GUARD_TEST_DATA) / "export_expected.reg"));
}

TEST_F(RegExportImportTest, HeaderFollowsThePlatform) {
    plat::WindowsVersion nonNt;
    nonNt.platformId = plat::VER_PLATFORM_WIN32_WINDOWS;
    nonNt.major = 4;
    nonNt.minor = 90;
    // A non-NT platform, version 4.90, for which the header differs.
    plat::OverrideWindowsVersion(nonNt);
    ASSERT_TRUE(CRegExportImport::Export("HKEY_CURRENT_USER", kPrefs, file_));
    // The first 20 bytes: the little-endian byte order mark and nine UTF-16 units ending in a line
    // feed; the literal is split so "\0" and the "4" after it do not join into one octal escape.
    EXPECT_EQ(ReadBytes(file_).substr(0, 20),
              std::string("\xFF\xFER\0E\0G\0E\0D\0I\0T\0" "4\0\n\0", 20));
}

// A player that had no preferences yet has none again after the restore, whatever a rip set.
TEST_F(RegExportImportTest, AKeyMissingAtTheExportHasNoValuesAfterTheImport) {
    // Exported before BuildTree, with no key there at all.
    ASSERT_TRUE(CRegExportImport::Export("HKEY_CURRENT_USER", kPrefs, file_));
    {
        RegKey prefs;
        prefs.Create(plat::HKEY_CURRENT_USER, kPrefs);
        prefs.SetString("RecordPath", "C:\\Rip");
    }
    ASSERT_TRUE(CRegExportImport::Import(file_));
    Snapshot after;
    Collect(plat::HKEY_CURRENT_USER, kPrefs, &after);
    // Only the key's marker is left: the import removed the value added after the export but kept
    // the key.
    EXPECT_EQ(after, (Snapshot{{std::string(kPrefs) + "|", {0xFFFFFFFF, "key"}}}));
}

TEST_F(RegExportImportTest, ImportRestoresExactlyTheExportedValues) {
    BuildTree();
    Snapshot before;
    // Taken before the export, so it is what the file should bring back.
    Collect(plat::HKEY_CURRENT_USER, kPrefs, &before);
    ASSERT_TRUE(CRegExportImport::Export("HKEY_CURRENT_USER", kPrefs, file_));

    // What a rip does to the settings: values changed, added, removed, a key added.
    {
        RegKey prefs, alpha, deep, gamma;
        prefs.Open(plat::HKEY_CURRENT_USER, kPrefs, plat::KEY_ALL_ACCESS);
        prefs.SetString("Folder", "D:\\Elsewhere");
        prefs.SetDword("Volume", 7);
        prefs.SetBinary("Three", "\x09");
        prefs.DeleteValue("a=b");
        prefs.DeleteValue("");
        prefs.SetString("RecordPath", "C:\\Rip");
        alpha.Open(prefs.Get(), "Alpha", plat::KEY_ALL_ACCESS);
        alpha.SetDword("Added", 3);
        deep.Open(alpha.Get(), "Deep", plat::KEY_ALL_ACCESS);
        deep.DeleteValue("Note");
        gamma.Create(prefs.Get(), "Gamma");
        gamma.SetString("Kept", "yes");
    }
    ASSERT_TRUE(CRegExportImport::Import(file_));

    Snapshot after;
    Collect(plat::HKEY_CURRENT_USER, kPrefs, &after);
    // A key the file does not name keeps what it has.
    EXPECT_EQ(after.erase(std::string(kPrefs) + "\\Gamma|Kept"), 1u);
    EXPECT_EQ(after.erase(std::string(kPrefs) + "\\Gamma|"), 1u);
    EXPECT_EQ(after, before);
}

// Lines as other writers of the form put them, and the value each gives.
TEST_F(RegExportImportTest, ImportReadsEachLineForm) {
    // Each line gives one value: spaces around '=', names holding '=', lower-case hex, hex(4) read
    // as a DWORD, hex(7) as a multi-string, and an unknown prefix kept as text. Strings keep their
    // ending zero, so "d" is two bytes, and dword:0000ff01 is stored low byte first as 01 ff 00
    // 00.
    struct Case {
        const char* line;
        const char* name;
        plat::DWORD type;
        std::string bytes;
    } cases[] = {
        {"@ = \"d\"", "", plat::REG_SZ, std::string("d\0", 2)},
        {"\"p\" = \"C:\\\\x\\\\y\"", "p", plat::REG_SZ, std::string("C:\\x\\y\0", 7)},
        {"\"k=v\" = dword:0000ff01", "k=v", plat::REG_DWORD, std::string("\x01\xff\0\0", 4)},
        {"\"k=v=w\" = \"s t\"", "k=v=w", plat::REG_SZ, std::string("s t\0", 4)},
        {"\"h\" = hex:0A,0b,0c", "h", plat::REG_BINARY, "\x0a\x0b\x0c"},
        {"\"n\" = hex(4):05,00,00,00", "n", plat::REG_DWORD, std::string("\x05\0\0\0", 4)},
        {"\"m\" = hex(7):61,00,00,00,00,00", "m", plat::REG_MULTI_SZ, std::string("a\0\0", 3)},
        {"\"t\" = time:12", "t", plat::REG_SZ, std::string("time:12\0", 8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        std::string text = std::string("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\") +
                           kPrefs + "]\n" + c.line + "\n";
        // Encodes the text as UTF-16 little-endian behind the byte order mark, low byte first: 'W'
        // (0x0057) becomes 57 00.
        std::u16string wide = plat::Utf8ToUtf16(text);
        std::string bytes = "\xFF\xFE";
        for (char16_t u : wide) {
            bytes += static_cast<char>(u & 0xFF);
            bytes += static_cast<char>(u >> 8);
        }
        std::ofstream(file_, std::ios::binary | std::ios::trunc) << bytes;
        ASSERT_TRUE(CRegExportImport::Import(file_));
        RegKey key;
        ASSERT_EQ(key.Open(plat::HKEY_CURRENT_USER, kPrefs), plat::ERROR_SUCCESS);
        std::vector<plat::RegValueData> values;
        key.EnumValues(&values);
        // One value only: the previous case's value is gone, so importing a key's section leaves
        // just the values the file lists.
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].name, c.name);
        EXPECT_EQ(values[0].type, c.type);
        // Multi-string bytes come back one byte per character: the six bytes of hex(7)
        // 61,00,00,00,00,00 give a, zero, zero.
        EXPECT_EQ(values[0].data, c.bytes);
    }
}

TEST_F(RegExportImportTest, ImportOfAMissingFileChangesNothing) {
    BuildTree();
    Snapshot before, after;
    Collect(plat::HKEY_CURRENT_USER, kPrefs, &before);
    // Nothing writes this name, so Import fails without touching the tree.
    EXPECT_FALSE(CRegExportImport::Import(file_.parent_path() / "absent.bak"));
    Collect(plat::HKEY_CURRENT_USER, kPrefs, &after);
    EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace sonabrix
