// The send command (">>") as the main window runs it, against the emulator: a disc image in the
// ripping library's drive, the device session connected, the flow's questions answered by the
// test. What a user sees (boxes, outcome) and what must stay untouched (the dictionary's
// storage, the title lists, the work folder, the PC's files) after a stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <sstream>
#include <thread>

#include "base/app_paths.h"
#include "base/settings.h"
#include "emulator.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/registry.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "res/transfer_strings.h"
#include "ripfront/tavik_library.h"
#include "session/session_part.h"
#include "testsupport/temp_env.h"
#include "transfer/send_dlg.h"
#include "transfer/transfer_flows.h"
#include "transfer/transfer_host.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// A two-track disc of noisy tones (noise keeps the encoded files near their nominal size), as
// a CUE sheet and its BIN file; `performer` and `title` give it CD-TEXT.
void WriteDisc(const fs::path& sheet, int trackSeconds, const std::string& performer = "",
               const std::string& title = "") {
    const int kTrackSectors = trackSeconds * 75;
    std::ofstream bin(fs::path(sheet).replace_extension(".bin"), std::ios::binary);
    std::uint32_t noise = 1;
    for (int t = 0; t < 2; ++t) {
        for (int i = 0; i < kTrackSectors * 588; ++i) {
            noise = noise * 1664525u + 1013904223u;
            const auto v = static_cast<std::int16_t>(
                8000 * std::sin(2 * M_PI * (440 + 220 * t) * i / 44100.0) +
                static_cast<int>(noise >> 20) - 2048);
            bin.write(reinterpret_cast<const char*>(&v), 2);
            bin.write(reinterpret_cast<const char*>(&v), 2);
        }
    }
    std::ofstream out(sheet);
    if (!performer.empty())
        out << "PERFORMER \"" << performer << "\"\nTITLE \"" << title << "\"\n";
    out << "FILE \"disc.bin\" BINARY\n"
                         << "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                         << "  TRACK 02 AUDIO\n    INDEX 01 00:" << std::setw(2)
                         << std::setfill('0') << trackSeconds << ":00\n";
}

// Every file below `dir` with its bytes (names relative to `dir`).
std::map<std::string, std::string> Tree(const fs::path& dir) {
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        std::ifstream in(it->path(), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        files[fs::relative(it->path(), dir).string()] = s.str();
    }
    return files;
}

// A media player backup that moves the folder it is given to the other one, and records what
// it was asked to do.
class MovingBackup : public PlayerBackup {
  public:
    struct Call {
        Mode mode;
        fs::path from, to;
    };
    std::vector<Call> calls;

    std::string FindLeftoverBackup(const std::string&) override { return ""; }
    std::string NewBackupFolderName(const std::string&) override { return ""; }
    std::string PlayerDataFolder() override { return ""; }
    std::uint32_t RunBackupRestore(plat::HWND, Mode mode, bool, const std::string& first,
                                   const std::string& second) override {
        const fs::path from = HostPath(first), to = HostPath(second);
        calls.push_back({mode, from.lexically_normal(), to.lexically_normal()});
        std::error_code ec;
        fs::create_directories(to, ec);
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
            fs::remove_all(it->path(), ec);
        if (mode == kRestore)
            fs::remove_all(from, ec);
        return 0;
    }
    std::uint32_t DeleteFolder(const std::string&) override { return 0; }
};

// The headless port, with something that happens while a box is up (the user takes the CD out
// while the program asks).
class BoxUi : public plat::HeadlessUi {
  public:
    std::function<void(const std::string& text)> whileShown;
    int MessageBox(plat::HWND owner, const std::string& text, const std::string& caption,
                   plat::UINT flags) override {
        if (whileShown)
            whileShown(text);
        return HeadlessUi::MessageBox(owner, text, caption, flags);
    }
};

