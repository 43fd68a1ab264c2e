// The ripping library's start and events, and dialog 289 driven as the library would drive it.
#include "ripfront/rip_front_end.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <memory>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/text_cut.h"
#include "fakes.h"
#include "platform/codepage.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "ripfront/rip_events.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;
using testing_fakes::FakeDrive;
using testing_fakes::FakeRipLibrary;
using testing_fakes::FakeTrack;
using testing_fakes::FakeWindow;

// A private message that the window route takes as "run the next test step".
constexpr plat::UINT kStep = plat::WM_APP + 7;

// The front end works in the ANSI code page, so texts are turned into UTF-8 to compare against the
// literals here.
std::string Utf8(const std::string& ansi) {
    return plat::AnsiToUtf8(ansi);
}

class RippingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The dialog templates and the headless UI port are installed before any window or dialog
        // is made.
        res::InstallDialogTemplates();
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
        data_ = testsupport::ScratchDir("data");
        window_ = std::make_unique<FakeWindow>();
        auto library = std::make_unique<FakeRipLibrary>();
        // The raw pointer is taken before ownership moves into the front end, so tests can still
        // change the fake library later.
        library_ = library.get();
        // The single fake drive holds a disc with three tracks of 10, 20 and 30 seconds.
        FakeDrive drive;
        drive.disc = true;
        drive.toc = "1+150+9000";
        drive.title = "Disc";
        drive.tracks = {{"A", 10}, {"B", 20}, {"C", 30}};
        library_->drives.push_back(drive);
        log_ = std::make_unique<CQuorinLibLog>(data_ / "Quorinlog.txt");
        front_ = std::make_unique<RipFrontEnd>(*window_, *log_, std::move(library));
        // The main window routes the ripping events and runs the test's steps.
        window_->Routing().route = [this](plat::UINT msg, plat::WPARAM w, plat::LPARAM l) {
            // kStep is answered as handled. WM_NOTIFY is passed on but reported as unhandled, and
            // every other message goes to OnRipMessage, whose answer decides.
            if (msg == kStep) {
                RunStep();
                return true;
            }
            if (msg == plat::WM_NOTIFY) {
                front_->OnNotify(static_cast<int>(w), reinterpret_cast<plat::NMHDR*>(l));
                return false;
            }
            return front_->OnRipMessage(msg, w, l);
        };
    }
    void TearDown() override {
        // The route is cleared first so no message reaches a front end being destroyed. The front
        // end goes before the window it was built on, and the UI port goes last.
        window_->Routing().route = nullptr;
        front_.reset();
        window_.reset();
        plat::InstallUiPort(nullptr);
    }

    // Starts the library and reads the disc; the first `ticked` rows stay ticked.
    void ReadDisc(int ticked) {
        // A start code other than 0 stops the test. RefreshCdView fills the track list from the
        // drive before rows are ticked.
        ASSERT_EQ(front_->StartRipLibrary(PathText(data_)).code, 0u);
        front_->View().RefreshCdView();
        for (int i = 0; i < 3; ++i)
            window_->Controls().SetCheck(res::IDC_TRACK_LIST, i, i < ticked);
    }

    // Each step runs once the messages queued before it were handled.
    using Step = std::function<void(CRippingDlg&)>;
    int Rip(std::vector<Step> steps) {
        steps_.assign(steps.begin(), steps.end());
        // The first step is posted once the ripping dialog opens, so it runs inside the dialog's
        // own message loop. RunRippingDialog returns only when that loop ends.
        ui_->OnDialogOpen(res::IDD_RIPPING, [this](plat::Dialog&) {
            plat::PostMessage(window_->GetSafeHwnd(), kStep, 0, 0);
        });
        return front_->RunRippingDialog();
    }
    void RunStep() {
        CRippingDlg* dlg = front_->RunningDialog();
        // When no dialog is running or no step is left, a late kStep does nothing.
        if (!dlg || steps_.empty())
            return;
        Step step = std::move(steps_.front());
        steps_.pop_front();
        step(*dlg);
        // The next kStep is posted only after the step runs, so messages the step posted, such as
        // events, are queued ahead of it and handled first.
        if (!steps_.empty())
            plat::PostMessage(window_->GetSafeHwnd(), kStep, 0, 0);
    }
    // An event as the library raises it (the callback copies and posts).
    void Event(std::uint32_t code, int value = 0) {
        RipStatusBlock status{0, 3, 0, 0, 0, 110};
        // The window handle is the callback's context, so each event reaches the main window as a
        // posted message.
        RipEventCallback(nullptr, code, value, status.data(), window_->GetSafeHwnd());
    }
    static std::string Text(CRippingDlg& d) { return Utf8(d.GetDlgItemText(res::IDC_RIP_TEXT)); }

    std::shared_ptr<plat::HeadlessUi> ui_;
    fs::path data_;
    std::unique_ptr<FakeWindow> window_;
    FakeRipLibrary* library_ = nullptr;
    std::unique_ptr<CQuorinLibLog> log_;
    std::unique_ptr<RipFrontEnd> front_;
    std::deque<Step> steps_;
};

