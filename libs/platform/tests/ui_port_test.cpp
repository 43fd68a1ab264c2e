/*
 * Tests the UI port with a HeadlessUi installed by the fixture, which answers message boxes from a
 * queue or with the declining default and records each box, opened dialog, wait cursor and
 * keep-awake change and help request. Dialog-open actions, keyed by dialog id, stand in for the
 * user and drive modal dialogs through InputClick, InputText, InputClickRow and InputKey. Help
 * file names ending in .chm are turned into an .html page beside them. TearDown resets the port,
 * the program help file and the thread queue, so no test sees state left by another.
 */
#include "platform/ui_port.h"

#include <gtest/gtest.h>

#include <fstream>

#include "queue_test_support.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

class UiPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_ = std::make_shared<HeadlessUi>();
        InstallUiPort(ui_);
    }
    void TearDown() override {
        // With nullptr installed, MessageBox falls back to the console port.
        InstallUiPort(nullptr);
        SetProgramHelpFile("");
        // Empties what this thread still has queued, so it does not reach the next test.
        testsupport_msg::DrainThreadQueue();
    }
    std::shared_ptr<HeadlessUi> ui_;
};

TEST_F(UiPortTest, DefaultAnswersDeclineForEveryButtonSet) {
    struct Case {
        UINT flags;
        std::vector<int> answers;
        int fallback;
    };
    const Case cases[] = {
        {MB_OK | MB_ICONERROR, {IDOK}, IDOK},
        {MB_OKCANCEL, {IDOK, IDCANCEL}, IDCANCEL},
        {MB_ABORTRETRYIGNORE, {IDABORT, IDRETRY, IDIGNORE}, IDABORT},
        {MB_YESNOCANCEL, {IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {MB_YESNO | MB_ICONWARNING, {IDYES, IDNO}, IDNO},
        {MB_RETRYCANCEL, {IDRETRY, IDCANCEL}, IDCANCEL},
        {MB_CANCELTRYCONTINUE, {IDCANCEL, IDTRYAGAIN, IDCONTINUE}, IDCANCEL},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MessageBoxAnswers(c.flags), c.answers) << std::hex << c.flags;
        // The default is the declining button: Cancel when there is one, else No, else Abort, else
        // OK; icon flags do not change it.
        EXPECT_EQ(DefaultMessageBoxAnswer(c.flags), c.fallback) << std::hex << c.flags;
        EXPECT_EQ(MessageBox(nullptr, "t", "c", c.flags), c.fallback) << std::hex << c.flags;
    }
    // No answer was queued, so every box took its default.
    for (const MessageBoxRecord& r : ui_->Boxes())
        EXPECT_FALSE(r.scripted);
}

TEST_F(UiPortTest, HeadlessScriptAnswersQuestionsInOrderAndRecordsEveryBox) {
    ui_->QueueAnswer(IDYES);
    // An answer is taken from the front of the queue only by a box with a choice; one that is not
    // among the box's buttons is dropped and the box gets its default.
    ui_->QueueAnswer(IDOK);  // not possible for a Yes/No box: that box gets its default
    ui_->QueueAnswer(IDNO);
    HWND owner = reinterpret_cast<HWND>(0x10001);
    EXPECT_EQ(MessageBox(owner, "传输数据到电子辞典内存中吗？", "传输语音数据",
                         MB_YESNO | MB_ICONEXCLAMATION),
              IDYES);
    // An OK-only box takes no scripted answer.
    EXPECT_EQ(MessageBox(owner, "传输正常结束。", "", MB_OK), IDOK);
    // Takes the queued IDOK, which a Yes/No box refuses, so the default IDNO is returned.
    EXPECT_EQ(MessageBox(owner, "q2", "c", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(owner, "q3", "c", MB_YESNO), IDNO);
    // The refused answer was used up, not kept for a later box.
    EXPECT_EQ(ui_->PendingAnswers(), 0u);
    auto boxes = ui_->Boxes();
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[0].owner, owner);
    EXPECT_EQ(boxes[0].text, "传输数据到电子辞典内存中吗？");
    EXPECT_EQ(boxes[0].caption, "传输语音数据");
    EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONEXCLAMATION);
    EXPECT_TRUE(boxes[0].scripted);
    EXPECT_FALSE(boxes[1].scripted);
    EXPECT_FALSE(boxes[2].scripted);  // the IDOK entry was refused
    EXPECT_TRUE(boxes[3].scripted);
    ui_->ClearBoxes();
    EXPECT_TRUE(ui_->Boxes().empty());
}

