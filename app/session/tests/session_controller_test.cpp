// The session against the emulator: the catalogue read with and without a card, the model
// record, capacities and their retries, the failure procedures, time-outs, disconnecting and
// the refresh loop.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/codepage.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "session_harness.h"

namespace sonabrix::testing {
namespace {

using Requests = std::vector<std::string>;

// These are request strings as the emulator records them. The tests Join these blocks to state the
// exact order a run must produce.
const Requests kConnecting = {"connect", "get \"_Model\""};
// The internal read fetches sound.inf from the SOUND folder, then _List from the internal root,
// then sends an empty setpath and a second _List. The timeout table shows that this second _List
// is the card check (STATE_SDCHECK).
const Requests kInternalRead = {"setpath \"\\_INTERNAL_00\\SOUND\"",
                                "get \"sound.inf\"",
                                "setpath \"\\_INTERNAL_00\"",
                                "get \"_List\"",
                                "setpath \"\"",
                                "get \"_List\""};
// The card read also asks for _Model again and ends with put _UserId.
const Requests kCardRead = {"setpath \"\\_SD_00\\SOUND\"", "get \"sound.inf\"", "get \"_Model\"",
                            "setpath \"\\_SD_00\"",        "get \"_List\"",     "put \"_UserId\""};
const Requests kInternalCapacity = {"setpath \"\\_INTERNAL_00\"", "get \"_Cap\""};
const Requests kCardCapacity = {"setpath \"\\_SD_00\"", "get \"_Cap\""};
// Without a card, only these two requests follow the internal read, and no card path is set.
const Requests kNoCardTail = {"get \"_Model\"", "put \"_UserId\""};

Requests Join(std::initializer_list<Requests> parts) {
    // Concatenates the blocks in the given order without removing duplicates, so a block listed
    // twice appears twice.
    Requests out;
    for (const Requests& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<std::string> Utf8(std::initializer_list<const char*> texts) {
    // Copies the literals into strings so that vectors of rows or box texts can be compared with
    // EXPECT_EQ.
    return std::vector<std::string>(texts.begin(), texts.end());
}

// This fixture adds no setup beyond SessionTest; each test starts the emulator with its own
// arguments before connecting.
class SessionRead : public SessionTest {};

// A full read of the sample dictionary with its card; each test below checks one outcome of it.
class SessionFullRead : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        // The hooks are registered before connecting because both dialogs open and close inside
        // ConnectAndSettle. Their texts are copied while each dialog still exists.
        ui_->OnDialogOpen(res::IDD_FIRST, [this](plat::Dialog& d) {
            // The caption is converted from the ANSI codepage so it can be compared with a UTF-8
            // literal.
            firstCaption_ = plat::AnsiToUtf8(d.GetWindowText());
            firstText_ = d.GetDlgItemText(res::IDC_FIRST_MESSAGE);
        });
        ui_->OnDialogOpen(res::IDD_UNDER_CONNECT, [this](plat::Dialog& d) {
            connectingText_ = d.GetDlgItemText(res::IDC_UNDER_CONNECT_TEXT);
        });
        // --seed-sample gives both media the sample titles that the tests below expect.
        ASSERT_TRUE(StartEmulator({"--seed-sample"}));
        ConnectAndSettle();
    }

    std::string firstCaption_, firstText_, connectingText_;
};

TEST_F(SessionFullRead, SendsTheRequestsInOrder) {
    // The expected order is: connect and model, the internal read, the card read, then the
    // internal capacity before the card capacity.
    EXPECT_EQ(emulator_.Requests(),
              Join({kConnecting, kInternalRead, kCardRead, kInternalCapacity, kCardCapacity}));
}

TEST_F(SessionFullRead, ShowsTheTwoConnectionDialogsAndNoBox) {
    // The main dialog opens first, then IDD_FIRST, then the connecting dialog. A successful read
    // opens no message box.
    EXPECT_EQ(ui_->OpenedDialogs(),
              (std::vector<int>{res::IDD_MAIN, res::IDD_FIRST, res::IDD_UNDER_CONNECT}));
    EXPECT_EQ(firstCaption_, "开始");
    EXPECT_EQ(firstText_, "Put the dictionary in PC link mode.");
    EXPECT_EQ(connectingText_, res::LoadString(res::IDS_CONNECTING_TEXT));
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(SessionFullRead, KnowsTheModelAndTheCard) {
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_TRUE(session_->IsSessionOpen());
    EXPECT_FALSE(session_->IsLinkDown());
    EXPECT_TRUE(session_->IsCardPresent());
    EXPECT_TRUE(session_->IsCardUsable());
    EXPECT_EQ(session_->BitRate(), 16);
    EXPECT_EQ(session_->Model().Name(), "MV820");
    EXPECT_EQ(session_->Model().secondNumber, 102);
    EXPECT_EQ(session_->Model().modelType, kModelTypeSw);
    EXPECT_EQ(session_->Model().cardBlockSize, 32768u);
    // Masking with both bits checks that both are set, whatever else the mode holds.
    EXPECT_EQ(window_->GetMode() & (kModeConnected | kModeCardPresent),
              kModeConnected | kModeCardPresent);
}

TEST_F(SessionFullRead, ListsTheTitlesOfBothMedia) {
    EXPECT_EQ(Rows(res::IDC_INTERNAL_LIST),
              Utf8({"世界名曲精选", "英语听力 第一册", "Beethoven Symphony No.9"}));
    EXPECT_EQ(Rows(res::IDC_CARD_LIST), Utf8({"中国民乐合集", "儿童故事（上）"}));
    const TitleCatalogue& internal = session_->Catalogue().Titles(Medium::Internal);
    EXPECT_EQ(internal.folders, Utf8({"CD001", "CD002", "CD003"}));
    // With two titles on the card, the first free card folder is CD003.
    EXPECT_EQ(session_->Catalogue().Slots().FirstFreeFolder(Medium::Card), "CD003");
}

// 66797568 of 67108864 bytes free; 2146992128 of 2^31 on the card.
TEST_F(SessionFullRead, ShowsTheFreeSpaceOfBothMedia) {
    // The labels keep one decimal by truncation. 66797568 / 1048576 = 63.70 shows as 63.7MB, and
    // 2146992128 / 2^30 = 1.9995 shows as 1.9GB where rounding would have given 2.0.
    EXPECT_EQ(plat::AnsiToUtf8(dialog_->GetDlgItemText(res::IDC_INTERNAL_CAPACITY)),
              "可追加容量估算 约  63.7MB");
    EXPECT_EQ(plat::AnsiToUtf8(dialog_->GetDlgItemText(res::IDC_CARD_CAPACITY)),
              "可追加容量估算 约  1.9GB");
    // The capacity hook fires once per medium, internal first.
    EXPECT_EQ(hooks_.capacities, (std::vector<Medium>{Medium::Internal, Medium::Card}));
}

TEST_F(SessionFullRead, DrawsTheGaugesOfBothMedia) {
    EXPECT_EQ(dialog_->GetControl(res::IDC_INTERNAL_GAUGE)->value, 5);
    EXPECT_EQ(dialog_->GetControl(res::IDC_CARD_GAUGE)->value, 1);
}

TEST_F(SessionFullRead, KeepsTheInternalFreeBytesForTheSizeEstimate) {
    // The free bytes from the internal capacity answer are kept unchanged, and the size estimate
    // hook has run once after connecting.
    EXPECT_EQ(session_->InternalFreeBytes(), 66797568u);
    EXPECT_EQ(hooks_.sizeEstimates, 1);
}

TEST_F(SessionFullRead, ShowsBothPanelsAndTheConnectedButton) {
    for (int id : {res::IDC_INTERNAL_LIST, res::IDC_CARD_LIST, res::IDC_INTERNAL_CAPACITY,
                   res::IDC_CARD_CAPACITY, res::IDC_INTERNAL_GAUGE, res::IDC_CARD_GAUGE})
        EXPECT_TRUE(dialog_->IsWindowVisible(id)) << id;
    EXPECT_EQ(dialog_->GetControl(res::IDC_CONNECT)->images,
              (std::vector<int>{res::IDB_CONNECT_ON, res::IDB_CONNECT_ON_PRESSED}));
    EXPECT_EQ(dialog_->GetControl(res::IDC_INTERNAL_PANEL)->images,
              (std::vector<int>{res::IDB_INTERNAL_PANEL_SHOWN}));
    EXPECT_EQ(dialog_->GetControl(res::IDC_CARD_PANEL)->images,
              (std::vector<int>{res::IDB_CARD_PANEL_SHOWN}));
}

TEST_F(SessionFullRead, LogsTheStartTheModelAndTheConnection) {
    // LogHas matches a substring, so the start line is checked only up to its opening parenthesis.
    EXPECT_TRUE(LogHas("---- 開始("));
    EXPECT_TRUE(LogHas("機種情報：MV820 ON 0102 M\r\n"));
    EXPECT_TRUE(LogHas("電子辞書との通信が確立\r\n"));
}

TEST_F(SessionRead, ReadWithoutCard) {
    ASSERT_TRUE(StartEmulator({"--seed-sample", "--no-card"}));
    ConnectAndSettle();
    // Without a card, the internal read is followed only by the no-card tail and the internal
    // capacity; no card path is set.
    EXPECT_EQ(emulator_.Requests(),
              Join({kConnecting, kInternalRead, kNoCardTail, kInternalCapacity}));
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_FALSE(session_->IsCardPresent());
    EXPECT_FALSE(session_->IsCardUsable());
    EXPECT_EQ(window_->GetMode() & kModeCardPresent, 0u);
    EXPECT_EQ(Rows(res::IDC_INTERNAL_LIST).size(), 3u);
    EXPECT_TRUE(Rows(res::IDC_CARD_LIST).empty());
    EXPECT_TRUE(dialog_->IsWindowVisible(res::IDC_INTERNAL_LIST));
    EXPECT_FALSE(dialog_->IsWindowVisible(res::IDC_CARD_LIST));
    // The card panel takes its hidden image and the card list stays hidden, while the internal
    // list shows.
    EXPECT_EQ(dialog_->GetControl(res::IDC_CARD_PANEL)->images,
              (std::vector<int>{res::IDB_CARD_PANEL_HIDDEN}));
    EXPECT_EQ(hooks_.capacities, (std::vector<Medium>{Medium::Internal}));
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(SessionRead, NgToModelWhileConnectingIsTheMv904) {
    ASSERT_TRUE(StartEmulator({"--seed-sample", "--ng-once", "get:_Model"}));
    // OnConnectCommand returns once the connecting dialog is done. With the model request answered
    // NG once, the session takes MV904, second number 102 and flag ON instead of failing.
    session_->OnConnectCommand();
    // The connecting dialog is over; the catalogue read has not run yet.
    EXPECT_EQ(session_->Model().modelNumber, 904);
    EXPECT_EQ(session_->Model().secondNumber, 102);
    EXPECT_EQ(session_->Model().onOff, 1);
    EXPECT_EQ(session_->Model().Name(), "MV904");
    EXPECT_TRUE(session_->IsConnected());
    Settle();
    // The fallback model is not logged as a model record, and the run sends as many requests as a
    // full read with a card.
    EXPECT_FALSE(LogHas("機種情報："));
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_EQ(
        emulator_.Requests().size(),
        Join({kConnecting, kInternalRead, kCardRead, kInternalCapacity, kCardCapacity}).size());
}

TEST_F(SessionRead, MissingContentInfoIsAnEmptyCatalogue) {
    ASSERT_TRUE(StartEmulator({"--seed-sample", "--ng-once", "get:sound.inf"}));
    ConnectAndSettle();
    EXPECT_TRUE(session_->IsConnected());
    // An NG for the internal sound.inf leaves the internal catalogue empty but is not a failure.
    // The card is still read, and the requests match a full read.
    EXPECT_EQ(session_->Catalogue().Titles(Medium::Internal).Count(), 0);
    EXPECT_TRUE(Rows(res::IDC_INTERNAL_LIST).empty());
    EXPECT_EQ(Rows(res::IDC_CARD_LIST).size(), 2u);
    EXPECT_EQ(emulator_.Requests(),
              Join({kConnecting, kInternalRead, kCardRead, kInternalCapacity, kCardCapacity}));
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(SessionRead, TruncatedContentInfoEndsTheSession) {
    // 200 bytes: the second record has a folder name but no title.
    std::filesystem::path inf = emulator_.Root() / "_INTERNAL_00" / "SOUND" / "sound.inf";
    std::filesystem::create_directories(inf.parent_path());
    // The bytes are zero-filled, with folder names at offsets 0 and 180 and a title at 48. The
    // file ends 20 bytes after CD002 begins, before any title for it.
    std::string bytes(200, '\0');
    bytes.replace(0, 5, "CD001");
    bytes.replace(48, 3, "One");
    bytes.replace(180, 5, "CD002");
    // The file is written before StartEmulator so the emulator serves it from its root. The
    // std::string keeps its embedded zeros when streamed.
    std::ofstream(inf, std::ios::binary) << bytes;
    ASSERT_TRUE(StartEmulator());
    ConnectAndSettle();
    EXPECT_TRUE(LogHas("取得したコンテンツIDが不定\r\n"));
    // The bad record ends the session through DisConnectProc: box 206 appears with its log line,
    // and disconnect is the last request.
    EXPECT_TRUE(
        LogHasBox("通信エラー(関数DisConnectProc()-DOPS_**関数NGリターン)のメッセージ表示", 206));
    EXPECT_EQ(BoxTexts(), Utf8({"通信中发生了错误。"}));
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_FALSE(session_->IsConnected());
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");
}

TEST_F(SessionRead, BadModelRecordAtConnectDisconnects) {
    // A model record with prefix AB, which both parsers reject in ParsersTable, makes the connect
    // fail at its model step. Only disconnect follows the connect requests, box 185 shows, and the
    // titleModifiedCleared hook runs once.
    ASSERT_TRUE(StartEmulator({"--model", "AB820,ON,0102"}));
    ConnectAndSettle();
    EXPECT_TRUE(
        LogHas("電子辞書との接続処理-機種情報が正しく受信できない？受信した機種情報が不定？"
               "定義以外の形式？\r\n"));
    EXPECT_TRUE(LogHasBox("通信エラーのメッセージ表示", 185));
    EXPECT_EQ(BoxTexts(), Utf8({"电子辞典不是通信准备的状态。"}));
    EXPECT_EQ(emulator_.Requests(), Join({kConnecting, {"disconnect"}}));
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_FALSE(session_->IsConnected());
    EXPECT_EQ(hooks_.titleModifiedCleared, 1);
}

class SessionCapacity : public SessionTest {};

TEST_F(SessionCapacity, SixNgAnswersEndTheSession) {
    // --ng answers every capacity request with NG. The first try plus five retries makes six NG
    // log lines, with retries numbered 1 to 5. Then comes the line ending in 6回NG, box 206 and
    // disconnect, and the retry counter is back at 0 afterwards.
    ASSERT_TRUE(StartEmulator({"--no-card", "--ng", "get:_Cap"}));
    ConnectAndSettle();
    EXPECT_EQ(
        LogCount("空き容量の取得(関数DOPS_GetCapacity)で通信エラー：電子辞書からNGが返ってきた("
                 "STATE_DICCAPA)\r\n"),
        6);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(LogCount("空き容量の取得(関数DOPS_GetCapacity)で通信エラー：リトライ回数" +
                           std::to_string(i) + "\r\n"),
                  1)
            << i;
    }
    EXPECT_EQ(LogCount("リトライ回数6"), 0);
    EXPECT_TRUE(LogHas("空き容量の取得(関数DOPS_GetCapacity)で通信エラー：リトライ6回NG\r\n"));
    EXPECT_TRUE(
        LogHasBox("通信エラー(関数DisConnectProc()-DOPS_**関数NGリターン)のメッセージ表示", 206));
    EXPECT_EQ(BoxTexts(), Utf8({"通信中发生了错误。"}));
    Requests requests = emulator_.Requests();
    EXPECT_EQ(std::count(requests.begin(), requests.end(), "get \"_Cap\""), 6);
    EXPECT_EQ(requests.back(), "disconnect");
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_EQ(session_->CapacityRetryCount(), 0);
}

TEST_F(SessionCapacity, RetriedReadThatSucceedsResetsTheCount) {
    // With two one-time NG answers, retries 1 and 2 are logged and the third try succeeds. The
    // counter then resets to 0, and the session stays connected with no box.
    ASSERT_TRUE(StartEmulator({"--no-card", "--ng-once", "get:_Cap", "--ng-once", "get:_Cap"}));
    ConnectAndSettle();
    EXPECT_TRUE(LogHas("リトライ回数1\r\n"));
    EXPECT_TRUE(LogHas("リトライ回数2\r\n"));
    EXPECT_FALSE(LogHas("リトライ回数3"));
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_EQ(session_->CapacityRetryCount(), 0);
    EXPECT_EQ(hooks_.capacities, (std::vector<Medium>{Medium::Internal}));
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(SessionCapacity, ExactlyOneGibibyteFreeIsShownInGb) {
    // An empty card uses one 32768-byte block for its audio folder.
    ASSERT_TRUE(StartEmulator({"--capacity-card", std::to_string((1ull << 30) + 32768)}));
    ConnectAndSettle();
    EXPECT_EQ(plat::AnsiToUtf8(dialog_->GetDlgItemText(res::IDC_CARD_CAPACITY)),
              "可追加容量估算 约  1.0GB");
    CapacityView card;
    ASSERT_TRUE(session_->CapacityOf(Medium::Card, &card));
    EXPECT_EQ(card.free, 1ull << 30);
    EXPECT_TRUE(card.gigabytes);
}

TEST_F(SessionCapacity, TotalBelowOneMegabyteDrawsAnAllUsedGauge) {
    // 1048575 is one byte under 2^20. The label shows 0.9MB because 0.99999 is truncated to one
    // decimal.
    ASSERT_TRUE(StartEmulator({"--no-card", "--capacity-internal", "1048575"}));
    ConnectAndSettle();
    EXPECT_EQ(dialog_->GetControl(res::IDC_INTERNAL_GAUGE)->value, 310);
    EXPECT_EQ(plat::AnsiToUtf8(dialog_->GetDlgItemText(res::IDC_INTERNAL_CAPACITY)),
              "可追加容量估算 约  0.9MB");
}

TEST_F(SessionCapacity, FreeAboveTotalIsShownAsTotal) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    ASSERT_TRUE(session_->IsConnected());
    // An answer no emulator gives: more free than total.
    DopsCapacity answer{64ull << 20, 100ull << 20};
    session_->BeginRequest(STATE_DICCAPA);
    plat::PostMessage(dialog_->GetSafeHwnd(), DOPS_MESSAGE, DOPS_OK,
                      reinterpret_cast<plat::LPARAM>(&answer));
    Settle();
    // With a total of 64 MiB and 100 MiB free, free is clipped to the total: the label reads
    // 64.0MB, the gauge 0, and the kept free bytes 64 << 20.
    EXPECT_EQ(plat::AnsiToUtf8(dialog_->GetDlgItemText(res::IDC_INTERNAL_CAPACITY)),
              "可追加容量估算 约  64.0MB");
    EXPECT_EQ(dialog_->GetControl(res::IDC_INTERNAL_GAUGE)->value, 0);
    EXPECT_EQ(session_->InternalFreeBytes(), 64ull << 20);
}

TEST_F(SessionCapacity, ZeroTotalIsAProtocolError) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    DopsCapacity answer{0, 0};
    session_->BeginRequest(STATE_DICCAPA);
    plat::PostMessage(dialog_->GetSafeHwnd(), DOPS_MESSAGE, DOPS_OK,
                      reinterpret_cast<plat::LPARAM>(&answer));
    Settle();
    // A zero total answered with DOPS_OK ends the session through ObexErrorProc, with box 206.
    EXPECT_TRUE(
        LogHasBox("通信エラー(関数ObexErrorProc()-DOPS_**関数FALSEリターン)のメッセージ表示", 206));
    EXPECT_FALSE(session_->IsSessionOpen());
}

class SessionFailure : public SessionTest {};

TEST_F(SessionFailure, SecondFailureProcedureDoesNothing) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    ASSERT_TRUE(session_->IsConnected());
    session_->ObexErrorProc();
    // The second call, right after the first, adds no box, log line or failure hook call; the
    // failure procedure runs once per connection.
    session_->ObexErrorProc();
    Settle();
    EXPECT_EQ(ui_->Boxes().size(), 1u);
    EXPECT_EQ(LogCount("通信エラー(関数ObexErrorProc()-DOPS_**関数FALSEリターン)"), 1);
    EXPECT_EQ(hooks_.failures.size(), 1u);
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_FALSE(session_->IsConnected());
    // After the failure the link is down, and the connect button has its disconnected pair. The
    // internal list is hidden and kModeConnected is cleared.
    EXPECT_TRUE(session_->IsLinkDown());
    EXPECT_EQ(dialog_->GetControl(res::IDC_CONNECT)->images, (std::vector<int>{222, 223}));
    EXPECT_FALSE(dialog_->IsWindowVisible(res::IDC_INTERNAL_LIST));
    EXPECT_EQ(window_->GetMode() & kModeConnected, 0u);
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");

    // A new connection has its own guards.
    ConnectAndSettle();
    ASSERT_TRUE(session_->IsConnected());
    // The guards reset with the new connection, so DisConnectProc runs again. Passing false
    // selects the variant that records the failure without showing a box.
    session_->DisConnectProc(false);
    Settle();
    EXPECT_EQ(ui_->Boxes().size(), 1u);  // the silent variant shows nothing
    EXPECT_EQ(hooks_.failures.back(), std::make_pair(FailureKind::Disconnect, false));
    EXPECT_FALSE(session_->IsSessionOpen());
}

TEST_F(SessionFailure, ConnectButtonDisconnectsAConnectedDictionary) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    ASSERT_TRUE(session_->IsConnected());
    // A connect command while connected disconnects with no box and removes RecvCont.bin and
    // Contents.bin from the work folder. It also runs the size estimate a second time.
    session_->OnConnectCommand();
    Settle();
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_FALSE(session_->IsConnected());
    EXPECT_EQ(dialog_->GetControl(res::IDC_CONNECT)->images, (std::vector<int>{222, 223}));
    EXPECT_EQ(emulator_.Requests().back(), "disconnect");
    EXPECT_TRUE(ui_->Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(session_->WorkFolder() / "RecvCont.bin"));
    EXPECT_FALSE(std::filesystem::exists(session_->WorkFolder() / "Contents.bin"));
    EXPECT_EQ(hooks_.sizeEstimates, 2);  // opened, closed
}

TEST_F(SessionFailure, ExitAfterDisconnectEndsTheProgram) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    // With exit-after-disconnect set, the disconnect goes on to log its "---- 終了(" line and hide
    // the main window.
    session_->SetExitAfterDisconnect(true, false);
    ASSERT_TRUE(session_->RequestDisconnect());
    Settle();
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_TRUE(LogHas("---- 終了("));
    EXPECT_FALSE(plat::IsWindowVisible(dialog_->GetSafeHwnd()));
}

