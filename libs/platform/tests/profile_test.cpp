// Private profile files: lookups, key and section lists with Windows' truncation, quotes and
// blanks, deletions, writing, encodings and two writers at once.
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/folders.h"
#include "scoped_env.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// Reads the whole file in binary mode, so CR LF pairs, byte-order marks and zero bytes reach the
// test exactly as stored; a file that cannot be opened yields an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Creates the parent folders first, then writes in binary mode so no line-break translation
// happens; the temporary stream is closed at the end of the statement, so the bytes are on disk
// before the next call.
void WriteFile(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// SetUp only picks a fresh scratch folder and a file path; it creates no file, so a test that
// writes nothing works on an absent file.
class ProfileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::ScratchDir("profile");
        file_ = (dir_ / "Sonabrix_Cn.cfg").string();
    }
    // The pointer stays valid as long as the fixture lives and file_ is not reassigned.
    const char* File() const { return file_.c_str(); }

    // The call's result and the whole buffer, which starts filled with 0x7F.
    std::pair<DWORD, std::string> Get(const char* section, const char* key, const char* def,
                                      DWORD size) {
        // The 0x7F filler shows exactly which bytes the call wrote. For example, the 29-byte
        // section list expects 0x7F still in its last byte.
        std::string buffer(size, '\x7F');
        // The size passed is the buffer's full length, so the call may write up to every byte of
        // it.
        DWORD n = GetPrivateProfileString(section, key, def, buffer.data(), size, File());
        return {n, buffer};
    }
    std::string Value(const char* section, const char* key) {
        char buffer[260];
        GetPrivateProfileString(section, key, "<none>", buffer, sizeof buffer, File());
        // The string is built up to the first zero byte the call wrote.
        return buffer;
    }

    // Fresh per test, so files written by one test are never seen by another.
    fs::path dir_;
    std::string file_;
};

// Windows' own behaviour for this file is recorded in Wine's profile tests.
constexpr std::string_view kWineContent =
    "[section1]\r\nname1=val1\r\nname2=\"val2\"\r\nname3\r\nname4=a\r\n[section2]\r\n";

// Truncation rules traced through the table. A full list returns its length without the final
// zero: "section1\0section2\0" is 18. A cut list returns size minus 2: at 16 bytes,
// "section1\0secti\0\0" returns 14. A 19-byte buffer fits the 19-byte key list exactly, yet it
// returns 17 because no spare byte is left. A cut value returns size minus 1: "val" at size 4
// returns 3.
TEST_F(ProfileTest, ValuesAndListsFollowWindowsTruncationRules) {
    WriteFile(file_, kWineContent);
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        DWORD size;
        DWORD result;
        // The expected bytes include embedded zeros; only this many leading bytes of the buffer
        // are compared.
        std::string buffer;
    };
    using namespace std::string_literals;
    // A null section lists sections and a null key lists keys. Blanks around names and case
    // differences are ignored. A line with no '=' is neither listed nor found. Trailing blanks of
    // the default are dropped, and a null default gives an empty string and 0.
    const Case cases[] = {
        {nullptr, "name1", "default", 260, 18, "section1\0section2\0\0"s},
        {"section1", nullptr, "default", 260, 18, "name1\0name2\0name4\0\0"s},  // no name3
        {nullptr, "name1", "default", 16, 14, "section1\0secti\0\0"s},
        {"section1", nullptr, "default", 16, 14, "name1\0name2\0na\0\0"s},
        {"section1", nullptr, "default", 19, 17, "name1\0name2\0name4\0\0"s},  // no spare byte
        {"section1", nullptr, "default", 20, 18, "name1\0name2\0name4\0\0"s},
        {"section1", "name1", "default", 4, 3, "val\0"s},
        {"section1", "name1", "default", 5, 4, "val1\0"s},
        {"section1", "name4", "default", 1, 0, "\0"s},
        {"section1", "name2", "default", 260, 4, "val2\0"s},  // quotes removed
        {"section1", "NaMe1", "default", 260, 4, "val1\0"s},
        {"  section1 ", " name1  ", "default", 260, 4, "val1\0"s},
        {"section1", "name3", "default", 260, 7, "default\0"s},  // no '=': no value
        {"section1", "", "default", 260, 7, "default\0"s},
        {"section1", "notakey", "default  ", 260, 7, "default\0"s},
        {"section1", "notakey", "one two  ", 260, 7, "one two\0"s},
        {"section1", "notakey", nullptr, 260, 0, "\0"s},
        {"notasection", "name1", "default", 260, 7, "default\0"s},
        {"section2", nullptr, "default", 260, 7, "default\0"s},  // empty section: default
        {"", "name1", "default", 260, 7, "default\0"s},
    };
    for (const Case& c : cases) {
        auto [n, buffer] = Get(c.section, c.key, c.def, c.size);
        // The label identifies the failing case, because the table rows have no names of their
        // own.
        std::string label = std::string(c.section ? c.section : "(null)") + "/" +
                            (c.key ? c.key : "(null)") + "/" + std::to_string(c.size);
        EXPECT_EQ(n, c.result) << label;
        // Bytes past the expected prefix are not checked, so the filler there may or may not
        // remain.
        EXPECT_EQ(buffer.substr(0, c.buffer.size()), c.buffer) << label;
    }

    // With a size of 0 the call returns 0 and writes nothing, not even a terminating zero.
    char untouched[4] = "xyz";
    EXPECT_EQ(GetPrivateProfileString("section1", "name1", "d", untouched, 0, File()), 0u);
    EXPECT_STREQ(untouched, "xyz");
}