TEST_F(UiPortTest, ConsolePortIsTheDefaultAndDeclines) {
    InstallUiPort(nullptr);
    // With two buttons the console port answers with the default: No.
    EXPECT_EQ(MessageBox(nullptr, "console port test box", "test", MB_YESNO), IDNO);
    EXPECT_EQ(MessageBox(nullptr, "console port test box", "test", MB_OK), IDOK);
}

// A dialog flow shaped like the connection start: the first dialog asks for a user by list,
// the second waits for ticks; the test drives both through dialog-open actions.
class LoginDialog : public Dialog {
  public:
    LoginDialog()
        : Dialog(148, DialogTemplate{0,
                                     "选择用户",
                                     {{1025, ControlKind::ListBox},
                                      {IDOK, ControlKind::Button, "OK"},
                                      {IDCANCEL, ControlKind::Button, "取消"}}}) {}
    std::string chosen;

  protected:
    // Fills the list and selects the first row.
    bool OnInitDialog() override {
        AddString(1025, "张三");
        AddString(1025, "李四");
        SetCurSel(1025, 0);
        return true;
    }
    void OnOK() override {
        int sel = GetCurSel(1025);
        // A list with no selection gives a negative GetCurSel.
        if (sel < 0)
            return;  // OK without a selection does nothing
        chosen = GetLBText(1025, sel);
        EndDialog(IDOK);
    }
};

class RenameDialog : public Dialog {
  public:
    RenameDialog()
        : Dialog(252, DialogTemplate{0,
                                     "更改用户名",
                                     {{1071, ControlKind::Edit, "", 0, 0, {}, 0, 16},
                                      {1075, ControlKind::Button, "更改"},
                                      {IDOK, ControlKind::Button, "OK"}}}) {}
    std::vector<std::string> names;

  protected:
    bool OnCommand(int id, int code) override {
        // Only the Change click is handled here; any other command goes to the base, which ends
        // the dialog for IDOK.
        if (id == 1075 && code == BN_CLICKED) {
            std::string name = GetDlgItemText(1071);
            if (name.empty()) {
                // MB_ICONERROR alone has an OK-only button set, so the headless port answers IDOK
                // without using the queue.
                plat::MessageBox(GetSafeHwnd(), "输入用户名", "更改用户名", MB_ICONERROR);
            } else {
                names.push_back(name);
            }
            return true;
        }
        return Dialog::OnCommand(id, code);
    }
};

// "一二三四五六七八九" in GB2312.
constexpr const char* kNineHanzi =
    "\xD2\xBB\xB6\xFE\xC8\xFD\xCB\xC4\xCE\xE5\xC1\xF9\xC6\xDF\xB0\xCB\xBE\xC5";

TEST_F(UiPortTest, DialogOpenActionsDriveModalDialogs) {
    ui_->OnDialogOpen(148, [](Dialog& d) {
        d.SetCurSel(1025, -1);
        d.InputClick(IDOK);  // ignored: nothing selected
        // Selects row 1, "李四", so the next OK goes through.
        d.InputClickRow(1025, 1);
        d.InputClick(IDOK);
    });
    LoginDialog login;
    EXPECT_EQ(login.DoModal(), IDOK);
    EXPECT_EQ(login.chosen, "李四");

    // Typing is cut at the 16-byte limit; an empty name gets a box; then OK.
    ui_->OnDialogOpen(252, [](Dialog& d) {
        d.InputText(1071, "");
        d.InputClick(1075);
        // Each hanzi is 2 bytes in GB2312: the 16-byte limit keeps the first 8 characters, cut on
        // a character boundary.
        d.InputText(1071, kNineHanzi);  // 18 bytes: only 8 characters fit
        d.InputClick(1075);
        d.InputClick(IDOK);
    });
    RenameDialog rename;
    EXPECT_EQ(rename.DoModal(), IDOK);
    ASSERT_EQ(rename.names.size(), 1u);
    EXPECT_EQ(rename.names[0], std::string(kNineHanzi).substr(0, 16));
    // Only the box for the empty name was shown.
    ASSERT_EQ(ui_->Boxes().size(), 1u);
    EXPECT_EQ(ui_->Boxes()[0].text, "输入用户名");
    // Opened dialog ids are recorded in the order the dialogs opened.
    EXPECT_EQ(ui_->OpenedDialogs(), (std::vector<int>{148, 252}));
}

