// The operation log: encodings, line ends, banners and the size limit with its trim rules.
#include "base/oplog.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/app_paths.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Numbered lines of varying length, CR LF ended, until the file has `size` bytes.
std::string WriteBigLog(const fs::path& p, std::size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; ++i) {
        std::string line = "line " + std::to_string(i) + " " + std::string(i % 97, 'x') + "\r\n";
        text += line;
    }
    text.resize(size);  // the last line may end cut; it is the newest, the cut is far from it
    std::ofstream(p, std::ios::binary) << text;
    return text;
}

TEST(OperationLog, FixedTextsInShiftJisInsertedTextsAsTheyAre) {
    fs::path p = testsupport::ScratchDir("log") / "Quorinlog.txt";
    {
        CQuorinLibLog log(p);
        std::string user = plat::Utf8ToAnsi("张伟");
        log.LogFormat("ユーザー名：%s\n", user.c_str());
        log.LogText("電子辞書との通信が確立\n");
        log.LogRaw("raw\n");
    }
    std::string expected = plat::Utf8ToShiftJis("ユーザー名：") + plat::Utf8ToAnsi("张伟") +
                           "\r\n" + plat::Utf8ToShiftJis("電子辞書との通信が確立") + "\r\nraw\r\n";
    EXPECT_EQ(ReadAll(p), expected);
}

TEST(OperationLog, BannersCarryTheLocalTime) {
    plat::ManualClock clock;
    plat::SYSTEMTIME t{};
    t.wYear = 2013;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 3;
    t.wMinute = 4;
    t.wSecond = 5;
    clock.SetLocalTime(t);
    fs::path p = testsupport::ScratchDir("log") / "Quorinlog.txt";
    {
        CQuorinLibLog log(p);
        log.LogStart();
        log.LogEnd();
    }
    std::string stamp = plat::Utf8ToShiftJis("2013年01月02日03時04分05秒");
    EXPECT_EQ(ReadAll(p), plat::Utf8ToShiftJis("---- 開始(") + stamp + ") ---->>\r\n" +
                              plat::Utf8ToShiftJis("---- 終了(") + stamp + ") ----<<\r\n\r\n");
}

TEST(OperationLog, AFreshWriterTrimsABigLogToWholeNewestLines) {
    fs::path p = testsupport::ScratchDir("log") / "Quorinlog.txt";
    std::string old = WriteBigLog(p, 1'200'000);
    CQuorinLibLog log(p);
    log.LogText("new line\n");
    std::string now = ReadAll(p);
    EXPECT_LE(now.size(), 1'048'575u);
    EXPECT_GT(now.size(), 1'048'575u - 200);  // only whole lines went, no more
    ASSERT_TRUE(now.ends_with("new line\r\n"));
    std::string kept = now.substr(0, now.size() - 10);
    ASSERT_TRUE(old.ends_with(kept));
    EXPECT_EQ(old[old.size() - kept.size() - 1], '\n');  // it starts at a line start
    EXPECT_TRUE(kept.starts_with("line "));
}