TEST_F(RippingTest, PhasesWithPlayer11) {
    // Two of the three rows are ticked, so every count reads out of 2.
    ReadDisc(2);
    std::vector<std::string> seen;
    std::vector<bool> cancelEnabled;
    auto look = [&](CRippingDlg& d) {
        seen.push_back(Text(d));
        cancelEnabled.push_back(d.IsWindowEnabled(plat::IDCANCEL));
    };
    const int result = Rip({
        [&](CRippingDlg& d) {
            look(d);
            // A started event and a done event for the first track move the display to (1/2).
            // Cancel stays disabled while reading.
            Event(kEvTrackRipping);
            Event(kEvTrackRippingDone);
        },
        [&](CRippingDlg& d) {
            look(d);
            // The second done event ends reading: the conversion text shows with its count back at
            // 0, and Cancel is enabled.
            Event(kEvTrackRippingDone);
        },
        [&](CRippingDlg& d) {
            look(d);
            Event(kEvWaveToMavo2Start);
            Event(kEvWaveToMavo2Done);
        },
        [&](CRippingDlg& d) {
            look(d);
            Event(kEvWaveToMavo2Done);
        },
        [&](CRippingDlg& d) {
            // After both conversions the dialog is in its finished phase, and only the finished
            // event closes it, with kRipDone.
            EXPECT_EQ(d.GetPhase(), CRippingDlg::kPhaseFinished);
            Event(kEvRippingFinished);
        },
    });
    EXPECT_EQ(result, kRipDone);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"语音CD数据读取中(0/2)", "语音CD数据读取中(1/2)",
                                        "语音CD曲目数据更换中(0/2)", "语音CD曲目数据更换中(1/2)"}));
    EXPECT_EQ(cancelEnabled, (std::vector<bool>{false, false, true, true}));
    ASSERT_EQ(library_->ripMasks.size(), 1u);
    // The mask holds bits for rows 0 and 1, the ticked ones, and the rate passed is 32.
    EXPECT_EQ(library_->ripMasks[0][0], 0x03);
    EXPECT_EQ(library_->ripRates[0], 32);
    EXPECT_EQ(ui_->OpenedDialogs().back(), res::IDD_RIPPING);
}