class SendFlow : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("send-flow-env"));
        setenv("SONABRIX_TAVIK_QUICK", "1", 1);  // no settling waits of the player
        setenv("SONABRIX_OBEX_IDLE_TICK_MS", "20", 1);
        disc_ = testsupport::ScratchDir("send-flow-disc") / "disc.cue";
        WriteDisc(disc_, 4);
        setenv("SONABRIX_CD_IMAGES", disc_.c_str(), 1);
        install_ = testsupport::ScratchDir("send-flow-install");
        plat::RegKey timeout, retry;
        ASSERT_EQ(timeout.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey), plat::ERROR_SUCCESS);
        ASSERT_EQ(retry.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey), plat::ERROR_SUCCESS);
        settings_ = PathText(install_ / kSettingsFileName);
        std::ofstream(install_ / kSettingsFileName, std::ios::binary) << "[Users]\r\nanna=1\r\n";
        data_ = plat::LocalAppDataFolder() / "Sonabrix";
        fs::create_directories(data_);
        ui_ = std::make_shared<BoxUi>();
        plat::InstallUiPort(ui_);
        res::InstallDialogTemplates();
    }
    void TearDown() override {
        if (session_ && session_->IsSessionOpen()) {
            if (!session_->RequestDisconnect())
                session_->CloseSession();
            RunUntil([&] { return !session_->IsSessionOpen(); });
        }
        if (front_)
            front_->StopRipLibrary();
        dialog_.Attach(nullptr, nullptr);
        flows_.reset();
        session_.reset();
        front_.reset();
        if (dialog_.GetSafeHwnd())
            dialog_.DestroyWindow();
        plat::InstallUiPort(nullptr);
        for (const char* v : {"SONABRIX_TAVIK_QUICK", "SONABRIX_OBEX_IDLE_TICK_MS",
                              "SONABRIX_CD_IMAGES", "SONABRIX_DEVICE"})
            unsetenv(v);
    }

    template <class Done>
    void RunUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < end) {
            plat::MSG msg;
            while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE))
                plat::TranslateAndDispatch(msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // The emulator, the main window without a screen, the ripping front end with the disc read,
    // and the session connected: the state in which ">>" is pressed.
    void Connect(const std::vector<std::string>& emulatorArgs) {
        ASSERT_TRUE(emulator_.Start(emulatorArgs));
        setenv("SONABRIX_DEVICE", emulator_.Endpoint().c_str(), 1);
        ASSERT_TRUE(dialog_.Create(nullptr, false));
        front_ = std::make_unique<RipFrontEnd>(dialog_.Window(), log_, MakeTavikLibrary());
        SessionFunctions f;
        f.chooseUser = [](const std::function<void()>&) { return true; };
        f.currentUser = [] { return std::string("anna"); };
        f.refreshCdTrackList = [this] {
            front_->View().RefreshCdView(true);
            return true;
        };
        f.flows = [this]() -> SessionHooks* { return flows_.get(); };
        session_ = MakeSessionPart(dialog_.Window(), log_, std::move(f));
        TransportSettings transport;
        OperationTimeouts timeouts;
        ReadTransportSettings(&transport, &timeouts);
        session_->Configure(transport, timeouts);
        session_->ResetIdle();
        TransferEnvironment env{dialog_.Window(), *session_, *front_, log_, {}, {}, nullptr, {}};
        env.currentUser = [] { return std::string("anna"); };
        env.settingsFile = [this] { return settings_; };
        env.backup = [this] { return backup_; };
        env.playerBackupFolder = [this] { return PathText(backupFolder_); };
        flows_ = std::make_unique<TransferFlows>(std::move(env));
        dialog_.Attach(session_.get(), front_.get());

        ASSERT_EQ(front_->StartRipLibrary(PathText(data_)).code, 0u);
        front_->Drives().RestoreDriveSelection();
        front_->PlayList().InitStore(PathText(data_));
        ASSERT_EQ(front_->View().RefreshCdView(true), 1);
        ASSERT_EQ(front_->PlayList().TrackCount(), 2);
        session_->OnConnectCommand();
        RunUntil([&] { return !session_->IsRequestOutstanding(); });
        ASSERT_TRUE(session_->IsConnected());
    }

    // Presses ">>" for the internal memory with this title and waits for the flow to end.
    SendOutcome Press(const std::string& title) {
        dialog_.Window().Controls().SetDlgItemText(res::IDC_CD_TITLE, title);
        flows_->OnSendCommand(Medium::Internal);
        RunUntil([&] { return !flows_->SendPending() && !session_->IsRequestOutstanding(); });
        return flows_->LastSendOutcome();
    }

    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const plat::MessageBoxRecord& b : ui_->Boxes())
            texts.push_back(b.text);
        return texts;
    }
    bool Showed(int id) const {
        const auto texts = BoxTexts();
        return std::find(texts.begin(), texts.end(), res::LoadString(id)) != texts.end();
    }
    int CountRequests(const std::string& what) const {
        int n = 0;
        for (const std::string& r : emulator_.Requests())
            n += r.find(what) != std::string::npos;
        return n;
    }
    fs::path Sound() const { return emulator_.Root() / "_INTERNAL_00" / "SOUND"; }
    std::vector<std::string> InternalRows() {
        std::vector<std::string> rows;
        plat::Dialog& c = dialog_.Window().Controls();
        for (int i = 0; i < c.GetItemCount(res::IDC_INTERNAL_LIST); ++i)
            rows.push_back(c.GetItemText(res::IDC_INTERNAL_LIST, i, 0));
        return rows;
    }

    Emulator emulator_;
    PlayerBackup* backup_ = nullptr;  // the rip-folder guard's, when a test gives one
    fs::path backupFolder_;
    std::shared_ptr<BoxUi> ui_;
    fs::path disc_;
    fs::path install_;
    fs::path data_;
    std::string settings_;
    CQuorinLibLog log_;
    TransferHostDialog dialog_;
    std::unique_ptr<RipFrontEnd> front_;
    std::unique_ptr<SessionController> session_;
    std::unique_ptr<TransferFlows> flows_;
};

