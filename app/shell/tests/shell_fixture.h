// A fresh installation for every test (registry keys, install folder with its settings file,
// the media player's data folder), the headless UI port, a manual clock, and recording parts.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/parts.h"
#include "base/player_env.h"
#include "platform/system.h"
#include "platform/ui_port.h"
#include "shell/quorin_app.h"
#include "shell/quorin_dlg.h"

namespace sonabrix::testing {

// A system whose player checks the test sets.
class FakePlayer : public PlayerEnvironment {
  public:
    int major = 12;
    bool running = false;
    int windowsClass = kWindows7;
    int PlayerMajorVersion() const override { return major; }
    bool IsPlayerRunning() const override { return running; }
    int WindowsClass() const override { return windowsClass; }
};

// What the fake parts answer, and the calls they saw, in order.
struct World {
    std::vector<std::string> calls;
    std::function<void(const std::string&)> onCall;
    std::string leftover;
    std::uint32_t backupCode = 0;
    bool libraryChanged = false;  // the player's library changed during a rip
    int wmpResult = 0;
    int wmpMajor = 12;
    RippingStart::Result ripping;
    bool storeReady = true;
    std::string ripWorkFolder;
    TransportSettings transport;
    void Call(const std::string& what) {
        calls.push_back(what);
        if (onCall)
            onCall(what);
    }
};

ShellParts FakeParts(World& world, PartsContext& context);

class ShellTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Runs the program to its end; `onRunning` runs once it runs (then it is closed unless
    // `onRunning` returns false, in which case the test closes it itself).
    void RunApp(const std::string& commandLine = "",
                std::function<bool(CQuorinDlg&)> onRunning = {});

    std::vector<std::string> BoxTexts() const;
    std::string LogText() const;
    std::string Utf8(const std::string& ansi) const;

    std::unique_ptr<plat::ManualClock> clock_;
    std::shared_ptr<plat::HeadlessUi> ui_;
    std::shared_ptr<FakePlayer> player_;
    World world_;
    bool useFakeParts_ = true;
    std::filesystem::path root_;
    std::filesystem::path install_;
    std::filesystem::path program_;  // the folder of the (pretended) executable
    std::filesystem::path data_;     // local application data
    std::vector<plat::DWORD> terminations_;
    bool reachedRunning_ = false;
    long dialogResult_ = -2;
    std::unique_ptr<CQuorinApp> app_;
};

}  // namespace sonabrix::testing