TEST_F(ProfileTest, SectionNameListsWithExactAndShortBuffers) {
    // The blanks inside "[ section1 ]" are trimmed, so the list shows plain "section1".
    WriteFile(file_, "[ section1 ]\r\n[section2]\r\n[section3]\r\n");
    using namespace std::string_literals;
    // The full list is 28 bytes (three 8-byte names, each with its zero, plus the final zero).
    // With 29 bytes of room it returns 27 and leaves the last byte untouched.
    EXPECT_EQ(Get(nullptr, nullptr, "", 29),
              std::make_pair(DWORD{27}, "section1\0section2\0section3\0\0\x7F"s));
    // An exact fit counts as truncated: 28 bytes return 26, which is size minus 2, while the
    // content stays the same as the full list.
    EXPECT_EQ(Get(nullptr, nullptr, "", 28),
              std::make_pair(DWORD{26}, "section1\0section2\0section3\0\0"s));
    // At 27 bytes the last name loses one letter so that both closing zeros fit, and the call
    // returns 25.
    EXPECT_EQ(Get(nullptr, nullptr, "", 27),
              std::make_pair(DWORD{25}, "section1\0section2\0section\0\0"s));
    EXPECT_EQ(GetPrivateProfileSectionNames(File()),
              (std::vector<std::string>{"section1", "section2", "section3"}));

    std::string missing = (dir_ / "not_here.ini").string();
    char buffer[10];
    std::memset(buffer, 'c', sizeof buffer);
    // For a file that does not exist, the list call returns 0 and writes a single zero; buffer[1]
    // keeps its 'c', so no second zero is added.
    EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buffer, 10, missing.c_str()), 0u);
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'c');
}

TEST_F(ProfileTest, QuotesBlanksAndFirstMatch) {
    // The leading comment line holds an '=' but is never taken as a key. The two sections differ
    // only in case.
    WriteFile(file_,
              "; comment=not a key\n"
              "[Users]\n"
              "  Taro   =   \"  spaced  \"  \n"
              "single='x'\n"
              "odd=\"x\n"
              "lone=\"\n"
              "empty=\"\"\n"
              "mixed=\"x'\n"
              "dup=first\n"
              "DUP=second\n"
              "[users]\n"
              "dup=other section\n"
              "late=only here\n");
    // The key matches regardless of case or surrounding blanks. Blanks outside the quotes are
    // dropped, while those inside a matched pair are kept.
    EXPECT_EQ(Value("users", "taro"), "  spaced  ");
    EXPECT_EQ(Value("Users", "single"), "x");
    // Quotes are removed only when they match at both ends. A lone quote, an unmatched quote or a
    // mixed pair stays in the value.
    EXPECT_EQ(Value("Users", "odd"), "\"x");
    EXPECT_EQ(Value("Users", "lone"), "\"");
    EXPECT_EQ(Value("Users", "empty"), "");
    EXPECT_EQ(Value("Users", "mixed"), "\"x'");
    // Key lookup ignores case, so with both "dup" and "DUP" present the first line wins.
    EXPECT_EQ(Value("USERS", "Dup"), "first");
    EXPECT_EQ(Value("Users", "late"), "<none>") << "only the first section of a name counts";
    // The key list keeps each key's spelling and both case variants of dup. It ignores the comment
    // and takes only the first "users" section.
    EXPECT_EQ(GetPrivateProfileKeyNames("users", File()),
              (std::vector<std::string>{"Taro", "single", "odd", "lone", "empty", "mixed", "dup",
                                        "DUP"}));
}