TEST_F(SendFlow, ACdChangedBeforeThePressStopsWith301AndTheNextPressSends) {
    Connect({});
    // The disc goes out and back in while the program asks whether to send: the drive's
    // media-change event marks the CD as changed.
    ui_->whileShown = [this](const std::string& text) {
        if (text == res::LoadString(res::IDS_SEND_INTERNAL_QUESTION))
            front_->State().cdChanged = true;
    };
    ui_->QueueAnswer(plat::IDYES);  // 126: send to the internal memory?
    EXPECT_EQ(Press("Flow"), SendOutcome::CdChanged);
    EXPECT_TRUE(Showed(res::IDS_CD_CHANGED)) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(CountRequests("_Unlock"), 0);
    EXPECT_FALSE(fs::exists(Sound() / "CD001"));

    ui_->whileShown = nullptr;
    ui_->QueueAnswer(plat::IDYES);
    EXPECT_EQ(Press("Flow"), SendOutcome::Sent) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(fs::exists(Sound() / "CD001" / "trc00002.mv2"));
    EXPECT_EQ(InternalRows(), std::vector<std::string>{"Flow"});
}

TEST_F(SendFlow, ACancelWhileAFileIsInFlightClosesTheContentCancelledAndShows195) {
    // 40 s tracks (160 KB files) at 40 KB/s: a file takes seconds, so the cancel lands
    // inside one.
    WriteDisc(disc_, 40);
    Connect({"--bandwidth", "40000"});
    const auto before = Tree(emulator_.Root() / "_INTERNAL_00");
    bool cancelled = false;
    flows_->sendDialogOpened = [&](CSendDlg& dlg) {
        dlg.SetProgressObserver([&, d = &dlg](int file, int, int percent) {
            if (!cancelled && file >= 2 && percent > 0 && percent < 100) {
                cancelled = true;
                d->RequestCancel();
            }
        });
    };
    ui_->QueueAnswer(plat::IDYES);
    EXPECT_EQ(Press("Cancelled"), SendOutcome::TransferStopped);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(Showed(res::IDS_TRANSFER_STOPPED)) << ::testing::PrintToString(BoxTexts());
    // The file in flight was aborted and the content closed as cancelled: the dictionary
    // keeps nothing of it.
    const std::string log = emulator_.Log();
    const std::size_t abort = log.find("abort");
    ASSERT_NE(abort, std::string::npos) << log;
    EXPECT_NE(log.find("cancelled, CD001 removed", abort), std::string::npos) << log;
    EXPECT_EQ(Tree(emulator_.Root() / "_INTERNAL_00"), before);
    EXPECT_TRUE(InternalRows().empty());
    ASSERT_FALSE(front_->State().ripFolder.empty());
    EXPECT_TRUE(Tree(HostPath(front_->State().ripFolder)).empty());  // the work folder emptied
}

