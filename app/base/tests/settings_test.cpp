// The settings file with its character substitution, the transfer entries, the move of a
// user's sections, and the installation's registry values.
#include "base/settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "base/app_paths.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Each test gets its own scratch environment root and install folder. The settings path is derived
// from that folder, and the file is seeded with an empty Users section, because a write to a
// missing file fails and creates nothing.
class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("settings"));
        folder_ = testsupport::ScratchDir("install");
        SetInstallFolder(PathText(folder_));
        // This must follow SetInstallFolder, because SettingsPath is derived from the install
        // folder: for example "D:" gives "D:\\Sonabrix_Cn.cfg".
        file_ = SettingsPath();
        std::ofstream(HostPath(file_)) << "[Users]\r\n";
    }

    std::string FileText() const {
        // Binary mode keeps the CR LF line ends, so searches in the text see exactly the bytes on
        // disk.
        std::ifstream in(HostPath(file_), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path folder_;
    std::string file_;
};

TEST_F(SettingsTest, SubstitutionBothWays) {
    // The four substitutions are [ to <, ] to >, ; to | and = to *, and each is reversed when
    // reading.
    EXPECT_EQ(EscapeSettingText("a[b]c;d=e"), "a<b>c|d*e");
    EXPECT_EQ(UnescapeSettingText("a<b>c|d*e"), "a[b]c;d=e");
    // A two-byte character whose second byte is '|' keeps it; one whose second byte is '['
    // is escaped on the way in and restored on the way out.
    EXPECT_EQ(UnescapeSettingText("\x81|x|"), "\x81|x;");
    // After a lead byte, '[' is escaped to '<' and restored again, whereas '|' is left alone; row
    // f of the next test shows both in one title.
    EXPECT_EQ(UnescapeSettingText(EscapeSettingText("\x81[")), "\x81[");
}

TEST_F(SettingsTest, UserTextSurvivesTheFileSyntax) {
    struct Case {
        const char* user;
        const char* title;
        const char* stored;  // what the file holds for the title
        const char* readBack;
    };
    const Case cases[] = {
        {"a=b", "[Best of]", "<Best of>", "[Best of]"},
        {"c;d", "x=y;z", "x*y|z", "x=y;z"},
        // A title that really contains angle brackets reads back with square ones.
        {"e", "<live>", "<live>", "[live]"},
        {"f", "\x81|\x81[", "\x81|\x81<", "\x81|\x81["},
    };
    for (const Case& c : cases) {
        // UserSection joins the user name and the suffix with a colon, escaping the name, as the
        // later "[a*b:Settings]" check shows.
        std::string section = UserSection(c.user, kSuffixSettings);
        ASSERT_TRUE(WriteSetting(section.c_str(), "SendToDicCD001", c.title, file_)) << c.user;
        EXPECT_NE(FileText().find(std::string("SendToDicCD001=") + c.stored), std::string::npos)
            << c.user;
        EXPECT_EQ(ReadSettingText(section, "SendToDicCD001", "", file_), c.readBack) << c.user;
    }
    // A user name with an equals sign gets an asterisk in its section name.
    EXPECT_NE(FileText().find("[a*b:Settings]"), std::string::npos);
    // Keys and raw section names such as "a=b:BitRate" are escaped the same way on writing and
    // reading. So they round-trip, and ReadSettingInt returns the default 32 until a value is
    // written.
    ASSERT_TRUE(WriteSetting(kUsersSection, "a=b", "1", file_));
    EXPECT_EQ(ReadSettingKeys(kUsersSection, file_), std::vector<std::string>{"a=b"});
    EXPECT_EQ(ReadSettingInt("a=b:BitRate", "BitRate", 32, file_), 32);
    ASSERT_TRUE(WriteSetting("a=b:BitRate", "BitRate", "16", file_));
    EXPECT_EQ(ReadSettingInt("a=b:BitRate", "BitRate", 32, file_), 16);
}

TEST_F(SettingsTest, KeyListAndBufferLimits) {
    ASSERT_TRUE(WriteSetting("s", "k[1]", "v", file_));
    ASSERT_TRUE(WriteSetting("s", "k;2", "v", file_));
    char list[64];
    // A null key lists the section's key names, unescaped, each ending in NUL. The count 9 covers
    // both names and their terminators but not the final extra NUL at list[n].
    plat::DWORD n = ReadSetting("s", nullptr, "", list, sizeof list, file_);
    EXPECT_EQ(std::string(list, n), std::string("k[1]\0k;2\0", 9));
    EXPECT_EQ(list[n], '\0');
    char small[4];
    // Value "v" fits the 4-byte buffer, so the count is 1. The default "dflt" is cut to size minus
    // one, 3 characters, leaving room for the terminator.
    EXPECT_EQ(ReadSetting("s", "k[1]", "", small, sizeof small, file_), 1u);
    EXPECT_EQ(ReadSetting("s", "missing", "dflt", small, sizeof small, file_), 3u);
    EXPECT_STREQ(small, "dfl");
    // A null value removes the key, a null key the section.
    ASSERT_TRUE(WriteSetting("s", "k[1]", nullptr, file_));
    EXPECT_EQ(ReadSettingKeys("s", file_), std::vector<std::string>{"k;2"});
    ASSERT_TRUE(WriteSetting("s", nullptr, nullptr, file_));
    EXPECT_TRUE(ReadSettingKeys("s", file_).empty());
}

TEST_F(SettingsTest, MissingFileReadsNothingAndWritesNothing) {
    fs::remove(HostPath(file_));
    char buffer[16] = "junk";
    // Even with a default of "x", listing keys of a missing file returns 0 and empties the buffer.
    EXPECT_EQ(ReadSetting("Users", nullptr, "x", buffer, sizeof buffer, file_), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ReadSettingInt("u:BitRate", "BitRate", 32, file_), 32);
    EXPECT_FALSE(WriteSetting("Users", "a", "1", file_));
    EXPECT_FALSE(fs::exists(HostPath(file_)));
    // A folder of that name is not a settings file either.
    fs::create_directory(HostPath(file_));
    EXPECT_FALSE(WriteSetting("Users", "a", "1", file_));
    EXPECT_FALSE(IsPlainFile(file_));
}

TEST_F(SettingsTest, SendToEntriesOfOneKind) {
    // An entry needs the prefix, matched without case, followed by exactly two letters and three
    // digits. For the Sd kind the value must also be such a name.
    const std::pair<const char*, const char*> entries[] = {
        {"SendToDicXY123", "Title one"},  // taken
        {"sendtodicCD002", "Title two"},  // prefix case does not matter
        {"SendToDicC0003", "bad name"},   // not two letters and three digits
        {"SendToSdAB12", "CD001"},        // four characters: ignored
        {"SendToSdCD005", "CD001"},       // taken
        {"SendToSdCD006", "not a name"},  // the value must be a content name
        {"Other", "x"},
    };
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(WriteSetting("u:Settings", key, value, file_));
    // Entries come back in the order they were written to the file.
    auto dic = ReadSendToEntries("u", SendToKind::Dic, file_);
    ASSERT_EQ(dic.size(), 2u);
    EXPECT_EQ(dic[0].contentName, "XY123");
    EXPECT_EQ(dic[0].value, "Title one");
    EXPECT_EQ(dic[1].contentName, "CD002");
    auto sd = ReadSendToEntries("u", SendToKind::Sd, file_);
    ASSERT_EQ(sd.size(), 1u);
    EXPECT_EQ(sd[0].contentName, "CD005");
    EXPECT_EQ(sd[0].value, "CD001");

    // No entry is named ZZ999, yet the Dic entry whose value is "Title two" goes, so a match on
    // the value alone removes an entry.
    EXPECT_TRUE(RemoveSendToEntry("u", SendToKind::Dic, "ZZ999", "Title two", file_));
    EXPECT_EQ(ReadSendToEntries("u", SendToKind::Dic, file_).size(), 1u);
    // An empty value with the name "cd005" removes CD005, so the content name is matched without
    // case.
    EXPECT_TRUE(RemoveSendToEntry("u", SendToKind::Sd, "cd005", "", file_));
    EXPECT_TRUE(ReadSendToEntries("u", SendToKind::Sd, file_).empty());
    EXPECT_FALSE(RemoveSendToEntry("u", SendToKind::Dic, "ZZ999", "nothing", file_));
    // A user with no sections at all still gets true back.
    EXPECT_TRUE(RemoveSendToEntry("nobody", SendToKind::Dic, "CD001", "", file_));
}

TEST_F(SettingsTest, TheFileInMemoryReadsAsTheFile) {
    const std::pair<const char*, const char*> entries[] = {
        {"SendToDicXY123", "Title [one]=; \"x\""}, {"SendToSdCD005", "CD001"},
        {"SendToSdCD006", "not a name"},            {"Count", "0x10"},
    };
    for (const auto& [key, value] : entries)
        ASSERT_TRUE(WriteSetting("u:Settings", key, value, file_));
    ASSERT_TRUE(WriteSetting(kUsersSection, "u=[x]", "1", file_));
    // ProfileText holds a parsed copy of the file's text. Every reader overload is expected to
    // give the same answers from it as from the file.
    const plat::ProfileText text(FileText());
    EXPECT_EQ(ReadSettingKeys(kUsersSection, text), ReadSettingKeys(kUsersSection, file_));
    EXPECT_EQ(ReadSettingKeys("u:Settings", text), ReadSettingKeys("u:Settings", file_));
    EXPECT_EQ(ReadSettingText("u:Settings", "SendToDicXY123", "", text),
              "Title [one]=; \"x\"");
    // "0x10" reads as 16, so a hex prefix is accepted.
    EXPECT_EQ(ReadSettingInt("u:Settings", "Count", 3, text), 16);
    EXPECT_EQ(ReadSettingInt("u:Settings", "None", 3, text), 3);
    for (SendToKind kind : {SendToKind::Dic, SendToKind::Sd}) {
        auto inMemory = ReadSendToEntries("u", kind, text);
        auto inFile = ReadSendToEntries("u", kind, file_);
        ASSERT_EQ(inMemory.size(), inFile.size());
        for (std::size_t i = 0; i < inFile.size(); ++i) {
            EXPECT_EQ(inMemory[i].contentName, inFile[i].contentName);
            EXPECT_EQ(inMemory[i].value, inFile[i].value);
        }
    }
    char buffer[4];
    // The in-memory reader truncates like the file reader: 3 characters plus a terminator in 4
    // bytes.
    EXPECT_EQ(ReadSetting("u:Settings", "SendToSdCD005", "", buffer, sizeof buffer, text), 3u);
    EXPECT_STREQ(buffer, "CD0");
}

TEST_F(SettingsTest, AtMostAHundredEntriesOfOneKind) {
    // This writes CD001 through CD101, 101 keys, all valid names. Only the first 100 are returned.
    for (int i = 1; i <= 101; ++i) {
        char key[32];
        std::snprintf(key, sizeof key, "SendToDicCD%03d", i % 1000);
        ASSERT_TRUE(WriteSetting("u:Settings", key, "t", file_));
    }
    EXPECT_EQ(ReadSendToEntries("u", SendToKind::Dic, file_).size(), 100u);
}

TEST_F(SettingsTest, RenameMovesEverySectionAndTheUserKey) {
    ASSERT_TRUE(WriteSetting(kUsersSection, "old", "1", file_));
    ASSERT_TRUE(WriteSetting("old:Contents", "CD001", "x", file_));
    ASSERT_TRUE(WriteSetting("old:Settings", "SendToDicCD001", "T", file_));
    ASSERT_TRUE(WriteSetting("old:BitRate", "BitRate", "16", file_));
    // Renaming moves all three per-user sections and the user's key in the Users section, leaving
    // no old section behind.
    ASSERT_TRUE(RenameUserSections("old", "new", file_));
    EXPECT_EQ(ReadSettingKeys(kUsersSection, file_), std::vector<std::string>{"new"});
    EXPECT_EQ(ReadSettingText("new:Contents", "CD001", "", file_), "x");
    EXPECT_EQ(ReadSettingText("new:Settings", "SendToDicCD001", "", file_), "T");
    EXPECT_EQ(ReadSettingInt("new:BitRate", "BitRate", 32, file_), 16);
    for (const char* gone : {"old:Contents", "old:Settings", "old:BitRate"})
        EXPECT_TRUE(ReadSettingKeys(gone, file_).empty()) << gone;
}

TEST_F(SettingsTest, DriveRootInstallFolderKeepsTheSettingsOnThatDrive) {
    SetInstallFolder("D:");
    EXPECT_EQ(SettingsPath(), "D:\\Sonabrix_Cn.cfg");
    // DriveFolder('D') is the host folder the platform uses for drive D, so the file written there
    // is the one SettingsPath names.
    fs::create_directories(plat::DriveFolder('D'));
    std::ofstream(plat::DriveFolder('D') / "Sonabrix_Cn.cfg") << "[Users]\r\nanna=1\r\n";
    EXPECT_TRUE(IsPlainFile(SettingsPath()));
    EXPECT_EQ(ReadSettingKeys(kUsersSection, SettingsPath()), std::vector<std::string>{"anna"});
}

// Creates the retry key under HKEY_LOCAL_MACHINE and writes each value as a DWORD. An ASSERT
// failure here only leaves this helper, and the test goes on.
void SetRetryValues(const std::vector<std::pair<const char*, plat::DWORD>>& values) {
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey), plat::ERROR_SUCCESS);
    for (const auto& [name, value] : values)
        ASSERT_EQ(key.SetDword(name, value), plat::ERROR_SUCCESS);
}