TEST_F(ProfileTest, AnsiBytesAreKeptAndTwoByteCharactersNeverSplit) {
    // ScopedEnv sets SONABRIX_ACP for the rest of this test only.
    ScopedEnv acp("SONABRIX_ACP", nullptr);
    // "用户" as user name, a title, and a broken header whose second byte looks like ']'.
    WriteFile(file_,
              "[\xD3\xC3\xBB\xA7:Settings]\r\n"
              "SendToDicCD001=\xD6\xD0\xCE\xC4\xD2\xF4\xC0\xD6\r\n"
              "[a\x81\x5D\r\n"
              "k=v\r\n");
    // ASCII letters in the section and key match regardless of case, while the multi-byte bytes
    // must match as they are.
    EXPECT_EQ(Value("\xD3\xC3\xBB\xA7:settings", "sendtodiccd001"),
              "\xD6\xD0\xCE\xC4\xD2\xF4\xC0\xD6");
    // A 4-byte buffer holds at most 3 text bytes. The value's characters take two bytes each, so
    // only one fits, and the call returns 2 rather than 3.
    auto [n, buffer] = Get("\xD3\xC3\xBB\xA7:Settings", "SendToDicCD001", "", 4);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(buffer.substr(0, 3), std::string("\xD6\xD0\0", 3));
    // The broken header contributes no section, so the list holds the one valid name.
    EXPECT_EQ(GetPrivateProfileSectionNames(File()),
              std::vector<std::string>{"\xD3\xC3\xBB\xA7:Settings"});
    // The truncated list keeps whole characters: 3 bytes of room hold one character.
    auto [listed, list] = Get(nullptr, nullptr, "", 5);
    EXPECT_EQ(listed, 2u);
    EXPECT_EQ(list.substr(0, 4), std::string("\xD3\xC3\0\0", 4));

    // The section does not exist yet, so it is appended with CR LF endings, matching the file's
    // existing lines.
    ASSERT_TRUE(WritePrivateProfileString("\xD3\xC3\xBB\xA7:BitRate", "BitRate", "16", File()));
    EXPECT_EQ(GetPrivateProfileInt("\xD3\xC3\xBB\xA7:BitRate", "BitRate", 32, File()), 16u);
    EXPECT_NE(ReadFile(file_).find("[\xD3\xC3\xBB\xA7:BitRate]\r\nBitRate=16\r\n"),
              std::string::npos);
}