TEST_F(SessionFailure, NoUserOpensNothing) {
    // The choose hook returns false, so no connection dialog opens and the link stays down. The
    // start line is already logged, so logging begins before the choice.
    hooks_.chooseResult = false;
    session_->OnConnectCommand();
    EXPECT_EQ(ui_->OpenedDialogs(), std::vector<int>{res::IDD_MAIN});
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_TRUE(session_->IsLinkDown());
    EXPECT_TRUE(LogHas("---- 開始("));
}

TEST_F(SessionFailure, ClosingTheWaitDialogOpensNothing) {
    // No emulator: the dialog keeps polling until its close box is used.
    window_->SetMode(true, kModeConnected);
    ui_->OnDialogOpen(res::IDD_FIRST, [](plat::Dialog& d) { d.InputClose(); });
    session_->OnConnectCommand();
    EXPECT_EQ(ui_->OpenedDialogs(), (std::vector<int>{res::IDD_MAIN, 155}));
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_EQ(window_->GetMode() & kModeConnected, 0u);
    EXPECT_EQ(hooks_.sizeEstimates, 0);
}

TEST_F(SessionFailure, RefusedConnectIsNotReady) {
    // A refused connect sends nothing after connect, not even disconnect, and shows the not-ready
    // box.
    ASSERT_TRUE(StartEmulator({"--ng-once", "connect"}));
    ConnectAndSettle();
    EXPECT_TRUE(
        LogHas("電子辞書との接続処理(関数DOPS_Connect)で通信エラー：辞書側からNGが返ってきた\r\n"));
    EXPECT_EQ(BoxTexts(), Utf8({"电子辞典不是通信准备的状态。"}));
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_EQ(emulator_.Requests(), Requests{"connect"});
}