TEST(OperationLog, TrimsAtMostOncePerTenSecondsPerWriter) {
    plat::ManualClock clock;
    fs::path p = testsupport::ScratchDir("log") / "Quorinlog.txt";
    CQuorinLibLog log(p);
    log.LogText("first\n");  // the first line always checks the size
    WriteBigLog(p, 1'100'000);
    clock.Advance(9'000);
    log.LogText("second\n");
    EXPECT_GT(fs::file_size(p), 1'100'000u);  // within 10 seconds: no trim
    clock.Advance(1'000);
    log.LogText("third\n");
    EXPECT_GT(fs::file_size(p), 1'100'000u);  // 10 seconds are not more than 10
    clock.Advance(1'000);
    log.LogText("fourth\n");
    EXPECT_LE(fs::file_size(p), kLogKeep);
    EXPECT_TRUE(ReadAll(p).ends_with("second\r\nthird\r\nfourth\r\n"));
    // Another writer keeps its own clock: its first line trims at once.
    WriteBigLog(p, 1'100'000);
    CQuorinLibLog other(p);
    other.LogText("other\n");
    EXPECT_LE(fs::file_size(p), kLogKeep);
}

TEST(OperationLog, DestructionTrimsWithoutTheTenSecondRule) {
    plat::ManualClock clock;
    fs::path p = testsupport::ScratchDir("log") / "Quorinlog.txt";
    {
        CQuorinLibLog log(p);
        log.LogText("first\n");
        WriteBigLog(p, 1'100'000);
        log.LogText("second\n");
        EXPECT_GT(fs::file_size(p), kLogSizeLimit);
    }
    EXPECT_LE(fs::file_size(p), kLogKeep);
}

TEST(OperationLog, FailuresAreSilent) {
    fs::path dir = testsupport::ScratchDir("log");
    CQuorinLibLog nowhere(dir / "missing" / "Quorinlog.txt");
    nowhere.LogText("lost\n");
    nowhere.LogStart();
    EXPECT_FALSE(fs::exists(dir / "missing"));
    CQuorinLibLog off{fs::path()};
    off.LogText("nothing\n");
    CQuorinLibLog::TrimFile(dir / "absent.txt");
    // A log that is a folder loses its lines too.
    fs::create_directory(dir / "Quorinlog.txt");
    CQuorinLibLog folder(dir / "Quorinlog.txt");
    folder.LogText("lost\n");
    EXPECT_TRUE(fs::is_directory(dir / "Quorinlog.txt"));
}

TEST(OperationLog, LivesInTheProgramFolder) {
    fs::path dir = testsupport::ScratchDir("program");
    SetProgramFolder(PathText(dir));
    CQuorinLibLog log;
    EXPECT_EQ(log.Path(), dir / "Quorinlog.txt");
    SetProgramFolder("");
}

// Writes one line through a log in the program folder as a user who cannot write that folder
// (root is made "nobody" in a child process for it). Returns 0 when written there, 1 when the
// log named another file, 2 when no such user could be had.
int LogAsUserWithoutWriteRights(const fs::path& expected) {
    auto write = [&] {
        CQuorinLibLog log;
        log.LogText("line\n");
        return log.Path() == expected ? 0 : 1;
    };
    if (::geteuid() != 0)
        return write();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        ::_exit(write());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return 2;
    return WEXITSTATUS(status);
}

TEST(OperationLog, GoesBesideTheSettingsWhenTheProgramFolderCannotBeWritten) {
    const fs::path program = testsupport::ScratchDir("system-program");
    const fs::path install = testsupport::ScratchDir("user-install");
    SetProgramFolder(PathText(program));
    SetInstallFolder(PathText(install));
    EXPECT_EQ(CQuorinLibLog().Path(), program / "Quorinlog.txt");  // writable: kept there

    const auto rootPerms = fs::status(testsupport::TestRoot()).permissions();
    fs::permissions(testsupport::TestRoot(), rootPerms | fs::perms::others_exec);
    using fs::perms;
    fs::permissions(program, perms::owner_read | perms::owner_exec | perms::group_read |
                                 perms::group_exec | perms::others_read | perms::others_exec);
    fs::permissions(install, fs::perms::all);
    const int written = LogAsUserWithoutWriteRights(install / "Quorinlog.txt");
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(testsupport::TestRoot(), rootPerms);
    SetProgramFolder("");
    SetInstallFolder("");
    if (written == 2)
        GTEST_SKIP() << "no user without rights to the folder";
    EXPECT_EQ(written, 0);
    EXPECT_EQ(ReadAll(install / "Quorinlog.txt"), "line\r\n");
    EXPECT_FALSE(fs::exists(program / "Quorinlog.txt"));
}

}  // namespace
}  // namespace sonabrix
