// The whole program with its Qt windows (offscreen), against the emulator each test starts: a
// prepared installation, the main dialog run exactly as Sonabrix_Cn runs it, and the windows
// looked at and clicked as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "base/app_paths.h"
#include "base/main_window.h"
#include "emulator.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "player/make_disc.h"
#include "player/player.h"
#include "qt_app.h"
#include "qtui/dialog_view.h"
#include "qtui/front_end.h"
#include "qtui/main_window_view.h"
#include "qtui/skin_controls.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "res/transfer_strings.h"
#include "shell/headless.h"
#include "shell/quorin_dlg.h"
#include "testsupport/temp_env.h"

namespace sonabrix::qtui {
namespace {

namespace fs = std::filesystem;

// `seconds` of a 44.1 kHz stereo tone as a plain WAV file: the audio a user drops or a disc
// image is made of.
void WriteToneWav(const fs::path& p, int seconds) {
    const uint32_t frames = 44100u * static_cast<uint32_t>(seconds);
    std::string b = "RIFF????WAVEfmt ";
    auto put = [&b](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    put(16, 4), put(1, 2), put(2, 2), put(44100, 4), put(44100 * 4, 4), put(4, 2), put(16, 2);
    b += "data";
    put(frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i)
        put(static_cast<uint16_t>((i % 100) * 300), 2), put(static_cast<uint16_t>(i * 7), 2);
    b.replace(4, 4, std::string{static_cast<char>((b.size() - 8) & 0xFF),
                                static_cast<char>(((b.size() - 8) >> 8) & 0xFF),
                                static_cast<char>(((b.size() - 8) >> 16) & 0xFF),
                                static_cast<char>(((b.size() - 8) >> 24) & 0xFF)});
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << b;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The open popup menu holding the action for `command`, and that action; nullptrs without one.
std::pair<QMenu*, QAction*> OpenMenuAction(int command) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible()) {
            for (QAction* a : m->actions()) {
                if (a->data().toInt() == command)
                    return {m, a};
            }
        }
    }
    return {nullptr, nullptr};
}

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
        port_->SetFileHook({});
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
            // Two minutes at most: a send on a machine busy with other tests takes its time.
            if (finished || ++ticks > 2400) {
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
                if (a->data().toInt() == res::ID_CHANGE_USER_NAME) {
                    EXPECT_FALSE(a->isEnabled());
                }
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

TEST_F(Program, TheMenuItemAndADroppedFolderPutDiscsIntoTheVirtualDrive) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    unsetenv("SONABRIX_CD_IMAGES");  // the virtual drive is the only one
    // A one-track image to choose in the file box, and a folder of three tracks to drop.
    const fs::path chosen = program_ / "chosen" / "one.cue";
    fs::create_directories(chosen.parent_path());
    std::ofstream(chosen.parent_path() / "one.bin", std::ios::binary)
        << std::string(4 * 75 * 2352, '\x02');
    std::ofstream(chosen) << "FILE \"one.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    const fs::path album = program_ / "专辑";
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        WriteToneWav(album / name, 4);
    std::vector<std::string> asked;
    port_->SetFileHook([&](const plat::OpenFileRequest& request) {
        asked.push_back(plat::AnsiToUtf8(request.title));
        return std::optional<fs::path>(chosen);
    });
    enum { kConnect, kMenuOpen, kChosen, kDropped } step = kConnect;
    Run([&](CQuorinDlg& main, MainWindowView& view) {
        switch (step) {
            case kConnect:
                if (!(main.GetMode() & kModeConnected) ||
                    main.GetItemCount(res::IDC_CARD_LIST) == 0)
                    return false;
                view.Button(res::IDC_FUNCTION)->click();
                step = kMenuOpen;
                return false;
            case kMenuOpen: {
                auto [menu, item] = OpenMenuAction(res::ID_DISC_IMAGE);
                if (!item)
                    return false;
                EXPECT_EQ(item->text(), QStringLiteral("插入光盘映像(&I)..."));
                EXPECT_TRUE(item->isEnabled());
                menu->setActiveAction(item);
                QTest::keyClick(menu, Qt::Key_Return);
                step = kChosen;
                return false;
            }
            case kChosen: {
                // The chosen image's track shows once the player has seen the new disc.
                if (main.GetItemCount(res::IDC_TRACK_LIST) != 1)
                    return false;
                EXPECT_EQ(player::VirtualDriveImage(), chosen);
                QMimeData data;
                data.setUrls({QUrl::fromLocalFile(QString::fromStdString(album.string()))});
                // As a file manager drags them in: over the window, then let go.
                QDragEnterEvent enter(QPoint(400, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
                QApplication::sendEvent(&view, &enter);
                EXPECT_TRUE(enter.isAccepted());
                QDropEvent drop(QPointF(400, 300), Qt::CopyAction, &data, Qt::LeftButton, {});
                QApplication::sendEvent(&view, &drop);
                EXPECT_TRUE(drop.isAccepted());
                step = kDropped;
                return false;
            }
            case kDropped:
                return main.GetItemCount(res::IDC_TRACK_LIST) == 3;
        }
        return false;
    });
    EXPECT_EQ(step, kDropped);
    EXPECT_EQ(asked, (std::vector<std::string>{"选择要插入的光盘映像"}));
    const fs::path made = player::VirtualDriveImage();
    EXPECT_EQ(made.parent_path().filename(), kDiscImagesFolder);
    EXPECT_EQ(made.parent_path().parent_path(), plat::LocalAppDataFolder() / "Sonabrix");
}

TEST_F(Program, SelectingACardTitleAndPressingDeleteRunsTheDeleteFlow) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    const fs::path inf = emulator_.Root() / "_SD_00" / "SOUND" / "sound.inf";
    const std::string doomed = plat::Utf8ToAnsi("中国民乐合集");
    ASSERT_NE(ReadAll(inf).find(doomed), std::string::npos);
    bool clicked = false;
    bool pressed = false;
    Run([&](CQuorinDlg& main, MainWindowView& view) {
        SkinList* card = view.List(res::IDC_CARD_LIST);
        if (!clicked) {
            if (!(main.GetMode() & kModeConnected) || card->topLevelItemCount() != 2 ||
                (main.GetMode() & (kModeInternalBusy | kModeCardBusy)))
                return false;
            QTreeWidgetItem* row = card->topLevelItem(0);
            EXPECT_EQ(row->text(0), QStringLiteral("中国民乐合集"));
            QTest::mouseClick(card->viewport(), Qt::LeftButton, {},
                              card->visualItemRect(row).center());
            clicked = true;
            return false;
        }
        if (!pressed) {
            // The window takes the click: the row is selected, the card list has the focus.
            if (!(main.GetMode() & kModeFocusCard))
                return false;
            EXPECT_EQ(main.GetNextItem(res::IDC_CARD_LIST, -1, plat::LVNI_SELECTED), 0);
            QMetaObject::invokeMethod(
                card, [card] { QTest::keyClick(card, Qt::Key_Delete); }, Qt::QueuedConnection);
            pressed = true;
            return false;
        }
        // The delete dialog ran, the list was read again and the window is idle.
        return windows_.count(res::IDD_DELETE) && card->topLevelItemCount() == 1 &&
               !(main.GetMode() & (kModeInternalBusy | kModeCardBusy)) &&
               view.isEnabled();
    });
    ASSERT_TRUE(pressed);
    ASSERT_FALSE(boxes_.empty());
    EXPECT_EQ(boxes_.front(), "是否可以删除存储卡中被选中CD标题中的语音数据？");
    EXPECT_EQ(ReadAll(inf).find(doomed), std::string::npos);
    EXPECT_NE(ReadAll(inf).find(plat::Utf8ToAnsi("儿童故事（上）")), std::string::npos);
}

TEST_F(Program, ASendFromAGeneratedImageShowsTheRippingProgressAndEndsWithTheNewTitle) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    unsetenv("SONABRIX_CD_IMAGES");
    // No settling waits of the ripping library (as ctest runs every test); put back after.
    const char* quick = std::getenv("SONABRIX_TAVIK_QUICK");
    const std::string quickBefore = quick ? quick : "";
    setenv("SONABRIX_TAVIK_QUICK", "1", 1);
    const fs::path tones = program_ / "tones";
    std::vector<fs::path> tracks = {tones / "第一首.wav", tones / "第二首.wav"};
    for (const fs::path& t : tracks)
        WriteToneWav(t, 5);
    player::MakeDiscOptions options;
    options.title = "测试光盘";
    std::string error;
    const fs::path cue = program_ / "disc" / "disc.cue";
    fs::create_directories(cue.parent_path());
    ASSERT_TRUE(player::MakeDiscImage(cue, tracks, options, &error)) << error;
    ASSERT_EQ(player::InsertIntoVirtualDrive(cue), player::kPlayerOk);

    // The ripping dialog's bar, every value it showed.
    std::vector<int> ripProgress;
    port_->SetViewHook([&](plat::Dialog& d, QWidget& view) {
        windows_[d.GetResourceId()] = d.GetSafeHwnd();
        if (d.GetResourceId() != res::IDD_RIPPING)
            return;
        auto* bar = view.findChild<QProgressBar*>();
        ASSERT_NE(bar, nullptr);
        // Observed after the view's own observer: the bar as the view has just drawn it.
        d.AddObserver([bar, &ripProgress](plat::Dialog&, const plat::ControlChange& c) {
            if (c.id == res::IDC_RIP_PROGRESS &&
                (ripProgress.empty() || ripProgress.back() != bar->value()))
                ripProgress.push_back(bar->value());
        });
    });
    const std::string question = plat::AnsiToUtf8(res::LoadString(res::IDS_SEND_INTERNAL_QUESTION));
    bool sent = false;
    bool listed = false;
    int tick = 0;
    int pressedAt = -1;  // the check of the last press
    Run([&](CQuorinDlg& main, MainWindowView& view) {
        const plat::DWORD busy = kModeInternalBusy | kModeCardBusy;
        ++tick;
        if (!sent) {
            sent = std::find(boxes_.begin(), boxes_.end(), question) != boxes_.end();
            if (sent || !(main.GetMode() & kModeConnected) || (main.GetMode() & busy) ||
                main.GetItemCount(res::IDC_INTERNAL_LIST) != 3 ||
                main.GetItemCount(res::IDC_TRACK_LIST) != 2 ||
                !main.IsWindowEnabled(res::IDC_SEND_INTERNAL))
                return false;
            EXPECT_EQ(plat::AnsiToUtf8(main.GetDlgItemText(res::IDC_CD_TITLE)), "测试光盘");
            // While the dictionary still answers the requests that read its lists a press is
            // not taken (the question does not come): pressed again a second later, as a user
            // would. Clicked from a posted event, as a real click arrives, not from inside this
            // timer's check: Qt fires no timer again while the one firing runs a nested loop.
            if (pressedAt < 0 || tick - pressedAt >= 20) {
                RgnButton* send = view.Button(res::IDC_SEND_INTERNAL);
                QMetaObject::invokeMethod(send, [send] { send->click(); }, Qt::QueuedConnection);
                pressedAt = tick;
            }
            return false;
        }
        if (main.GetItemCount(res::IDC_INTERNAL_LIST) != 4 || (main.GetMode() & busy) ||
            !view.isEnabled())
            return false;
        SkinList* internal = view.List(res::IDC_INTERNAL_LIST);
        listed = !internal->findItems(QStringLiteral("测试光盘"), Qt::MatchExactly).isEmpty();
        return true;
    });
    if (quick)
        setenv("SONABRIX_TAVIK_QUICK", quickBefore.c_str(), 1);
    else
        unsetenv("SONABRIX_TAVIK_QUICK");
    EXPECT_TRUE(listed);
    ASSERT_TRUE(sent);
    // The ripping dialog's bar moved (track by track, in the ripping and the encoding phase).
    EXPECT_TRUE(windows_.count(res::IDD_RIPPING));
    ASSERT_FALSE(ripProgress.empty());
    EXPECT_GT(std::set<int>(ripProgress.begin(), ripProgress.end()).size(), 1u);
    EXPECT_TRUE(windows_.count(res::IDD_SEND));
    EXPECT_NE(std::find(boxes_.begin(), boxes_.end(), "传输正常结束。"), boxes_.end());
    const std::string inf = ReadAll(emulator_.Root() / "_INTERNAL_00" / "SOUND" / "sound.inf");
    EXPECT_NE(inf.find(plat::Utf8ToAnsi("测试光盘")), std::string::npos);
}

}  // namespace
}  // namespace sonabrix::qtui