// A time-out at each state: the request of that state goes unanswered; the session shows
// 163 and closes at once.
struct TimeoutCase {
    const char* name;
    std::vector<std::string> emulatorArgs;
    SessionState before;  // the rule is set once this state's answer is queued ...
    Medium beforeMedium;
    const char* rule;  // ... so that the next request is the one left unanswered
    SessionState at;   // the state that times out (STATE_IDLE: the connecting dialog)
};

class SessionTimeout : public SessionTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(SessionTimeout, ClosesTheSession) {
    const TimeoutCase& c = GetParam();
    std::vector<std::string> args = c.emulatorArgs;
    // A request made by the connecting dialog gets its silence rule at start-up, before any
    // session state is reached.
    if (c.before == STATE_IDLE) {
        args.push_back("--silence-once");
        args.push_back(c.rule);
    }
    ASSERT_TRUE(StartEmulator(args));
    session_->OnConnectCommand();
    if (c.before != STATE_IDLE) {
        // Otherwise the test waits for the state and medium, lets the answer already queued for
        // them complete, and then silences the next matching request. This way the rule applies to
        // the following request rather than to the queued answer.
        ASSERT_TRUE(RunUntil([&] {
            return session_->State() == c.before && session_->CurrentMedium() == c.beforeMedium;
        }));
        ASSERT_TRUE(WaitForQueuedCompletion());
        ASSERT_EQ(emulator_.Control({"--silence-once", c.rule}), 0);
    }
    ASSERT_TRUE(RunUntil([&] { return !session_->IsSessionOpen(); }));
    EXPECT_EQ(BoxTexts(), Utf8({"因为没有正确连接，\n通信中断。"}));
    EXPECT_TRUE(LogHasBox("通信タイムアウトエラーのメッセージ表示", 163));
    EXPECT_EQ(hooks_.failures,
              (std::vector<std::pair<FailureKind, bool>>{{FailureKind::Timeout, true}}));
    // Cases at STATE_IDLE skip this check because they time out in the connecting dialog, not in a
    // session state.
    if (c.at != STATE_IDLE) {
        EXPECT_EQ(hooks_.failureStates, std::vector<SessionState>{c.at});
    }
    // The emulator log confirms that the rule withheld the answer.
    EXPECT_NE(emulator_.Log().find("no answer (fault)"), std::string::npos);
    EXPECT_FALSE(session_->IsConnected());
    EXPECT_TRUE(session_->IsLinkDown());
    EXPECT_FALSE(session_->IsRequestOutstanding());
}