// Every value differs from its default, and pktRetry and obexPktNumRetry exceed one byte to show
// the truncation to the low byte.
std::vector<std::pair<const char*, plat::DWORD>> AllRetryValues() {
    return {{"pktIoTimeout", 2000},      {"pktRetry", 0x105}, {"pktRetryDelay", 100},
            {"obexPacketTimeout", 4000}, {"obexRetry", 7},    {"obexRetryDelay", 50},
            {"obexPktNumRetry", 0x1FF}};
}

void ExpectDefaults(const TransportSettings& t) {
    EXPECT_EQ(t.pktIoTimeout, 1000u);
    EXPECT_EQ(t.pktRetry, 0xFF);
    EXPECT_EQ(t.pktRetryDelay, 300u);
    EXPECT_EQ(t.obexPacketTimeout, 3000u);
    EXPECT_EQ(t.obexRetry, 0xFF);
    EXPECT_EQ(t.obexRetryDelay, 0u);
    EXPECT_EQ(t.obexPktNumRetry, 3);
}

TEST_F(SettingsTest, TransportSettingsArePackedInRegistryOrder) {
    SetRetryValues(AllRetryValues());
    TransportSettings t;
    OperationTimeouts timeouts;
    ReadTransportSettings(&t, &timeouts);
    // The record is 19 bytes, 4+1+4+4+1+4+1, in the order of the registry names. For example, 2000
    // is 0x07D0 and is stored as D0 07 00 00.
    const TransportRecord bytes = PackTransportSettings(t);
    // 4, 1, 4, 4, 1, 4, 1 bytes, little-endian, one-byte fields take the low byte.
    const unsigned char expected[19] = {
        0xD0, 0x07, 0, 0,  // pktIoTimeout 2000
        0x05,              // pktRetry 0x105
        100,  0,    0, 0,  // pktRetryDelay
        0xA0, 0x0F, 0, 0,  // obexPacketTimeout 4000
        7,                 // obexRetry
        50,   0,    0, 0,  // obexRetryDelay
        0xFF,              // obexPktNumRetry 0x1FF
    };
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
    // The first ten bytes of OperationTimeouts are compared byte for byte with this table after
    // the read.
    const signed char table[10] = {127, 127, 127, 127, 127, 127, 127, 0, 127, 0};
    EXPECT_EQ(std::memcmp(&timeouts, table, sizeof table), 0);
}

