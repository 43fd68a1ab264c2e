// install on a medium whose prerequisites step and setup are scripts that record their call.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "install_test_util.h"
#include "platform/codepage.h"
#include "platform/mutex.h"
#include "platform/system.h"
#include "platform/win_error.h"
#include "testsupport/temp_env.h"

namespace {

namespace fs = std::filesystem;
using installtest::Quote;
using installtest::ReadFile;
using installtest::Shell;
using installtest::WriteScript;

// Each test gets a fresh environment root and a fresh medium holding the bootstrap as "install",
// with a prerequisite script that succeeds and a Setup script that only records its call.
class BootstrapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("bootstrap-env"));
        medium_ = testsupport::ScratchDir("medium");
        // The expected records show that the bootstrap runs each script from inside that script's
        // own folder.
        fs::copy_file(testsupport::BinDir() / "sonabrix-bootstrap", medium_ / "install");
        record_ = medium_ / "record.txt";
        // WriteScript rewrites the whole file, so a test can call Prerequisites or SetupScript
        // again to replace these defaults.
        Prerequisites("exit 0");
        SetupScript("");
    }
    // Each script appends its name, folder and arguments to record.txt.
    void Prerequisites(const std::string& then) {
        // `then` is the script's last line, so it decides the exit status or adds a wait after the
        // record line.
        WriteScript(medium_ / "Runtime" / "vcredist_x86_2005_sp1mfc.exe",
                    "printf '%s\\n' \"vcredist $(basename \"$PWD\") $*\" >> " + Quote(record_) +
                        "\n" + then + "\n");
    }
    void SetupScript(const std::string& then) {
        WriteScript(medium_ / "Sonabrix" / "Setup.exe",
                    "printf '%s\\n' \"setup $(basename \"$PWD\") [$*]\" >> " + Quote(record_) +
                        "\n" + then + "\n");
    }
    // `env` is put before the command as shell assignments, e.g.
    // "SONABRIX_WINDOWS_VERSION='5.0.2195'", which apply to the install process only.
    installtest::Run Install(const std::string& env = "") {
        return Shell(env + " " + Quote(medium_ / "install"));
    }

    fs::path medium_;
    fs::path record_;
};

TEST_F(BootstrapTest, RunsThePrerequisitesThenSetup) {
    auto r = Install();
    EXPECT_EQ(r.status, 0);
    // The prerequisite must get "/T:C:\VCREDIST" and run before Setup, which gets no arguments.
    EXPECT_EQ(ReadFile(record_), "vcredist Runtime /T:C:\\VCREDIST\nsetup Sonabrix []\n");
    // The notice before the prerequisites, with the caption's trailing blank.
    EXPECT_NE(r.output.find("[安装Vantelo 语音Sonabrix ] 安装运行Vantelo 语音Sonabrix "
                            "所需要的模块。\n请按照画面的提示进行安装。"),
              std::string::npos)
        << r.output;
}

TEST_F(BootstrapTest, AFailingPrerequisiteStopsBeforeSetup) {
    Prerequisites("exit 3");  // e.g. the user cancelled it
    // A failing prerequisite still gives status 0, but Setup must not run.
    EXPECT_EQ(Install().status, 0);
    EXPECT_EQ(ReadFile(record_), "vcredist Runtime /T:C:\\VCREDIST\n");
    fs::remove(record_);
    // With the prerequisite program gone, nothing is recorded at all, so Setup does not run then
    // either.
    fs::remove(medium_ / "Runtime" / "vcredist_x86_2005_sp1mfc.exe");
    EXPECT_EQ(Install().status, 0);
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(BootstrapTest, UnsupportedSystemsAreRefused) {
    // Each run must show the refusal notice exactly for the unsupported versions, and only
    // supported versions may reach the scripts; the status is 0 either way.
    const std::pair<const char*, bool> systems[] = {
        {"5.0.2195", false},         // Windows 2000
        {"4.0.1381", false},         // NT 4.0
        {"4.10.2222 9x", false},     // the 95 family
        {"6.1.7601 server", false},  // not a workstation
        {"5.1.2600", true},          // XP
        {"6.2.9200", true},         {"10.0.19045", true},
    };
    for (const auto& [version, supported] : systems) {
        // Removed on each pass so that fs::exists reflects this version's run alone.
        fs::remove(record_);
        auto r = Install(std::string("SONABRIX_WINDOWS_VERSION='") + version + "'");
        EXPECT_EQ(r.status, 0) << version;
        bool refused = r.output.find(
                           "[安装Vantelo 语音Sonabrix ] 现在使用的OS无法安装Vantelo "
                           "语音Sonabrix") != std::string::npos;
        EXPECT_EQ(refused, !supported) << version << ": " << r.output;
        EXPECT_EQ(fs::exists(record_), supported) << version;
    }
}

TEST_F(BootstrapTest, ASecondInstallEndsAtOnce) {
    const fs::path release = medium_ / "release";
    // Setup loops until the release file exists, which keeps the first install inside Setup while
    // the second one starts.
    SetupScript("while [ ! -e " + Quote(release) + " ]; do sleep 0.05; done");
    std::thread first([&] { Install(); });
    // Wait (generously) until the first one is inside Setup.
    for (int i = 0; i < 2000 && ReadFile(record_).find("setup") == std::string::npos; ++i)
        plat::RealSleep(10);
    EXPECT_NE(ReadFile(record_).find("setup"), std::string::npos);  // go on: the first must end
    auto second = Install();
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "");  // not even the notice
    // The first Setup's loop ends only once this file exists, so it must be written before the
    // join, or the join would wait forever.
    std::ofstream(release) << "go";
    first.join();
    // One prerequisite line and one Setup line prove that the second install started neither.
    EXPECT_EQ(ReadFile(record_), "vcredist Runtime /T:C:\\VCREDIST\nsetup Sonabrix []\n");
}

}  // namespace