const std::vector<std::string> kCard = {"--seed-sample"};
const std::vector<std::string> kNoCard = {"--seed-sample", "--no-card"};

// Sixteen cases, in request order. With a card, the SD check leads to the card's SETPATH, SDINFO,
// SDMODEL, GETLIST and SDUSERID, then both capacities. Without a card it leads to DICMODEL and
// DICUSERID before the internal capacity. The SdCheck row silences the second _List, the one after
// the empty setpath. Test names come from the name field.
INSTANTIATE_TEST_SUITE_P(
    AtEveryState, SessionTimeout,
    ::testing::Values(
        TimeoutCase{"Connect", kCard, STATE_IDLE, Medium::Internal, "connect", STATE_IDLE},
        TimeoutCase{"ConnectModel", kCard, STATE_IDLE, Medium::Internal, "get:_Model", STATE_IDLE},
        TimeoutCase{"SetPath", kCard, STATE_IDLE, Medium::Internal, "setpath:SOUND", STATE_SETPATH},
        TimeoutCase{"DicInfo", kCard, STATE_SETPATH, Medium::Internal, "get:sound.inf",
                    STATE_DICINFO},
        TimeoutCase{"GetListInternal", kCard, STATE_DICINFO, Medium::Internal, "get:_List",
                    STATE_GETLIST},
        TimeoutCase{"SdCheck", kCard, STATE_GETLIST, Medium::Internal, "get:_List", STATE_SDCHECK},
        TimeoutCase{"SetPathCard", kCard, STATE_SDCHECK, Medium::Internal, "setpath:SOUND",
                    STATE_SETPATH},
        TimeoutCase{"SdInfo", kCard, STATE_SETPATH, Medium::Card, "get:sound.inf", STATE_SDINFO},
        TimeoutCase{"SdModel", kCard, STATE_SDINFO, Medium::Card, "get:_Model", STATE_SDMODEL},
        TimeoutCase{"GetListCard", kCard, STATE_SDMODEL, Medium::Card, "get:_List", STATE_GETLIST},
        TimeoutCase{"SdUserId", kCard, STATE_GETLIST, Medium::Card, "put:_UserId", STATE_SDUSERID},
        TimeoutCase{"DicCapa", kCard, STATE_SDUSERID, Medium::Card, "get:_Cap", STATE_DICCAPA},
        TimeoutCase{"SdCapa", kCard, STATE_DICCAPA, Medium::Card, "get:_Cap", STATE_SDCAPA},
        TimeoutCase{"DicModel", kNoCard, STATE_SDCHECK, Medium::Internal, "get:_Model",
                    STATE_DICMODEL},
        TimeoutCase{"DicUserId", kNoCard, STATE_DICMODEL, Medium::Internal, "put:_UserId",
                    STATE_DICUSERID},
        TimeoutCase{"DicCapaNoCard", kNoCard, STATE_DICUSERID, Medium::Internal, "get:_Cap",
                    STATE_DICCAPA}),
    [](const ::testing::TestParamInfo<TimeoutCase>& p) { return p.param.name; });