TEST_F(ProfileTest, WritingChangesOnlyTheLinesConcerned) {
    const std::string original =
        "; settings of Sonabrix\r\n"
        "[Users]\r\n"
        "Taro = 1 \r\n"
        "\r\n"
        "[RipDrive]\r\n"
        "Drive=E:\r\n";
    WriteFile(file_, original);
    // The section matches regardless of case. The new key goes after the section's last key, ahead
    // of the blank line, and the loosely spaced "Taro = 1 " line is left byte for byte.
    ASSERT_TRUE(WritePrivateProfileString("users", "Hanako", "1", File()));
    EXPECT_EQ(ReadFile(file_),
              "; settings of Sonabrix\r\n[Users]\r\nTaro = 1 \r\nHanako=1\r\n\r\n"
              "[RipDrive]\r\nDrive=E:\r\n");
    // Replacing a key keeps the line's spelling "Drive", as the exact find shows, and the value's
    // leading blanks are dropped when written.
    ASSERT_TRUE(WritePrivateProfileString("RipDrive", "drive", "  F:", File()));
    EXPECT_EQ(Value("RipDrive", "Drive"), "F:");
    EXPECT_NE(ReadFile(file_).find("\r\nDrive=F:\r\n"), std::string::npos);
    // A new section goes at the end of the file.
    ASSERT_TRUE(WritePrivateProfileString("New", "k", "v", File()));
    EXPECT_TRUE(ReadFile(file_).ends_with("Drive=F:\r\n[New]\r\nk=v\r\n"));

    // Deleting a key, then a whole section with its comment; missing ones are fine.
    ASSERT_TRUE(WritePrivateProfileString("Users", "taro", nullptr, File()));
    ASSERT_TRUE(WritePrivateProfileString("RipDrive", nullptr, nullptr, File()));
    // Deleting a section or key that does not exist still succeeds and leaves the file unchanged,
    // as the comparison below shows.
    ASSERT_TRUE(WritePrivateProfileString("Nothing", nullptr, nullptr, File()));
    ASSERT_TRUE(WritePrivateProfileString("Users", "nobody", nullptr, File()));
    // The blank line after Hanako stays: it was part of Users, not of the removed RipDrive.
    EXPECT_EQ(ReadFile(file_),
              "; settings of Sonabrix\r\n[Users]\r\nHanako=1\r\n\r\n[New]\r\nk=v\r\n");

    // A null section with a key is refused.
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "v", File()));
    // A value holding a line break is refused, so it cannot add a header or key of its own; the
    // next line confirms nothing was written.
    EXPECT_FALSE(WritePrivateProfileString("New", "k", "v\r\n[Users]\r\nevil=1", File()));
    EXPECT_EQ(Value("Users", "evil"), "<none>");
}

TEST_F(ProfileTest, WritingCreatesFileAndSectionButDeletingCreatesNothing) {
    std::string lf = (dir_ / "lf.ini").string();
    // Deletions on an absent file succeed without creating it.
    EXPECT_TRUE(WritePrivateProfileString("s", "k", nullptr, File()));
    EXPECT_TRUE(WritePrivateProfileString("s", nullptr, nullptr, File()));
    EXPECT_FALSE(fs::exists(file_));
    // A new file uses CR LF, and an empty value still writes "Taro=".
    ASSERT_TRUE(WritePrivateProfileString("Users", "Taro", "", File()));
    EXPECT_EQ(ReadFile(file_), "[Users]\r\nTaro=\r\n");

    WriteFile(lf, "[a]\nx=1");  // LF and no final line break
    // The added lines follow the file's LF style, and the missing final break is added before
    // appending.
    ASSERT_TRUE(WritePrivateProfileString("a", "y", "2", lf.c_str()));
    ASSERT_TRUE(WritePrivateProfileString("b", "z", "3", lf.c_str()));
    EXPECT_EQ(ReadFile(lf), "[a]\nx=1\ny=2\n[b]\nz=3\n");

    std::string missingDir = (dir_ / "no" / "such.ini").string();
    // The missing folder is not created, so the write fails.
    EXPECT_FALSE(WritePrivateProfileString("s", "k", "v", missingDir.c_str()));
}

TEST_F(ProfileTest, NumbersAsWindowsReadsThem) {
    struct Case {
        const char* value;
        int def;
        unsigned result;
    };
    // The results wrap modulo 2^32: "4294967297" gives 1, and "-1" gives 4294967295. Parsing stops
    // at the first non-digit ("42A..." gives 42). No leading digits gives 0, not the default,
    // while an empty value gives the default. "0x" is read as hex, and quotes and blanks are
    // stripped first.
    const Case cases[] = {
        {"-1", 1, 4294967295u}, {"1", -1, 1},          {"+1", -1, 1},
        {"4294967296", 1, 0},   {"4294967297", 1, 1},  {"-4294967297", 1, 4294967295u},
        {"42A94967297", 1, 42}, {"B4294967297", 1, 0}, {"0x1F", 1, 31},
        {"  32  ", 1, 32},      {"\"16\"", 1, 16},     {"", 7, 7},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same key, so each read sees only that case's value.
        ASSERT_TRUE(WritePrivateProfileString("Test", "ProfileInt", c.value, File()));
        EXPECT_EQ(GetPrivateProfileInt("Test", "ProfileInt", c.def, File()), c.result) << c.value;
    }
    // The default -1 comes back converted to unsigned.
    EXPECT_EQ(GetPrivateProfileInt("Test", "Missing", -1, File()), 4294967295u);
    // A null section returns the default.
    EXPECT_EQ(GetPrivateProfileInt(nullptr, "ProfileInt", 5, File()), 5u);
}