TEST_F(SendFlow, NoToTheReplaceQuestionLeavesEverythingAsItWas) {
    Connect({"--seed-sample"});
    const std::vector<std::string> rows = InternalRows();
    ASSERT_FALSE(rows.empty());
    const auto device = Tree(emulator_.Root());
    const auto pc = Tree(data_);
    const std::vector<std::string> requests = emulator_.Requests();

    ui_->QueueAnswer(plat::IDYES);  // 126
    ui_->QueueAnswer(plat::IDNO);   // 290: replace the title of the same name?
    EXPECT_EQ(Press(rows[0]), SendOutcome::Declined);
    EXPECT_TRUE(Showed(res::IDS_REPLACE_QUESTION)) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(ui_->PendingAnswers(), 0u);

    EXPECT_EQ(Tree(emulator_.Root()), device);
    EXPECT_EQ(InternalRows(), rows);
    EXPECT_EQ(Tree(data_), pc);  // the work folder and the stored CD information too
    EXPECT_EQ(emulator_.Requests(), requests);  // not a request went out for it
    const std::vector<int> opened = ui_->OpenedDialogs();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), res::IDD_RIPPING), 0);
}

// Right after a send the session re-reads the catalogue (the refresh loop); a slow link keeps
// those requests in flight for a while, and that is when the user acts again.
class SendFlowRefreshRunning : public SendFlow {
  protected:
    void SendAndStop(const std::string& title) {
        ui_->QueueAnswer(plat::IDYES);  // 126
        dialog_.Window().Controls().SetDlgItemText(res::IDC_CD_TITLE, title);
        flows_->OnSendCommand(Medium::Internal);
        RunUntil([&] { return !flows_->SendPending(); });
        ASSERT_EQ(flows_->LastSendOutcome(), SendOutcome::Sent);
        ASSERT_TRUE(session_->IsRequestOutstanding());
    }
    int CardRows() { return dialog_.Window().Controls().GetItemCount(res::IDC_CARD_LIST); }
    void SelectCardRow(int row) {
        dialog_.Window().Controls().SetItemState(res::IDC_CARD_LIST, row, plat::LVIS_SELECTED,
                                                 plat::LVIS_SELECTED);
        dialog_.Window().SetMode(true, kModeFocusCard);
    }
};

TEST_F(SendFlowRefreshRunning, TheCloseWaitsForTheAnswerInFlightThenDisconnects) {
    Connect({"--latency", "120"});
    SendAndStop("Closing");
    session_->DisconnectAndExit(DeviceSession::ExitBy::CloseButton);
    RunUntil([&] { return !session_->IsSessionOpen(); });
    EXPECT_FALSE(session_->IsSessionOpen());
    ASSERT_FALSE(emulator_.Requests().empty());
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");
    EXPECT_FALSE(Showed(res::IDS_COMM_ERROR)) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(fs::exists(Sound() / "CD001" / "trc00002.mv2"));  // the send is kept
}

TEST_F(SendFlowRefreshRunning, DeleteSendAndFormatWaitUntilNoRequestIsInFlight) {
    Connect({"--seed-sample", "--latency", "120"});
    const int cardRows = CardRows();
    ASSERT_GE(cardRows, 2);
    SendAndStop("Busy");
    // A card delete or another send while the refresh loop runs is not taken: nothing is asked
    // or sent (the send's capacity request would be refused and the session ended).
    const std::size_t boxes = BoxTexts().size();
    SelectCardRow(0);
    flows_->OnDeleteCommand(Medium::Card);
    EXPECT_EQ(BoxTexts().size(), boxes) << ::testing::PrintToString(BoxTexts());
    flows_->OnSendCommand(Medium::Internal);
    EXPECT_EQ(BoxTexts().size(), boxes) << ::testing::PrintToString(BoxTexts());
    RunUntil([&] { return !session_->IsRequestOutstanding(); });
    ASSERT_TRUE(session_->IsConnected()) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(CardRows(), cardRows);

    // Once the session is idle the same delete goes through; its capacity request follows.
    SelectCardRow(0);
    ui_->QueueAnswer(plat::IDYES);  // delete from the card?
    flows_->OnDeleteCommand(Medium::Card);
    EXPECT_EQ(CardRows(), cardRows - 1) << ::testing::PrintToString(BoxTexts());
    ASSERT_TRUE(session_->IsRequestOutstanding());
    // A format while that capacity is read is not taken either.
    const std::size_t afterDelete = BoxTexts().size();
    EXPECT_FALSE(flows_->OnFormatCommand());
    EXPECT_EQ(BoxTexts().size(), afterDelete) << ::testing::PrintToString(BoxTexts());
    RunUntil([&] { return !session_->IsRequestOutstanding(); });
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_FALSE(Showed(res::IDS_COMM_ERROR)) << ::testing::PrintToString(BoxTexts());
    EXPECT_FALSE(Showed(res::IDS_FORMAT_FAILED));
    EXPECT_EQ(ui_->PendingAnswers(), 0u);
}