TEST_F(RippingTest, PhasesWithPlayer10RipTheWholeDiscAndConvertFirst) {
    // With player version 10, the whole disc is read, so reading counts out of 3 although only two
    // rows are ticked. A WMA-to-wave phase for the 2 ticked tracks follows, then encoding, which
    // counts from 0 again.
    library_->wmpMajor = 10;
    ReadDisc(2);
    std::vector<std::string> seen;
    const int result = Rip({
        [&](CRippingDlg& d) {
            seen.push_back(Text(d));
            for (int i = 0; i < 3; ++i)
                Event(kEvTrackRippingDone);
        },
        [&](CRippingDlg& d) {
            seen.push_back(Text(d));
            EXPECT_EQ(d.GetPhase(), CRippingDlg::kPhaseToWave);
            Event(kEvWmaToWaveDone);
        },
        [&](CRippingDlg& d) {
            seen.push_back(Text(d));
            Event(kEvWmaToWaveDone);
        },
        [&](CRippingDlg& d) {
            seen.push_back(Text(d));
            EXPECT_EQ(d.GetPhase(), CRippingDlg::kPhaseEncoding);
            Event(kEvRippingFinished);
        },
    });
    EXPECT_EQ(result, kRipDone);
    EXPECT_EQ(seen,
              (std::vector<std::string>{"语音CD数据读取中(0/3)", "语音CD曲目数据更换中(0/2)",
                                        "语音CD曲目数据更换中(1/2)", "语音CD曲目数据更换中(0/2)"}));
}

TEST_F(RippingTest, ALaterPhasesEventMovesTheDisplayOn) {
    ReadDisc(3);
    std::string shown;
    Rip({
        [&](CRippingDlg&) {
            // One track is done, then a conversion-phase event arrives while still reading. The
            // dialog moves to encoding and shows (0/3) without counting that event.
            Event(kEvTrackRippingDone);
            Event(kEvWaveToMavo2Done);
        },
        [&](CRippingDlg& d) {
            shown = Text(d);
            EXPECT_EQ(d.GetPhase(), CRippingDlg::kPhaseEncoding);
            Event(kEvRippingFinished);
        },
    });
    EXPECT_EQ(shown, "语音CD曲目数据更换中(0/3)");
}

TEST_F(RippingTest, EnterCancelsOnlyOutsideRippingAndTheEndEventEndsIt) {
    ReadDisc(2);
    const int result = Rip({
        [&](CRippingDlg& d) {
            // While reading, Enter, Escape and closing the window are all ignored, and no cancel
            // reaches the library.
            d.InputKey(plat::VK_RETURN);
            d.InputKey(plat::VK_ESCAPE);
            d.InputClose();
        },
        [&](CRippingDlg& d) {
            EXPECT_EQ(library_->cancels, 0);
            EXPECT_FALSE(d.Cancelling());
            Event(kEvTrackRippingDone);
            Event(kEvTrackRippingDone);
        },
        [&](CRippingDlg& d) { d.InputKey(plat::VK_RETURN); },
        [&](CRippingDlg& d) {
            // By now both rows were read and conversion had begun, and there Enter cancels: the
            // library received exactly one cancel. The dialog shows the cancelling text, hides the
            // progress bar and disables Cancel.
            EXPECT_EQ(library_->cancels, 1);
            EXPECT_EQ(Text(d), "抓轨和编码处理取消中");
            EXPECT_FALSE(d.IsWindowVisible(res::IDC_RIP_PROGRESS));
            EXPECT_FALSE(d.IsWindowEnabled(plat::IDCANCEL));
            // Only the cancelled event ends the dialog, with kRipCancelled. The outcome then shows
            // a single box, and the ripping flag is clear.
            Event(kEvRippingCancelled);
        },
    });
    EXPECT_EQ(result, kRipCancelled);
    front_->ShowRipOutcome(result);
    ASSERT_EQ(ui_->Boxes().size(), 1u);
    EXPECT_EQ(Utf8(ui_->Boxes()[0].text), "取消了抓轨处理和编码处理。");
    EXPECT_FALSE(front_->State().ripping);
}

TEST_F(RippingTest, CancelledEventWithoutACancelDoesNotEndIt) {
    ReadDisc(1);
    bool stillOpen = false;
    const int result = Rip({
        [&](CRippingDlg&) { Event(kEvRippingCancelled); },
        [&](CRippingDlg& d) {
            // A cancelled event that no cancel asked for leaves the modal loop running, and the
            // later finished event ends it as done.
            stillOpen = d.IsModalLoopRunning();
            Event(kEvRippingFinished);
        },
    });
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(result, kRipDone);
}

