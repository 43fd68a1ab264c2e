// A second start of the program brings the first one's window forward and shows nothing.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "platform/codepage.h"
#include "platform/process.h"
#include "res/dialogs.h"
#include "shell_fixture.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

class SecondInstanceTest : public ShellTest {};

TEST_F(SecondInstanceTest, TheSecondStartBringsTheFirstForwardAndShowsNothing) {
    std::promise<plat::HWND> running;
    std::promise<void> broughtForward;
    World firstWorld;
    std::thread first([&] {
        AppEnvironment env;
        env.player = player_;
        env.moduleFile = program_ / "Sonabrix_Cn";
        env.parts = [&](PartsContext& c) { return FakeParts(firstWorld, c); };
        env.onRunning = [&](CQuorinDlg& d) { running.set_value(d.GetSafeHwnd()); };
        env.onBroughtForward = [&](CQuorinDlg&) { broughtForward.set_value(); };
        CQuorinApp app(env);
        app.InitInstance("");
    });
    auto hwndFuture = running.get_future();
    ASSERT_EQ(hwndFuture.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    plat::HWND firstWindow = hwndFuture.get();
    const auto openedBefore = ui_->OpenedDialogs();

    RunApp();  // the second start, on this thread

    EXPECT_EQ(broughtForward.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);
    EXPECT_EQ(dialogResult_, -1);  // no dialog of its own
    EXPECT_TRUE(ui_->Boxes().empty());
    EXPECT_EQ(ui_->OpenedDialogs(), openedBefore);
    EXPECT_TRUE(world_.calls.empty());
    EXPECT_TRUE(terminations_.empty());

    plat::PostMessage(firstWindow, plat::WM_COMMAND,
                      plat::MAKEWPARAM(res::IDC_CLOSE, plat::BN_CLICKED));
    first.join();
    // Once the first has ended, a start runs normally.
    RunApp();
    EXPECT_TRUE(reachedRunning_);
}

// The real thing across processes: sonabrix-headless as the installed program.
TEST_F(SecondInstanceTest, AcrossProcesses) {
    // The program keeps its log in its own folder, so it runs from a copy in the test folder.
    fs::path exe = program_ / "sonabrix-headless";
    fs::copy_file(testsupport::BinDir() / "sonabrix-headless", exe);
    const fs::path image = root_ / "disc.cue";
    std::ofstream(image) << "FILE \"disc.bin\" BINARY\n";
    setenv("SONABRIX_CD_IMAGES", image.string().c_str(), 1);
    const fs::path out = root_ / "first.out";
    plat::ChildProcess first;
    ASSERT_EQ(
        plat::StartProcess(
            "/bin/sh", {"-c", "exec \"$0\" > \"$1\" 2>&1", exe.string(), out.string()}, {}, &first),
        plat::ERROR_SUCCESS);
    auto output = [&] {
        std::ifstream in(out);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto waitFor = [&](const std::string& text) {
        for (int i = 0; i < 3000 && output().find(text) == std::string::npos; ++i)
            plat::RealSleep(10);
        return output().find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("running:")) << output();

    plat::DWORD code = 99;
    ASSERT_EQ(plat::RunProcess(exe, {}, {}, &code), plat::ERROR_SUCCESS);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(waitFor("brought to the front")) << output();

    ::kill(static_cast<pid_t>(first.Id()), SIGTERM);  // closes it like its close button
    EXPECT_EQ(first.Wait(60'000, &code), plat::WAIT_OBJECT_0);
    EXPECT_EQ(code, 0u);
    unsetenv("SONABRIX_CD_IMAGES");
    std::ifstream log(program_ / "Quorinlog.txt", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(text.find(plat::Utf8ToShiftJis("---- 終了(")), std::string::npos);
}

}  // namespace
}  // namespace sonabrix::testing