TEST_F(SessionTimeout, ConnectTimeoutIsLogged) {
    // This uses the SessionTimeout fixture as a plain test. A silent connect is logged as a
    // time-out during connecting, and the titleModifiedCleared hook runs once.
    ASSERT_TRUE(StartEmulator({"--silence-once", "connect"}));
    session_->OnConnectCommand();
    EXPECT_TRUE(LogHas("電子辞書との接続処理で通信タイムアウト検出\r\n"));
    EXPECT_FALSE(session_->IsSessionOpen());
    EXPECT_EQ(hooks_.titleModifiedCleared, 1);
}

class SessionRefresh : public SessionTest {};

TEST_F(SessionRefresh, LoopSetsPathTwicePerSlotThenRereads) {
    ASSERT_TRUE(StartEmulator({"--seed-sample"}));
    ConnectAndSettle();
    // Requests made while connecting are counted here so that the refresh's own requests can be
    // sliced off afterwards.
    std::size_t before = emulator_.Requests().size();
    session_->StartRefresh(Medium::Internal, {"CD001", "CD002"});
    Settle();
    Requests all = emulator_.Requests();
    // The count is cast to a signed type for the iterator arithmetic.
    Requests after(all.begin() + static_cast<long>(before), all.end());
    const std::string sound = "setpath \"\\_INTERNAL_00\\SOUND\"";
    // Two slots, two SetPaths each; the lists were read, so the card check and the card's
    // read follow, then both capacities.
    EXPECT_EQ(after, Join({{sound, sound, sound, sound, "setpath \"\"", "get \"_List\""},
                           kCardRead,
                           kInternalCapacity,
                           kCardCapacity}));
    EXPECT_TRUE(session_->IsConnected());
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(SessionRefresh, CompletionClearsTheBusyBitOfTheCurrentMedium) {
    ASSERT_TRUE(StartEmulator({"--no-card"}));
    ConnectAndSettle();
    // The busy bit is set by hand. With no card the current medium is internal, so the capacity
    // answer must clear this bit.
    window_->SetMode(true, kModeInternalBusy);
    ASSERT_TRUE(session_->RequestCapacity(true));
    Settle();
    EXPECT_EQ(window_->GetMode() & kModeInternalBusy, 0u);
}

}  // namespace
}  // namespace sonabrix::testing
