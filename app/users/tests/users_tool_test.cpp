// sonabrix-users as a user runs it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/mutex.h"
#include "platform/registry.h"
#include "res/strings.h"
#include "testsupport/temp_env.h"
#include "users/user_names.h"
#include "users/user_profiles.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// The tool's exit status, or -1 when it could not be started or did not exit normally, together
// with its merged standard output and error.
struct ToolRun {
    int status;
    std::string output;
};

ToolRun Tool(const std::string& args) {
    std::string command =
        (testsupport::BinDir() / "sonabrix-users").string() + " " + args + " 2>&1";
    ToolRun r{-1, {}};
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return r;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        r.output += buffer;
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

class UsersToolTest : public ::testing::Test {
  protected:
    // The registry's app-paths value points the tool at the scratch install folder, which holds a
    // settings file with an empty Users section.
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("tool"));
        folder_ = testsupport::ScratchDir("install");
        plat::RegKey key;
        ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString(kAppPathsValue, folder_.string()), plat::ERROR_SUCCESS);
        std::ofstream(folder_ / kSettingsFileName) << "[Users]\r\n";
        file_ = PathText(folder_ / kSettingsFileName);
    }
    fs::path folder_;
    std::string file_;
};

TEST_F(UsersToolTest, AddListRemove) {
    EXPECT_EQ(Tool("list").output, "");
    // Surrounding blanks are stripped on add, and list prints one name per line in file order.
    ToolRun add = Tool("add '  anna '");
    EXPECT_EQ(add.status, 0) << add.output;
    EXPECT_EQ(Tool("add 张伟").status, 0);
    EXPECT_EQ(Tool("list").output, "anna\n张伟\n");

    ASSERT_TRUE(WriteSetting("anna:BitRate", "BitRate", "16", file_));
    fs::create_directory(folder_ / "anna");
    // Removal matches names without regard to case. It drops the user's sections but leaves its
    // folder, and an unknown name gives exit status 1.
    ToolRun remove = Tool("remove ANNA");
    EXPECT_EQ(remove.status, 0) << remove.output;
    EXPECT_EQ(Tool("list").output, "张伟\n");
    EXPECT_TRUE(ReadSettingKeys("anna:BitRate", file_).empty());
    EXPECT_TRUE(fs::exists(folder_ / "anna"));  // the user's files stay
    EXPECT_EQ(Tool("remove nobody").status, 1);
}

// The tool refuses with the same messages as the dialog. An empty word gives 174, and blanks only
// give 202 once stripped.
TEST_F(UsersToolTest, TheProgramsNameRulesApply) {
    ASSERT_EQ(Tool("add anna").status, 0);
    const std::pair<const char*, int> cases[] = {
        {"Anna", 175}, {"一二三四五六七八九", 201}, {"a/b", 202}, {"'   '", 202}, {"''", 174},
    };
    for (const auto& [name, id] : cases) {
        ToolRun r = Tool(std::string("add ") + name);
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_NE(r.output.find(res::StringUtf8(id)), std::string::npos) << name << r.output;
    }
    EXPECT_EQ(Tool("add 一二三四五六七八").status, 0);
    EXPECT_EQ(ReadUserList(file_).size(), 2u);
}

TEST_F(UsersToolTest, RefusesControlCharactersAndNamesOutsideTheCodePage) {
    struct Case {
        const char* shellWord;  // as the shell gives it
        const char* says;
    };
    // Tab, CR, LF, an escape sequence and DEL are refused as control characters. The last word is
    // a character the code page cannot hold.
    const Case cases[] = {
        {"\"$(printf 'a\\tb')\"", kControlCharacterRefusal},
        {"\"$(printf 'a\\rb')\"", kControlCharacterRefusal},
        {"\"$(printf 'a\\nb')\"", kControlCharacterRefusal},
        {"\"$(printf 'a\\033]0;x\\007b')\"", kControlCharacterRefusal},
        {"\"$(printf '\\177')\"", kControlCharacterRefusal},
        {"\"$(printf '\\360\\237\\230\\200')\"", "the code page cannot hold"},
    };
    for (const Case& c : cases) {
        ToolRun r = Tool(std::string("add ") + c.shellWord);
        EXPECT_EQ(r.status, 1) << c.shellWord;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.shellWord << r.output;
    }
    // None of the refused words may reach the file.
    EXPECT_TRUE(ReadUserList(file_).empty());
}

TEST_F(UsersToolTest, ListShowsControlCharactersAsQuestionMarks) {
    // A settings file edited by hand: a name holding an escape sequence that would retitle
    // the terminal, and one of DEL alone.
    std::ofstream(folder_ / kSettingsFileName, std::ios::binary)
        << "[Users]\r\nbad\x1b]0;owned\x07=1\r\n\x7f=1\r\n";
    ToolRun r = Tool("list");
    EXPECT_EQ(r.status, 0);
    // list prints each control byte as '?', so a hand-edited name cannot act on the terminal.
    EXPECT_EQ(r.output, "bad?]0;owned?\n?\n");
}

TEST_F(UsersToolTest, RefusesWhileTheProgramRuns) {
    plat::NamedMutex running;
    // While this named mutex exists, changes are refused but list still works.
    ASSERT_EQ(plat::CreateNamedMutex("SONABRIX_UNIQUE", &running), plat::ERROR_SUCCESS);
    ToolRun r = Tool("add anna");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("running"), std::string::npos);
    EXPECT_EQ(Tool("list").status, 0);  // looking is fine
    running.Close();
    EXPECT_EQ(Tool("add anna").status, 0);
}

TEST_F(UsersToolTest, UsageAndMissingInstallation) {
    EXPECT_EQ(Tool("--help").status, 0);
    // A missing command or a missing argument gives status 2. A missing settings file gives 1, and
    // a missing registry key gives 1 with a message naming the setup program.
    EXPECT_EQ(Tool("").status, 2);
    EXPECT_EQ(Tool("add").status, 2);
    fs::remove(folder_ / kSettingsFileName);
    EXPECT_EQ(Tool("list").status, 1);
    plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, kAppPathsKey);
    ToolRun r = Tool("list");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("Setup.exe"), std::string::npos);
}

}  // namespace
}  // namespace sonabrix