TEST_F(ProfileTest, Utf16FilesAreReadAndWrittenAsUtf16) {
    ScopedEnv acp("SONABRIX_ACP", nullptr);
    // A registry backup as the exporter writes it: UTF-16LE with a byte-order mark, LF lines.
    std::u16string text =
        u"Windows Registry Editor Version 5.00\n\n"
        u"[HKEY_CURRENT_USER\\Software\\Microsoft\\MediaPlayer\\Preferences]\n"
        u"\"CDRecordPath\" = \"C:\\\\Users\\\\中文\"\n"
        u"\"a=b\" = dword:00000001\n";
    // The bytes are the little-endian marker, then each code unit low byte first. All characters
    // here fit in one code unit.
    std::string bytes = "\xFF\xFE";
    for (char16_t u : text) {
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    WriteFile(file_, bytes);
    const char* section = "HKEY_CURRENT_USER\\Software\\Microsoft\\MediaPlayer\\Preferences";
    // The section name is read from UTF-16 and returned in the ANSI form.
    EXPECT_EQ(GetPrivateProfileSectionNames(File()), std::vector<std::string>{section});
    // The key includes its quotes literally, and the blanks around the first '=' are trimmed. The
    // non-ASCII characters come back as ANSI bytes.
    EXPECT_EQ(Value(section, "\"CDRecordPath\""), "C:\\\\Users\\\\\xD6\xD0\xCE\xC4");
    // The reader splits a name that contains '=' at its first '=', as Windows does.
    EXPECT_EQ(GetPrivateProfileKeyNames(section, File()),
              (std::vector<std::string>{"\"CDRecordPath\"", "\"a"}));
    // Everything after the first '=' is the value, with the key's closing quote and the type text
    // included.
    EXPECT_EQ(Value(section, "\"a"), "b\" = dword:00000001");

    // The file keeps its byte-order mark. The new line is written as UTF-16LE with no blanks
    // around '=' and an LF ending, like the existing lines.
    ASSERT_TRUE(WritePrivateProfileString(section, "\"New\"", "\xD2\xF4", File()));
    std::string written = ReadFile(file_);
    ASSERT_GE(written.size(), 2u);
    EXPECT_EQ(written.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(written.find(std::string("\"\0N\0e\0w\0\"\0=\0\xF3\x97\n\0", 16)), std::string::npos)
        << "the new line is UTF-16 too (U+97F3)";
    // Reading the new value back converts it to the same ANSI bytes that were written.
    EXPECT_EQ(Value(section, "\"New\""), "\xD2\xF4");
}

TEST_F(ProfileTest, FileNamesWithoutFolderLiveInTheWindowsFolder) {
    // A bare file name resolves inside GetWindowsDirectory().
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "v", "quorin.ini"));
    EXPECT_TRUE(fs::exists(GetWindowsDirectory() / "quorin.ini"));
    // The "C:\Windows" path maps to the same folder, so the bare name reads back "w".
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "w", "C:\\Windows\\quorin.ini"));
    char buffer[8];
    GetPrivateProfileString("s", "k", "", buffer, sizeof buffer, "quorin.ini");
    EXPECT_STREQ(buffer, "w") << "C:\\Windows is the Windows folder";
    // A null file name means win.ini in that folder.
    ASSERT_TRUE(WritePrivateProfileString("s", "k", "x", nullptr));
    EXPECT_TRUE(fs::exists(GetWindowsDirectory() / "win.ini"));
}