// The values are all or nothing: pktIoTimeout is set to 1 first, and one missing value still
// brings back all seven defaults.
TEST_F(SettingsTest, OneMissingTransportValueResetsAllSeven) {
    auto values = AllRetryValues();
    values.pop_back();  // no "obexPktNumRetry"
    SetRetryValues(values);
    TransportSettings t;
    t.pktIoTimeout = 1;
    ReadTransportSettings(&t, nullptr);
    ExpectDefaults(t);

    // A value that is not a 4-byte number counts as missing as well.
    SetRetryValues(AllRetryValues());
    plat::RegKey key;
    ASSERT_EQ(key.Open(plat::HKEY_LOCAL_MACHINE, kRetryKey, plat::KEY_ALL_ACCESS),
              plat::ERROR_SUCCESS);
    // A string value in place of a DWORD counts as missing, and so does the 8-byte value set
    // below.
    ASSERT_EQ(key.SetString("pktRetryDelay", "300"), plat::ERROR_SUCCESS);
    ReadTransportSettings(&t, nullptr);
    ExpectDefaults(t);
    ASSERT_EQ(key.SetQword("pktRetryDelay", 300), plat::ERROR_SUCCESS);
    ReadTransportSettings(&t, nullptr);
    ExpectDefaults(t);
}