TEST_F(UiPortTest, DialogOpenActionsRunForTheirCountInOrder) {
    std::vector<std::string> ran;
    // Registered without a count, this action runs for one opening only.
    ui_->OnDialogOpen(148, [&](Dialog& d) {
        ran.push_back("first");
        d.EndDialog(1);
    });
    ui_->OnDialogOpen(
        148,
        [&](Dialog& d) {
            ran.push_back("always");
            d.EndDialog(2);
        },
        HeadlessUi::kEveryTime);
    INT_PTR results[3];
    for (INT_PTR& r : results)
        r = LoginDialog().DoModal();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "always", "always"}));
    EXPECT_EQ(results[0], 1);
    EXPECT_EQ(results[2], 2);
}

TEST_F(UiPortTest, WaitCursorIsCountedAndRecorded) {
    EXPECT_FALSE(IsWaitCursorShown());
    {
        WaitCursor outer;
        {
            WaitCursor inner;
            EXPECT_TRUE(IsWaitCursorShown());
        }
        EXPECT_TRUE(IsWaitCursorShown());
    }
    EXPECT_FALSE(IsWaitCursorShown());
    // With the count already at zero, an extra End changes nothing and records nothing.
    EndWaitCursor();  // unbalanced: ignored
    // Only the changes between hidden and shown are recorded, not each nested WaitCursor.
    EXPECT_EQ(ui_->WaitCursorChanges(), (std::vector<bool>{true, false}));
}

TEST_F(UiPortTest, KeepingTheScreenAwakeIsCountedAndRecorded) {
    EXPECT_FALSE(IsScreenKeptAwake());
    {
        KeepScreenAwake rip;
        {
            KeepScreenAwake transfer;  // a rip inside the send flow
            EXPECT_TRUE(IsScreenKeptAwake());
        }
        EXPECT_TRUE(IsScreenKeptAwake());
    }
    EXPECT_FALSE(IsScreenKeptAwake());
    EndKeepScreenAwake();  // unbalanced: ignored
    // As with the wait cursor, only the first KeepScreenAwake and the last end are recorded.
    EXPECT_EQ(ui_->ScreenAwakeChanges(), (std::vector<bool>{true, false}));
}

TEST_F(UiPortTest, HelpPageStandsBesideTheChmName) {
    struct Case {
        const char* chm;
        const char* html;
    };
    const Case cases[] = {
        {"Sonabrix_Cn.chm", "Sonabrix_Cn.html"},
        {"/opt/sonabrix/Sonabrix_Cn.CHM", "/opt/sonabrix/Sonabrix_Cn.html"},
        {"/opt/sonabrix/Sonabrix_Cn.chm::/topic.htm", "/opt/sonabrix/Sonabrix_Cn.html"},
        {"/opt/sonabrix/readme.html", "/opt/sonabrix/readme.html"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HelpPageFor(c.chm), c.html) << c.chm;

    EXPECT_TRUE(HtmlHelp(nullptr, "Sonabrix_Cn.chm", HH_DISPLAY_TOPIC, 0));
    EXPECT_TRUE(WinHelp(nullptr, "/x/Sonabrix_Cn.chm", HH_HELP_CONTEXT, 5));
    // Closing help returns true but records no request.
    EXPECT_TRUE(HtmlHelp(nullptr, "Sonabrix_Cn.chm", HH_CLOSE_ALL, 0));  // nothing to open
    EXPECT_EQ(ui_->HelpRequests(),
              (std::vector<std::string>{"Sonabrix_Cn.html", "/x/Sonabrix_Cn.html"}));
}

TEST_F(UiPortTest, F1InADialogOpensTheProgramHelp) {
    SetProgramHelpFile("/opt/sonabrix/Sonabrix_Cn.chm");
    ui_->OnDialogOpen(148, [](Dialog& d) {
        // F1 asks for the page of the file set by SetProgramHelpFile, not a page chosen by the
        // dialog.
        d.InputKey(VK_F1);
        d.InputClick(IDCANCEL);
    });
    LoginDialog login;
    EXPECT_EQ(login.DoModal(), IDCANCEL);
    EXPECT_EQ(ui_->HelpRequests(), (std::vector<std::string>{"/opt/sonabrix/Sonabrix_Cn.html"}));
}

TEST_F(UiPortTest, RealPortRefusesAMissingHelpPage) {
    // Overrides only MessageBox, so OpenHelp here is the port's own version rather than the
    // headless one.
    struct RealHelp : UiPort {
        int MessageBox(HWND, const std::string&, const std::string&, UINT) override { return IDOK; }
    };
    RealHelp port;
    // ScratchDir gives a folder in which this page is never written.
    auto missing = testsupport::ScratchDir("help") / "Sonabrix_Cn.html";
    EXPECT_FALSE(port.OpenHelp(missing.string()));
}

}  // namespace
}  // namespace plat