TEST_F(RippingTest, ErrorsEndTheDialog) {
    ReadDisc(1);
    // An error event ends the dialog with kRipError and marks the drives as changed.
    EXPECT_EQ(Rip({[&](CRippingDlg&) { Event(kEvRippingError); }}), kRipError);
    EXPECT_TRUE(front_->State().drivesChanged);
    front_->ShowRipOutcome(kRipError);
    EXPECT_EQ(Utf8(ui_->Boxes().back().text), "在抓轨处理或编码处理中\n发生错误。");

    library_->startResult = -110;  // the job did not start: no event will come
    // The job was refused, and Rip has no steps, so the dialog ends on its own with kRipError.
    EXPECT_EQ(Rip({}), kRipError);

    library_->wmpMajor = -1;  // no player version: nothing happens, nothing is shown
    ui_->ClearBoxes();
    // Without a player version, the answer is kRipNoPlayer and no message box appears.
    EXPECT_EQ(Rip({}), kRipNoPlayer);
    EXPECT_TRUE(ui_->Boxes().empty());

    library_->wmpMajor = 12;
    library_->drives[0].disc = false;
    const std::size_t opened = ui_->OpenedDialogs().size();
    // With no disc, kRipError comes back without the ripping dialog ever opening.
    EXPECT_EQ(Rip({}), kRipError);
    EXPECT_EQ(ui_->OpenedDialogs().size(), opened);
}

// The desktop keeps its screen saver away while the dialog runs, however the dialog ends, and
// only then.
TEST_F(RippingTest, TheScreenStaysAwakeWhileTheDialogRuns) {
    ReadDisc(1);
    struct Case {
        const char* how;
        std::uint32_t endEvent;
        int startResult;
    };
    const Case cases[] = {
        {"finished", kEvRippingFinished, kRipOk},
        {"error", kEvRippingError, kRipOk},
        {"refused start", 0, -110},
    };
    for (const Case& c : cases) {
        library_->startResult = c.startResult;
        bool awakeWhileRunning = false;
        std::vector<bool> changesWhileRunning;
        Rip({[&](CRippingDlg&) {
            awakeWhileRunning = plat::IsScreenKeptAwake();
            changesWhileRunning = ui_->ScreenAwakeChanges();
            Event(c.endEvent);
        }});
        // The mid-run state is checked only when the job started. After every run, including the
        // refused one, keeping awake must be off again.
        if (c.startResult == kRipOk) {
            EXPECT_TRUE(awakeWhileRunning) << c.how;
            EXPECT_EQ(changesWhileRunning.back(), true) << c.how;
        }
        EXPECT_FALSE(plat::IsScreenKeptAwake()) << c.how;
        EXPECT_EQ(ui_->ScreenAwakeChanges().back(), false) << c.how;
    }
    // Three runs: on and off three times, never twice on in a row.
    EXPECT_EQ(ui_->ScreenAwakeChanges(),
              (std::vector<bool>{true, false, true, false, true, false}));
}

TEST_F(RippingTest, TakingTheDiscOutWhileRippingCancels) {
    ReadDisc(2);
    const int result = Rip({
        [&](CRippingDlg&) {
            // The drive loses its disc before the media-change event, so the event finds the drive
            // empty.
            library_->drives[0].disc = false;
            Event(kEvCdMediaChange, 0);
        },
        [&](CRippingDlg& d) {
            EXPECT_TRUE(d.Cancelling());
            EXPECT_EQ(library_->cancels, 1);
            // Once a cancel has begun, even a finished event ends the run as cancelled, and the
            // track list is emptied.
            Event(kEvRippingFinished);
        },
    });
    EXPECT_EQ(result, kRipCancelled);
    EXPECT_EQ(window_->Controls().GetItemCount(res::IDC_TRACK_LIST), 0);
}

