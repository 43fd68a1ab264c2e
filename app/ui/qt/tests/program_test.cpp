// The whole program with its Qt windows (offscreen), against the emulator each test starts: a
// prepared installation, the main dialog run exactly as Sonabrix_Cn runs it, and the windows
// looked at and clicked as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "base/app_paths.h"
#include "base/main_window.h"
#include "emulator.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "qt_app.h"
#include "qtui/dialog_view.h"
#include "qtui/front_end.h"
#include "qtui/main_window_view.h"
#include "qtui/skin_controls.h"
#include "res/dialogs.h"
#include "shell/headless.h"
#include "shell/quorin_dlg.h"
#include "testsupport/temp_env.h"

namespace sonabrix::qtui {
namespace {

namespace fs = std::filesystem;

class Program : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureQtApp();
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("program-env"));
        program_ = testsupport::ScratchDir("program");
        install_ = testsupport::ScratchDir("install");
        plat::RegKey timeout, retry, appPaths;
        ASSERT_EQ(timeout.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(retry.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(appPaths.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(appPaths.SetString(kAppPathsValue, PathText(install_)), plat::ERROR_SUCCESS);
        std::ofstream(install_ / "Sonabrix_Cn.cfg", std::ios::binary) << "[Users]\r\nanna=1\r\n";
        fs::create_directories(plat::LocalAppDataFolder() / "Microsoft" / "Media Player");
        // A disc image stands for the CD drive.
        const fs::path cue = program_ / "disc.cue";
        std::ofstream(cue) << "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
        setenv("SONABRIX_CD_IMAGES", cue.c_str(), 1);
        setenv("SONABRIX_OBEX_IDLE_TICK_MS", "20", 1);
        port_ = std::dynamic_pointer_cast<QtUiPort>(plat::CurrentUiPort());
        ASSERT_TRUE(port_);
        // Boxes are answered as a user who agrees would.
        port_->SetBoxHook([this](const std::string& text, const std::string&, plat::UINT flags) {
            boxes_.push_back(text);
            return std::optional<int>((flags & plat::MB_TYPEMASK) == plat::MB_YESNO
                                          ? plat::IDYES
                                          : plat::DefaultMessageBoxAnswer(flags));
        });
        port_->SetViewHook(
            [this](plat::Dialog& d, QWidget&) { windows_[d.GetResourceId()] = d.GetSafeHwnd(); });
    }

    void TearDown() override {
        port_->SetBoxHook({});
        port_->SetViewHook({});
        unsetenv("SONABRIX_CD_IMAGES");
    }

    // Runs the program; `check` is polled every 50 ms on the UI thread once the main window
    // runs, until it returns true (then the program is closed by its close button) or 30 s
    // pass (a failure).
    void Run(std::function<bool(CQuorinDlg&, MainWindowView&)> check) {
        setenv("SONABRIX_DEVICE", emulator_.Endpoint().c_str(), 1);
        AppEnvironment env;
        env.moduleFile = program_ / "Sonabrix_Cn";
        CQuorinDlg* main = nullptr;
        env.onRunning = [&main](CQuorinDlg& d) { main = &d; };
        QTimer poll;
        int ticks = 0;
        bool done = false;
        QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
            if (!main || done)
                return;
            auto* view = dynamic_cast<MainWindowView*>(port_->ViewFor(main->GetSafeHwnd()));
            const bool finished = view && check(*main, *view);
            if (finished || ++ticks > 600) {
                EXPECT_TRUE(finished) << "the program never reached the state looked for";
                done = true;
                // Dialogs still open go first, as a user closes them before the window.
                for (const auto& [id, h] : windows_) {
                    if (h != main->GetSafeHwnd() && plat::IsWindow(h))
                        plat::PostMessage(h, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
                }
                main->PostMessage(plat::WM_COMMAND,
                                  plat::MAKEWPARAM(res::IDC_CLOSE, plat::BN_CLICKED), 0);
            }
        });
        poll.start(50);
        RunMainProgram({}, std::move(env));
        EXPECT_TRUE(done);
    }

    plat::HWND FirstDialogWindow() {
        auto it = windows_.find(kFirstDialog);
        return it == windows_.end() ? nullptr : it->second;
    }

    static constexpr int kFirstDialog = 155;
    testing::Emulator emulator_;
    std::shared_ptr<QtUiPort> port_;
    fs::path program_;
    fs::path install_;
    std::vector<std::string> boxes_;
    std::map<int, plat::HWND> windows_;  // the last window of each dialog that opened
};

TEST_F(Program, ConnectShowsBothListsAndCapacities) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    const QString internalFree = QStringLiteral("可追加容量估算 约  63.7MB");
    const QString cardFree = QStringLiteral("可追加容量估算 约  1.9GB");
    QString lastSeen;
    Run([&](CQuorinDlg& main, MainWindowView& view) {
        auto label = [&view](int id) {
            return dynamic_cast<CapacityLabel*>(view.ControlWidget(id))->Text();
        };
        // The capacities arrive last, the card's after the internal memory's.
        lastSeen = label(res::IDC_INTERNAL_CAPACITY) + " / " + label(res::IDC_CARD_CAPACITY);
        if (label(res::IDC_INTERNAL_CAPACITY) != internalFree ||
            label(res::IDC_CARD_CAPACITY) != cardFree)
            return false;
        EXPECT_TRUE(main.GetMode() & kModeConnected);
        SkinList* internal = view.List(res::IDC_INTERNAL_LIST);
        SkinList* card = view.List(res::IDC_CARD_LIST);
        EXPECT_EQ(internal->topLevelItemCount(), 3);
        EXPECT_EQ(internal->topLevelItem(0)->text(0), QStringLiteral("世界名曲精选"));
        EXPECT_EQ(card->topLevelItemCount(), 2);
        EXPECT_EQ(card->topLevelItem(1)->text(0), QStringLiteral("儿童故事（上）"));
        // The Connect button shows its connected look.
        EXPECT_EQ(main.GetControl(res::IDC_CONNECT)->images.at(0), res::IDB_CONNECT_ON);
        EXPECT_TRUE(view.isVisible());
        return true;
    });
    EXPECT_FALSE(lastSeen.isEmpty());
    SCOPED_TRACE("capacities last shown: " + lastSeen.toStdString());
    // The close button asked before it disconnected.
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.back(), "目前正在通信中，可以结束吗？");
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");
}

