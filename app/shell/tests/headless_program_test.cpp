// sonabrix-headless as the desktop runs it: a signal ends it at once, also while it talks to
// the dictionary, and --until-running tells a failed start by its exit status.
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "emulator.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "shell_fixture.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

class HeadlessProgram : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The program keeps its log in its own folder, so it runs from a copy.
        exe_ = program_ / "sonabrix-headless";
        fs::copy_file(testsupport::BinDir() / "sonabrix-headless", exe_);
        const fs::path image = root_ / "disc.cue";
        std::ofstream(image) << "FILE \"disc.bin\" BINARY\n";
        setenv("SONABRIX_CD_IMAGES", image.string().c_str(), 1);
        setenv("SONABRIX_OBEX_IDLE_TICK_MS", "20", 1);
    }
    void TearDown() override {
        unsetenv("SONABRIX_CD_IMAGES");
        unsetenv("SONABRIX_OBEX_IDLE_TICK_MS");
        unsetenv("SONABRIX_DEVICE");
        ShellTest::TearDown();
    }

    // Starts the program with its output in a file.
    void Start(plat::ChildProcess* child, const std::vector<std::string>& args = {}) {
        std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" > \"$OUT\" 2>&1",
                                              exe_.string()};
        shellArgs.insert(shellArgs.end(), args.begin(), args.end());
        setenv("OUT", (root_ / "headless.out").c_str(), 1);
        ASSERT_EQ(plat::StartProcess("/bin/sh", shellArgs, {}, child), plat::ERROR_SUCCESS);
        unsetenv("OUT");
    }
    std::string Output() const {
        std::ifstream in(root_ / "headless.out");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    template <class Done>
    bool WaitFor(Done done) {
        for (int i = 0; i < 3000 && !done(); ++i)
            plat::RealSleep(10);
        return done();
    }

    fs::path exe_;
};

TEST_F(HeadlessProgram, ASignalEndsItAtOnceWhileConnected) {
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        Emulator emulator;
        ASSERT_TRUE(emulator.Start({"--seed-sample"}));
        setenv("SONABRIX_DEVICE", emulator.Endpoint().c_str(), 1);
        plat::ChildProcess child;
        Start(&child);
        // Connected and the catalogue read: the card's capacity is the last question.
        ASSERT_TRUE(WaitFor([&] {
            for (const std::string& r : emulator.Requests())
                if (r == "get \"_Cap\"")
                    return true;
            return false;
        })) << Output()
            << emulator.Log();
        ::kill(static_cast<pid_t>(child.Id()), sig);
        plat::DWORD code = 99;
        EXPECT_EQ(child.Wait(20'000, &code), plat::WAIT_OBJECT_0) << Output();
        EXPECT_EQ(code, 0u);
        // Nothing was asked; the device was let go without the disconnect handshake.
        const std::string out = Output();
        EXPECT_EQ(out.find("目前正在通信中"), std::string::npos) << out;
        EXPECT_NE(emulator.Requests().back(), "disconnect");
        EXPECT_TRUE(WaitFor([&] { return emulator.Log().find("went away") != std::string::npos; }));
        std::ifstream log(program_ / "Quorinlog.txt", std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(log)), {});
        EXPECT_NE(text.rfind(plat::Utf8ToShiftJis("---- 終了(")), std::string::npos);
    }
}

TEST_F(HeadlessProgram, UntilRunningFailsWhenTheStartFails) {
    plat::DWORD code = 99;
    ASSERT_EQ(plat::RunProcess(exe_, {"--until-running"}, {}, &code), plat::ERROR_SUCCESS);
    EXPECT_EQ(code, 0u);
    // Without an installation the start-up stops at its first check.
    const fs::path empty = testsupport::ScratchDir("not-installed");
    const std::string root = std::getenv("SONABRIX_PLATFORM_ROOT");
    setenv("SONABRIX_PLATFORM_ROOT", empty.c_str(), 1);
    const plat::DWORD started = plat::RunProcess(exe_, {"--until-running"}, {}, &code);
    setenv("SONABRIX_PLATFORM_ROOT", root.c_str(), 1);
    ASSERT_EQ(started, plat::ERROR_SUCCESS);
    EXPECT_EQ(code, 1u);
}

}  // namespace
}  // namespace sonabrix::testing