TEST_F(RippingTest, TickingARowCountsItInTheEstimate) {
    ReadDisc(3);
    // The window is put in connected mode before the size label is read.
    window_->SetMode(true, kModeConnected);
    CPlayList& list = front_->PlayList();
    const auto label = [&] { return window_->Controls().GetDlgItemText(res::IDC_TRACK_SIZE); };
    // All three rows are ticked, and each of the 10, 20 and 30 seconds counts one second more.
    front_->View().UpdateSizeLabel();
    EXPECT_EQ(label(), "0.3MB");  // (11 + 21 + 31) s * 4096 bytes
    // The user unticks two tracks through the list itself.
    window_->Controls().InputCheckRow(res::IDC_TRACK_LIST, 1, false);
    window_->Controls().InputCheckRow(res::IDC_TRACK_LIST, 2, false);
    // The row checks arrive as queued messages, and pumping them lets the list see the change
    // before the checks below.
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE))
        plat::TranslateAndDispatch(msg);
    EXPECT_FALSE(list.Track(1).ticked);
    EXPECT_EQ(list.TickedCount(), 1);
    // Only track 0 is left: 11 seconds times 4096 bytes.
    EXPECT_EQ(list.Estimate(32), 11 * 4096);
}

TEST_F(RippingTest, AnEndedNameEditIsStoredOnlyWhenItHoldsAName) {
    ReadDisc(3);
    CPlayList& list = front_->PlayList();
    const std::string longName(210, 'n');
    struct Case {
        const char* what;
        const char* text;  // null: the edit was cancelled
        plat::LRESULT answer;
        std::string name;  // the row's name afterwards
        bool stored;
    };
    // The cases run in order on row 1. A cancelled or empty edit answers 0 and leaves "B"
    // unflagged. Any name answers 1 and is stored, and the 210-byte name is cut to 200 bytes.
    const Case cases[] = {
        {"cancelled", nullptr, 0, "B", false},
        {"empty", "", 0, "B", false},
        {"a name", "Adagio", 1, "Adagio", true},
        {"too long", longName.c_str(), 1, std::string(200, 'n'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::NMLVDISPINFO info{};
        info.hdr = {window_->GetSafeHwnd(), res::IDC_TRACK_LIST, plat::LVN_ENDLABELEDIT};
        info.iItem = 1;
        info.pszText = c.text;
        // The answer starts at -1, so the test can see OnNotify set it.
        plat::LRESULT answer = -1;
        EXPECT_TRUE(
            front_->OnNotify(res::IDC_TRACK_LIST, reinterpret_cast<plat::NMHDR*>(&info), &answer));
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(list.Track(1).name, c.name);
        EXPECT_EQ(list.Track(1).nameStored, c.stored);
    }
    // The row shows the stored name cut for display.
    EXPECT_EQ(window_->Controls().GetItemText(res::IDC_TRACK_LIST, 1, 0),
              DisplayCut(std::string(200, 'n'), kDisplayBytes));
}

TEST_F(RippingTest, EventCallbackCopiesTheStatusAndPostsItsMessage) {
    // Each known code maps to one fixed message, code 999 posts nothing, and only some codes carry
    // a status block.
    const struct {
        std::uint32_t code;
        plat::UINT msg;
        bool block;
    } cases[] = {
        {110, 0x800A, false}, {120, 0x800B, false}, {130, 0x8015, false}, {210, 0x800C, true},
        {260, 0x8011, true},  {290, 0x8014, true},  {999, 0, false},
    };
    plat::Window sink;
    ASSERT_NE(sink.CreateWindowObject(), nullptr);
    for (const auto& c : cases) {
        RipStatusBlock status{1, 2, 3, 4, 5, 6};
        RipEventCallback(nullptr, c.code, 0x20001, status.data(), sink.GetSafeHwnd());
        // Clearing the block after the call shows that the posted message carries its own copy.
        status.fill(0);  // the library's record is gone after the call
        plat::MSG msg{};
        const bool posted = plat::PeekMessage(&msg, sink.GetSafeHwnd(), 0, 0, plat::PM_REMOVE);
        ASSERT_EQ(posted, c.msg != 0) << c.code;
        if (!posted)
            continue;
        EXPECT_EQ(msg.message, c.msg);
        // The event's value arrives unchanged as wParam.
        EXPECT_EQ(msg.wParam, 0x20001u);
        // TakeStatusBlock hands back the copied block, or null for messages that carry none.
        auto block = TakeStatusBlock(msg.message, msg.lParam);
        ASSERT_EQ(block != nullptr, c.block) << c.code;
        if (block) {
            EXPECT_EQ(*block, (RipStatusBlock{1, 2, 3, 4, 5, 6}));
        }
    }
}

TEST_F(RippingTest, WorkFolderAndStartFailures) {
    // A fresh "Rip....tmp" folder is preferred.
    RipFrontEnd::StartResult r = front_->StartRipLibrary(PathText(data_));
    EXPECT_EQ(r.code, 0u);
    const fs::path folder = HostPath(front_->State().ripFolder);
    // The work folder sits in a folder whose name begins with "Rip", and a Ripping2 folder is made
    // under the data folder as well.
    EXPECT_EQ(folder.parent_path().filename().string().rfind("Rip", 0), 0u) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_directory(data_ / "Ripping2"));

    // With no drives, the start fails with kErrNoCdDrive, marks ripping unavailable and never
    // starts the library.
    library_->drives.clear();
    r = front_->StartRipLibrary(PathText(data_));
    EXPECT_EQ(r.code, kErrNoCdDrive);
    EXPECT_TRUE(r.noDrive);
    EXPECT_TRUE(front_->State().ripUnavailable);
    EXPECT_FALSE(library_->started);

    // The texts the start-up shows: 304 with the code, a system code without it.
    r = front_->StartRipLibrary("");
    EXPECT_EQ(r.code, kErrRipWorkFolder);
    EXPECT_EQ(Utf8(ErrorMessageFor(r.code)),
              "抓轨处理操作文件夹没有制作成功。\r\n（错误代码: E0010007）");
    library_->initError = 5;  // a plain system code
    r = front_->StartRipLibrary(PathText(data_));
    // A system code from the library comes back unchanged, and its message carries no E-prefixed
    // code text.
    EXPECT_EQ(r.code, 5u);
    EXPECT_EQ(ErrorMessageFor(5).find("E0000005"), std::string::npos);
}

TEST_F(RippingTest, AFailedRestartAfterASendEndsTheProgram) {
    ReadDisc(1);
    bool restored = false;
    // This init error makes every restart below fail.
    library_->initError = 0xE0020002;
    RipFrontEnd::Hooks hooks;
    // The hooks are fixed at construction: a second front end with the restore hook.
    auto library = std::make_unique<FakeRipLibrary>(*library_);
    FakeRipLibrary* lib = library.get();
    hooks.restorePlayer = [&] { restored = true; };
    RipFrontEnd front(*window_, *log_, std::move(library), hooks);
    // Without a send, the failed restart returns true, and the window's ended value stays at
    // -1000.
    EXPECT_TRUE(front.RestartRipLibrary(false));  // not after a send: marked unavailable only
    EXPECT_TRUE(front.State().ripUnavailable);
    EXPECT_EQ(window_->ended, -1000);
    // After a send, the failed restart returns false, calls the restore hook and ends the window
    // with 0. Two boxes follow: the error message, then the restore notice.
    EXPECT_FALSE(front.RestartRipLibrary(true));
    EXPECT_TRUE(restored);
    EXPECT_EQ(window_->ended, 0);
    const auto boxes = ui_->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, ErrorMessageFor(0xE0020002));
    EXPECT_EQ(boxes[1].text, res::LoadString(res::IDS_LIBRARY_RESTORE));
    // Each of the two restarts shut the library down once.
    EXPECT_EQ(lib->deinits, 2);
}

}  // namespace
}  // namespace sonabrix