TEST_F(ProfileTest, TwoProcessesWritingLoseNothing) {
    constexpr int kEach = 40;
    // The lambda counts failed writes, so the child can report its result through its exit status.
    auto writeKeys = [&](const char* prefix) {
        int failures = 0;
        for (int i = 0; i < kEach; ++i) {
            std::string key = prefix + std::to_string(i);
            failures += !WritePrivateProfileString("Contents", key.c_str(), "1", File());
        }
        return failures;
    };
    // Both processes write to the same section of one file at the same time.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(writeKeys("child") == 0 ? 0 : 1);
    EXPECT_EQ(writeKeys("parent"), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> keys = GetPrivateProfileKeyNames("Contents", File());
    // 80 keys prove that no process's read-modify-write overwrote the other's keys.
    EXPECT_EQ(keys.size(), 2u * kEach);
    EXPECT_EQ(GetPrivateProfileSectionNames(File()).size(), 1u) << "one section, not two";
}

// The text in memory answers and changes exactly as the file does, whatever its encoding.
TEST_F(ProfileTest, TextInMemoryBehavesAsTheFile) {
    // The texts cover CR LF, LF without a final break, UTF-8 and UTF-16 with byte-order marks, and
    // an empty text. The last text adds lines before any section, an empty key, an empty section
    // name, a blank-padded header, a quoted value and a hex number.
    const std::string kTexts[] = {
        std::string(kWineContent),
        "[a]\nx=1",                                    // LF, no final line break
        "\xEF\xBB\xBF[Users]\r\n\xE5\xBC\xA0=1\r\n",   // UTF-8 with byte-order mark
        std::string("\xFF\xFE[\0a\0]\0\r\0\n\0k\0=\0v\0", 14),  // UTF-16 LE
        "",
        "no section\r\n=\r\n[]\r\n[ b ]\r\nk = ' q '\r\nn=0x1F\r\n",
    };
    struct Change {
        const char* section;
        const char* key;
        const char* value;
    };
    // The changes replace a key, delete it, write to a section named in other case, add a section
    // and delete one.
    const Change kChanges[] = {{"b", "k", "new"}, {"b", "k", nullptr}, {"A", "x", "1"},
                               {"c", "d", "e"},   {"b", nullptr, nullptr}};
    for (const std::string& bytes : kTexts) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        WriteFile(file_, bytes);
        ProfileText text(bytes);
        EXPECT_EQ(text.SectionNames(), GetPrivateProfileSectionNames(File()));
        for (const char* section : {"a", "b", "section1", "Users", "none"}) {
            EXPECT_EQ(text.KeyNames(section), GetPrivateProfileKeyNames(section, File()));
            // A null key asks for the key list, so lists and single values are compared at each
            // size.
            for (const char* key : {static_cast<const char*>(nullptr), "x", "k", "name2", "n"}) {
                for (DWORD size : {1u, 3u, 260u}) {
                    std::string fromFile(size, '\x7F'), fromText(size, '\x7F');
                    EXPECT_EQ(text.GetString(section, key, "d", fromText.data(), size),
                              GetPrivateProfileString(section, key, "d", fromFile.data(), size,
                                                      File()));
                    // The whole buffers, filler included, must match, so both paths write exactly
                    // the same bytes.
                    EXPECT_EQ(fromText, fromFile);
                }
                if (key) {
                    EXPECT_EQ(text.GetInt(section, key, 7),
                              GetPrivateProfileInt(section, key, 7, File()));
                }
            }
        }
        for (const Change& c : kChanges) {
            EXPECT_EQ(text.WriteString(c.section, c.key, c.value),
                      WritePrivateProfileString(c.section, c.key, c.value, File()));
            // After each change the text's bytes must equal the file. Where the file is absent,
            // they must equal the starting bytes.
            EXPECT_EQ(text.Bytes(), fs::exists(file_) ? ReadFile(file_) : bytes);
        }
    }
    ProfileText text("");
    // ProfileText refuses the same inputs that WritePrivateProfileString refuses.
    EXPECT_FALSE(text.WriteString("s", "k", "a\nb")) << "a line break would forge a line";
    EXPECT_FALSE(text.WriteString(nullptr, "k", "v"));
}

}  // namespace
}  // namespace plat