TEST_F(SettingsTest, NoRetryKeyGivesDefaultsAndKeysAreCheckedForReading) {
    TransportSettings t;
    ReadTransportSettings(&t, nullptr);
    ExpectDefaults(t);
    // RegistryKeyExists looks under HKEY_LOCAL_MACHINE, and creating the timeout key does not make
    // the retry key exist.
    EXPECT_FALSE(RegistryKeyExists(kTimeoutKey));
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey), plat::ERROR_SUCCESS);
    EXPECT_TRUE(RegistryKeyExists(kTimeoutKey));
    EXPECT_FALSE(RegistryKeyExists(kRetryKey));
}

}  // namespace
}  // namespace sonabrix

namespace sonabrix {
namespace {

TEST_F(SettingsTest, InstallFolderFromTheAppPathsEntry) {
    std::string folder = "unchanged";
    // On failure the output string is left as it was.
    EXPECT_FALSE(ReadInstallFolder(&folder));
    EXPECT_EQ(folder, "unchanged");
    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey), plat::ERROR_SUCCESS);
    EXPECT_FALSE(ReadInstallFolder(&folder));  // the key alone is not enough
    // Only a drive letter, a colon and a backslash lose the trailing backslash. "DD\\" is no drive
    // root and keeps it.
    const std::pair<const char*, const char*> cases[] = {
        {"D:\\", "D:"},  // a bare drive root loses its backslash
        {"D:", "D:"},
        {"C:\\Program Files\\Sonabrix", "C:\\Program Files\\Sonabrix"},
        {"/home/u/Sonabrix", "/home/u/Sonabrix"},
        {"DD\\", "DD\\"},
    };
    for (const auto& [value, expected] : cases) {
        ASSERT_EQ(key.SetString(kAppPathsValue, value), plat::ERROR_SUCCESS);
        ASSERT_TRUE(ReadInstallFolder(&folder)) << value;
        EXPECT_EQ(folder, expected);
    }
}

}  // namespace
}  // namespace sonabrix