// The media player's own rips of this CD in the rip folder are kept aside while the CD is ripped
// there and put back after the send; names from the disc that would point elsewhere (here the
// folder two levels above the rip folder) get no guard.
class SendFlowRipFolderGuard : public SendFlow,
                               public ::testing::WithParamInterface<std::array<std::string, 2>> {
};

TEST_P(SendFlowRipFolderGuard, ThePlayersRipsOfTheCdAreKeptAsideDuringTheSend) {
    const std::string performer = GetParam()[0], title = GetParam()[1];
    const bool guarded = performer != "..";
    WriteDisc(disc_, 4, performer, title);
    MovingBackup backup;
    backup_ = &backup;
    backupFolder_ = testsupport::ScratchDir("send-flow-backup") / "WMP_BACK_1";
    Connect({});
    const fs::path rip = HostPath(front_->State().ripFolder);
    const fs::path mine = (rip / performer / title).lexically_normal();
    fs::create_directories(mine);
    std::ofstream(mine / "own.wma") << "the user's rip";

    ui_->QueueAnswer(plat::IDYES);
    EXPECT_EQ(Press("Kept"), SendOutcome::Sent) << ::testing::PrintToString(BoxTexts());
    EXPECT_TRUE(fs::exists(Sound() / "CD001" / "trc00002.mv2"));
    std::ifstream in(mine / "own.wma");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the user's rip");
    if (guarded) {
        ASSERT_EQ(backup.calls.size(), 2u);
        const fs::path saved = (backupFolder_ / performer / title).lexically_normal();
        EXPECT_EQ(backup.calls[0].mode, PlayerBackup::kBackup);
        EXPECT_EQ(backup.calls[0].from, mine);
        EXPECT_EQ(backup.calls[0].to, saved);
        EXPECT_EQ(backup.calls[1].mode, PlayerBackup::kRestore);
        EXPECT_EQ(backup.calls[1].from, saved);
        EXPECT_EQ(backup.calls[1].to, mine);
        EXPECT_FALSE(fs::exists(saved));
    } else {
        EXPECT_TRUE(backup.calls.empty());
    }
    backup_ = nullptr;
}

// Kept aside and not put back, the rips would go with this run's backup folder when the
// program ends.
TEST_F(SendFlow, ThePlayersRipsKeptAsideGoBackWhenTheSendStops) {
    WriteDisc(disc_, 40, "Anna", "Songs");  // a file takes seconds at 40 KB/s
    MovingBackup backup;
    backup_ = &backup;
    backupFolder_ = testsupport::ScratchDir("send-flow-backup") / "WMP_BACK_1";
    Connect({"--bandwidth", "40000"});
    const fs::path mine = HostPath(front_->State().ripFolder) / "Anna" / "Songs";
    fs::create_directories(mine);
    std::ofstream(mine / "own.wma") << "the user's rip";
    flows_->sendDialogOpened = [](CSendDlg& dlg) {
        dlg.SetProgressObserver([d = &dlg](int, int, int percent) {
            if (percent > 0 && percent < 100)
                d->RequestCancel();
        });
    };

    ui_->QueueAnswer(plat::IDYES);
    EXPECT_EQ(Press("Stopped"), SendOutcome::TransferStopped) << ::testing::PrintToString(BoxTexts());
    ASSERT_EQ(backup.calls.size(), 2u);
    EXPECT_EQ(backup.calls[1].mode, PlayerBackup::kRestore);
    std::ifstream in(mine / "own.wma");
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the user's rip");
    backup_ = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Names, SendFlowRipFolderGuard,
                         ::testing::Values(std::array<std::string, 2>{"Anna", "Songs"},
                                           std::array<std::string, 2>{"..", ".."}));

}  // namespace
}  // namespace sonabrix::testing