TEST_F(Program, TheFunctionButtonOpensOneMenuWhoseChoiceReachesTheWindow) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    bool clicked = false;
    bool chosen = false;
    std::set<QMenu*> menus;  // every menu seen open
    Run([&](CQuorinDlg& main, MainWindowView& view) {
        if (!(main.GetMode() & kModeConnected) || main.GetItemCount(res::IDC_CARD_LIST) == 0)
            return false;
        if (!clicked) {
            clicked = true;
            view.Button(res::IDC_FUNCTION)->click();
            return false;
        }
        QMenu* open = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
                menus.insert(m);
                open = m;
            }
        }
        if (open && !chosen) {
            // The window's own entries, grayed as the window says: connected, so the user
            // name cannot change.
            QAction* about = nullptr;
            for (QAction* a : open->actions()) {
                if (a->data().toInt() == res::ID_APP_ABOUT)
                    about = a;
                if (a->data().toInt() == res::ID_CHANGE_USER_NAME)
                    EXPECT_FALSE(a->isEnabled());
            }
            EXPECT_NE(about, nullptr);
            if (!about)
                return true;
            chosen = true;
            open->setActiveAction(about);
            QTest::keyClick(open, Qt::Key_Return);
            return false;
        }
        // The chosen command reached the window: its About box is open.
        auto it = windows_.find(res::IDD_ABOUTBOX);
        return chosen && it != windows_.end() && plat::IsWindow(it->second);
    });
    EXPECT_TRUE(chosen);
    EXPECT_EQ(menus.size(), 1u);
}

TEST_F(Program, WithoutTheDictionaryTheFirstDialogWaitsOverTheWindow) {
    bool sawFirst = false;
    Run([this, &sawFirst](CQuorinDlg& main, MainWindowView& view) {
        auto* first = dynamic_cast<DialogView*>(port_->ViewFor(FirstDialogWindow()));
        if (!sawFirst) {
            // The session waits for the dictionary in its first dialog, over the main window.
            if (!first || !first->isVisible())
                return false;
            sawFirst = true;
            EXPECT_FALSE(main.GetMode() & kModeConnected);
            EXPECT_FALSE(view.isEnabled());  // the modal dialog disables its owner
            EXPECT_EQ(first->parentWidget(), &view);
            first->close();  // its close box: the session gives up waiting
            return false;
        }
        // The main window takes input again. (A close that arrived while the dialog was
        // busy is given again.)
        if (first)
            first->close();
        return !first && view.isEnabled();
    });
    EXPECT_TRUE(sawFirst);
}

}  // namespace
}  // namespace sonabrix::qtui
