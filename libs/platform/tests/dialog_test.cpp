/*
 * Tests the dialog model on a headless UI port. It covers controls built from resource templates,
 * Win32-style operations and their return values, the notifications a dialog sees for programmatic
 * changes and for simulated input, and the modal loop. The fixture supplies three templates by
 * resource id and installs a HeadlessUi, whose OnDialogOpen actions drive each modal dialog once
 * it opens. Simulated input such as InputClick, InputKey, InputText and the row variants is queued
 * and takes effect only when PumpMessages or a modal loop dispatches it, so most tests pump before
 * checking the log.
 */
#include "platform/dialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "platform/ui_port.h"
#include "queue_test_support.h"

namespace plat {
namespace {

using testsupport_msg::DrainThreadQueue;
using testsupport_msg::Latch;

// Templates shaped like the program's dialogs: the transfer dialog, the login dialog and a
// track list with check boxes, title box and send button.
const DialogTemplate kSendTemplate{226,
                                   "",
                                   {{1000, ControlKind::Animation},
                                    {1017, ControlKind::Static},
                                    {1015, ControlKind::Static},
                                    {IDCANCEL, ControlKind::Button, "取消"}}};
const DialogTemplate kLoginTemplate{148,
                                    "选择用户",
                                    {{1025, ControlKind::ListBox},
                                     {IDOK, ControlKind::Button, "OK", BS_DEFPUSHBUTTON},
                                     {IDCANCEL, ControlKind::Button, "取消"}}};
// Id 102 holds one control of each kind the tests drive: check-box list 1000, edit 1089, push
// button 1019, single-selection list 1001, progress bar 1095, check box 1201, radio buttons 1301
// and 1302 sharing the value 1 in the same field, and OK and Cancel.
const DialogTemplate kTracksTemplate{
    102,
    "Vantelo 语音Sonabrix",
    {{1000, ControlKind::ListView, "", 0, LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT},
     {1089, ControlKind::Edit, "", 0, 0, {25, 148, 337, 166}, 0, 128},
     {1019, ControlKind::Button, ">>"},
     {1001, ControlKind::ListView, "", LVS_SINGLESEL | LVS_SHOWSELALWAYS},
     {1095, ControlKind::Progress},
     {1201, ControlKind::CheckBox, "check"},
     {1301, ControlKind::RadioButton, "a", 0, 0, {}, 1},
     {1302, ControlKind::RadioButton, "b", 0, 0, {}, 1},
     {IDOK, ControlKind::Button, "OK"},
     {IDCANCEL, ControlKind::Button, "Cancel"}}};

class Dialogs : public ::testing::Test {
  protected:
    void SetUp() override {
        // Ids the map lacks yield null, so a dialog such as 155 must bring its own template.
        SetDialogTemplateProvider([](int id) -> const DialogTemplate* {
            static const std::map<int, const DialogTemplate*> all{
                {226, &kSendTemplate}, {148, &kLoginTemplate}, {102, &kTracksTemplate}};
            auto it = all.find(id);
            return it == all.end() ? nullptr : it->second;
        });
        ui_ = std::make_shared<HeadlessUi>();
        InstallUiPort(ui_);
    }
    void TearDown() override {
        // A null port restores the console port, and draining the thread queue keeps messages
        // posted by one test out of the next.
        InstallUiPort(nullptr);
        SetDialogTemplateProvider(nullptr);
        DrainThreadQueue();
    }
    std::shared_ptr<HeadlessUi> ui_;
};

// Records what reaches the dialog as a control's parent would see it.
class RecordingDialog : public Dialog {
  public:
    using Dialog::Dialog;
    // One entry per call that reaches the dialog, either "cmd <id> <code>" or "notify <id>
    // <name>", with the row appended for item changes and clicks.
    std::vector<std::string> log;
    // Returning true from onCommand or onNotify stops the call before the base Dialog handler.
    std::function<bool(int, int)> onCommand;
    std::function<bool(NMHDR*, LRESULT*)> onNotify;
    std::function<void()> onInit;

  protected:
    bool OnInitDialog() override {
        // onInit runs before the base OnInitDialog, so whatever it sets, such as the focus or an
        // EndDialog, is already in place when that runs.
        if (onInit)
            onInit();
        return Dialog::OnInitDialog();
    }
    bool OnCommand(int id, int code) override {
        log.push_back("cmd " + std::to_string(id) + " " + std::to_string(code));
        if (onCommand && onCommand(id, code))
            return true;
        return Dialog::OnCommand(id, code);
    }
    bool OnNotify(int id, NMHDR* header, LRESULT* result) override {
        std::string name;
        switch (header->code) {
            case LVN_ITEMCHANGING:
                name = "changing";
                break;
            case LVN_ITEMCHANGED:
                name = "changed";
                break;
            case NM_CLICK:
                name = "click";
                break;
            case NM_DBLCLK:
                name = "dblclk";
                break;
            case NM_RCLICK:
                name = "rclick";
                break;
            case NM_SETFOCUS:
                name = "setfocus";
                break;
            case NM_KILLFOCUS:
                name = "killfocus";
                break;
            case LVN_KEYDOWN:
                name = "keydown";
                break;
            default:
                name = std::to_string(static_cast<int>(header->code));
        }
        // The cast is read only for the list-view change and click codes, whose headers carry a
        // row in iItem.
        auto* lv = reinterpret_cast<NMLISTVIEW*>(header);
        if (header->code == LVN_ITEMCHANGING || header->code == LVN_ITEMCHANGED ||
            header->code == NM_CLICK || header->code == NM_DBLCLK || header->code == NM_RCLICK) {
            name += " " + std::to_string(lv->iItem);
        }
        log.push_back("notify " + std::to_string(id) + " " + name);
        if (onNotify && onNotify(header, result))
            return true;
        return Dialog::OnNotify(id, header, result);
    }
};

// Runs `body` with the dialog open (modeless on this thread), then destroys it.
template <class Body>
void WithOpenDialog(RecordingDialog& d, Body body) {
    // A failed Create returns from this helper alone, skipping both body and DestroyWindow.
    ASSERT_TRUE(d.Create());
    body();
    d.DestroyWindow();
}

// --- The model -------------------------------------------------------------------------------

TEST_F(Dialogs, ControlsComeFromTheTemplateAndOperationsFollowWindows) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        EXPECT_EQ(d.GetWindowText(), "Vantelo 语音Sonabrix");
        EXPECT_EQ(d.GetControlIds().size(), kTracksTemplate.controls.size());
        EXPECT_FALSE(d.HasControl(4242));
        EXPECT_FALSE(d.SetDlgItemText(4242, "x"));

        EXPECT_TRUE(d.SetDlgItemText(1019, ">>"));
        EXPECT_EQ(d.GetDlgItemText(1019), ">>");
        char small[3];
        // The edit is still empty, so nothing is copied and the count is 0.
        EXPECT_EQ(d.GetDlgItemText(1089, small, 3), 0);
        d.SetDlgItemText(1089, "CD001");
        // A 3-byte buffer takes two characters and the terminator, so "CD001" comes back as "CD"
        // with a count of 2.
        EXPECT_EQ(d.GetDlgItemText(1089, small, 3), 2);
        EXPECT_STREQ(small, "CD");

        EXPECT_FALSE(d.EnableWindow(1019, false));  // was enabled
        EXPECT_FALSE(d.IsWindowEnabled(1019));
        EXPECT_TRUE(d.EnableWindow(1019, true));   // was disabled
        EXPECT_TRUE(d.ShowWindow(1001, SW_HIDE));  // was visible
        EXPECT_FALSE(d.IsWindowVisible(1001));

        EXPECT_TRUE(d.CheckDlgButton(1201, BST_CHECKED));
        EXPECT_EQ(d.IsDlgButtonChecked(1201), BST_CHECKED);
        EXPECT_FALSE(d.CheckDlgButton(1019, BST_CHECKED));  // a push button has no check
        EXPECT_TRUE(d.CheckRadioButton(1301, 1302, 1302));
        EXPECT_EQ(d.IsDlgButtonChecked(1301), BST_UNCHECKED);
        EXPECT_EQ(d.IsDlgButtonChecked(1302), BST_CHECKED);

        // -5 is passed as UINT and read back through int, so the signed value survives; "12x" then
        // fails because trailing text is not a number.
        EXPECT_TRUE(d.SetDlgItemInt(1089, static_cast<UINT>(-5)));
        bool ok = false;
        EXPECT_EQ(static_cast<int>(d.GetDlgItemInt(1089, &ok)), -5);
        EXPECT_TRUE(ok);
        d.SetDlgItemText(1089, "12x");
        d.GetDlgItemInt(1089, &ok);
        EXPECT_FALSE(ok);

        EXPECT_TRUE(d.SetRange(1095, 0, 12));
        // SetPos returns the previous position, 0; the new 20 is clamped to the range top of 12,
        // and narrowing the range to 4 pulls the position down with it.
        EXPECT_EQ(d.SetPos(1095, 20), 0);  // clamped into the range
        EXPECT_EQ(d.GetPos(1095), 12);
        d.SetRange(1095, 0, 4);
        EXPECT_EQ(d.GetPos(1095), 4);

        EXPECT_TRUE(d.SetWindowText("读取CD数据"));
        EXPECT_EQ(d.GetWindowText(), "读取CD数据");
        // The free function on the dialog's HWND sees the same caption as the member call.
        EXPECT_EQ(GetWindowText(d.GetSafeHwnd()), "读取CD数据");
    });
}

TEST_F(Dialogs, ListViewRowsColumnsAndStates) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        EXPECT_EQ(d.InsertColumn(1000, 0, "曲目", LVCFMT_LEFT, 230), 0);
        EXPECT_EQ(d.InsertColumn(1000, 1, "长度", LVCFMT_RIGHT, 78), 1);
        EXPECT_EQ(d.GetColumnCount(1000), 2);
        EXPECT_EQ(d.InsertItem(1000, 0, "Track 1"), 0);
        EXPECT_EQ(d.InsertItem(1000, 99, "Track 2"), 1);  // past the end appends
        // Inserting at 0 shifts the rows down to Track 0, Track 1, Track 2, so row 1 below is
        // Track 1.
        EXPECT_EQ(d.InsertItem(1000, 0, "Track 0"), 0);
        EXPECT_TRUE(d.SetItemText(1000, 1, 1, "3:25"));
        EXPECT_FALSE(d.SetItemText(1000, 1, 2, "x"));  // no third column
        EXPECT_EQ(d.GetItemText(1000, 1, 0), "Track 1");
        EXPECT_EQ(d.GetItemText(1000, 1, 1), "3:25");
        EXPECT_EQ(d.GetItemCount(1000), 3);
        // Rows of a check-box list start unchecked.
        EXPECT_FALSE(d.GetCheck(1000, 0));
        // State image 1 is the unchecked box; SetCheck moves a row to image 2, the value the veto
        // test below watches for.
        EXPECT_EQ(d.GetItemState(1000, 0, LVIS_STATEIMAGEMASK), INDEXTOSTATEIMAGEMASK(1));
        EXPECT_TRUE(d.SetCheck(1000, 2, true));
        EXPECT_TRUE(d.GetCheck(1000, 2));
        // Row -1 applies the state to every row, so all 3 become selected.
        EXPECT_TRUE(d.SetItemState(1000, -1, LVIS_SELECTED, LVIS_SELECTED));
        EXPECT_EQ(d.GetSelectedCount(1000), 3);
        EXPECT_TRUE(d.SetItemState(1000, 1, LVIS_FOCUSED, LVIS_FOCUSED));
        EXPECT_TRUE(d.SetItemState(1000, 2, LVIS_FOCUSED, LVIS_FOCUSED));
        EXPECT_EQ(d.GetNextItem(1000, -1, LVNI_FOCUSED), 2);  // one focused row only
        // The search starts after row 0 and finds the next selected row.
        EXPECT_EQ(d.GetNextItem(1000, 0, LVNI_SELECTED), 1);
        EXPECT_TRUE(d.DeleteItem(1000, 0));
        // Deleting row 0 moves Track 1 up to index 0.
        EXPECT_EQ(d.GetItemText(1000, 0, 0), "Track 1");
        EXPECT_TRUE(d.SetItemData(1000, 0, 77));
        EXPECT_EQ(d.GetItemData(1000, 0), 77);
        EXPECT_TRUE(d.DeleteAllItems(1000));
        EXPECT_EQ(d.GetItemCount(1000), 0);

        // A single-selection list keeps one selected row.
        d.InsertItem(1001, 0, "CD A");
        d.InsertItem(1001, 1, "CD B");
        d.SetItemState(1001, 0, LVIS_SELECTED, LVIS_SELECTED);
        d.SetItemState(1001, 1, LVIS_SELECTED, LVIS_SELECTED);
        EXPECT_EQ(d.GetSelectedCount(1001), 1);
        // Selecting row 1 cleared row 0, so row 1 is the only selected row.
        EXPECT_EQ(d.GetNextItem(1001, -1, LVNI_SELECTED), 1);
    });
}

TEST_F(Dialogs, ProgrammaticStateChangesNotifyAndCanBeVetoed) {
    RecordingDialog d(102);
    // Setting *result to 1 on LVN_ITEMCHANGING vetoes the change, as a list-view parent does.
    d.onNotify = [&](NMHDR* h, LRESULT* result) {
        auto* lv = reinterpret_cast<NMLISTVIEW*>(h);
        // Refuses to check row 1, as a list does while a batch of check changes runs.
        if (h->code == LVN_ITEMCHANGING && lv->iItem == 1 &&
            (lv->uNewState & LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(2)) {
            *result = 1;
            return true;
        }
        return false;
    };
    WithOpenDialog(d, [&] {
        d.InsertItem(1000, 0, "a");
        d.InsertItem(1000, 1, "b");
        d.log.clear();
        EXPECT_TRUE(d.SetCheck(1000, 0, true));
        // The vetoed change returns false and leaves row 1 unchecked; the log shows its changing
        // notice with no changed notice after it.
        EXPECT_FALSE(d.SetCheck(1000, 1, true));
        EXPECT_FALSE(d.GetCheck(1000, 1));
        EXPECT_TRUE(d.SetCheck(1000, 0, true));  // no change, no notification
        EXPECT_EQ(d.log,
                  (std::vector<std::string>{"notify 1000 changing 0", "notify 1000 changed 0",
                                            "notify 1000 changing 1"}));
    });
}

TEST_F(Dialogs, ObserversSeeEveryChangeOnce) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        std::vector<std::pair<int, Aspect>> seen;
        // The token identifies this observer to RemoveObserver; changes after that call are not
        // seen.
        int token = d.AddObserver(
            [&](Dialog&, const ControlChange& c) { seen.emplace_back(c.id, c.aspect); });
        d.SetDlgItemText(1019, "send");
        d.SetDlgItemText(1019, "send");  // unchanged: nothing
        d.EnableWindow(1019, false);
        d.ShowWindow(1019, SW_HIDE);
        d.SetWindowText("传输中");
        d.InsertItem(1000, 0, "t");
        d.SetCheck(1000, 0, true);
        d.SetRange(1095, 0, 3);
        d.SetPos(1095, 1);
        d.SetFocus(1089);
        d.SetControlImages(1019, {141, 142, 0, 204});
        d.RemoveObserver(token);
        d.SetDlgItemText(1019, "after");
        // Each change reports one aspect once, and the caption is reported with id 0; the repeated
        // text and the change after removal produce nothing.
        EXPECT_EQ(seen, (std::vector<std::pair<int, Aspect>>{
                            {1019, Aspect::Text},
                            {1019, Aspect::Enabled},
                            {1019, Aspect::Visible},
                            {0, Aspect::Caption},
                            {1000, Aspect::Rows},
                            {1000, Aspect::RowState},
                            {1095, Aspect::Range},
                            {1095, Aspect::Position},
                            {1089, Aspect::Focus},
                            {1019, Aspect::Images},
                        }));
    });
}

TEST_F(Dialogs, EditLimitAppliesToTypingOnlyAndKeepsCharactersWhole) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        d.LimitText(1089, 5);
        // Programmatic text is not cut, as on Windows.
        d.SetDlgItemText(1089, "1234567");
        EXPECT_EQ(d.GetDlgItemText(1089), "1234567");
        d.log.clear();
        // "ab" + two GB2312 characters (2 bytes each): 5 bytes would split the second one.
        d.InputText(1089, "ab\xD6\xD0\xCE\xC4");
        PumpMessages();
        // The cut falls back to the end of the first double-byte character, keeping 4 bytes under
        // the limit of 5.
        EXPECT_EQ(d.GetDlgItemText(1089), "ab\xD6\xD0");
        // The list loses the focus, the edit gets it, then EN_MAXTEXT and EN_CHANGE.
        EXPECT_EQ(d.log, (std::vector<std::string>{"notify 1000 killfocus", "cmd 1089 256",
                                                   "cmd 1089 1281", "cmd 1089 768"}));
        EXPECT_EQ(d.GetFocus(), 1089);
    });
}

// --- Input -----------------------------------------------------------------------------------

TEST_F(Dialogs, InputOnDisabledOrHiddenControlsIsDropped) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        d.EnableWindow(1019, false);
        d.log.clear();
        // Input on a disabled control is dropped when pumped, so the log stays empty.
        d.InputClick(1019);
        PumpMessages();
        EXPECT_TRUE(d.log.empty());
        d.EnableWindow(1019, true);
        d.ShowWindow(1019, SW_HIDE);
        d.InputClick(1019);
        PumpMessages();
        EXPECT_TRUE(d.log.empty());
        d.ShowWindow(1019, SW_SHOW);
        plat::EnableWindow(d.GetSafeHwnd(), false);  // the whole dialog, as under a modal child
        d.InputClick(1019);
        PumpMessages();
        EXPECT_TRUE(d.log.empty());
        plat::EnableWindow(d.GetSafeHwnd(), true);
        d.InputClick(1019);
        PumpMessages();
        // Once everything is enabled, the click moves the focus off the list and reports
        // BN_CLICKED, code 0.
        EXPECT_EQ(d.log, (std::vector<std::string>{"notify 1000 killfocus", "cmd 1019 0"}));
        EXPECT_EQ(d.GetFocus(), 1019);
    });
}

TEST_F(Dialogs, CheckAndRadioClicksToggleBeforeTheirNotification) {
    RecordingDialog d(102);
    UINT seenCheck = 99;
    d.onCommand = [&](int id, int) {
        // Read inside the command handler, so BST_CHECKED shows the toggle happened before the
        // notice.
        if (id == 1201)
            seenCheck = d.IsDlgButtonChecked(1201);
        return false;
    };
    WithOpenDialog(d, [&] {
        d.InputClick(1201);
        d.InputClick(1301);
        d.InputClick(1302);
        PumpMessages();
        EXPECT_EQ(seenCheck, BST_CHECKED);
        // Clicking 1302 cleared 1301, so the two act as one radio group.
        EXPECT_EQ(d.IsDlgButtonChecked(1301), BST_UNCHECKED);
        EXPECT_EQ(d.IsDlgButtonChecked(1302), BST_CHECKED);
    });
}

TEST_F(Dialogs, RowClicksSelectFocusAndNotifyLikeTheListView) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        for (int i = 0; i < 3; ++i)
            d.InsertItem(1000, i, std::string("t").append(std::to_string(i)));
        d.SetItemState(1000, 0, LVIS_SELECTED, LVIS_SELECTED);
        d.SetFocus(1089);
        d.log.clear();
        d.InputClickRow(1000, 2);
        PumpMessages();
        EXPECT_EQ(d.log, (std::vector<std::string>{
                             "cmd 1089 512",  // the title box loses the focus
                             "notify 1000 setfocus",
                             "notify 1000 changing 0",  // row 0 loses its selection
                             "notify 1000 changed 0",
                             "notify 1000 changing 2",
                             "notify 1000 changed 2",
                             "notify 1000 click 2",
                         }));
        EXPECT_EQ(d.GetSelectedCount(1000), 1);
        EXPECT_EQ(d.GetNextItem(1000, -1, LVNI_FOCUSED), 2);
        // The selection mark follows the clicked row.
        EXPECT_EQ(d.GetSelectionMark(1000), 2);
        d.log.clear();
        // A double click and a right click are both queued; the right click must be the last
        // entry, and the double click may be anywhere in the log.
        d.InputClickRow(1000, 1, ClickKind::Double);
        d.InputClickRow(1000, 1, ClickKind::Right);
        PumpMessages();
        EXPECT_EQ(d.log.back(), "notify 1000 rclick 1");
        EXPECT_NE(std::find(d.log.begin(), d.log.end(), "notify 1000 dblclk 1"), d.log.end());
        d.InputClickRow(1000, -1);  // the empty part of the list
        PumpMessages();
        // Clicking empty space clears every selection and still sends a click with row -1.
        EXPECT_EQ(d.GetSelectedCount(1000), 0);
        EXPECT_EQ(d.log.back(), "notify 1000 click -1");
    });
}

TEST_F(Dialogs, CheckRowsByClickAndBySpace) {
    RecordingDialog d(102);
    WithOpenDialog(d, [&] {
        d.InsertItem(1000, 0, "a");
        d.InsertItem(1000, 1, "b");
        // InputCheckRow checks row 0 directly; row 1 is checked by focusing it with a click and
        // pressing space, which first goes out as LVN_KEYDOWN.
        d.InputCheckRow(1000, 0, true);
        d.InputClickRow(1000, 1);
        d.InputKey(VK_SPACE);
        PumpMessages();
        EXPECT_TRUE(d.GetCheck(1000, 0));
        EXPECT_TRUE(d.GetCheck(1000, 1));
        EXPECT_NE(std::find(d.log.begin(), d.log.end(), "notify 1000 keydown"), d.log.end());
        // A second space on the same focused row toggles the check back off.
        d.InputKey(VK_SPACE);
        PumpMessages();
        EXPECT_FALSE(d.GetCheck(1000, 1));
    });
}

TEST_F(Dialogs, ListBoxSelectionFromInputAndProgram) {
    RecordingDialog d(148);
    WithOpenDialog(d, [&] {
        EXPECT_EQ(d.AddString(1025, "张三"), 0);
        EXPECT_EQ(d.AddString(1025, "李四"), 1);
        EXPECT_EQ(d.InsertString(1025, 0, "Admin"), 0);
        EXPECT_EQ(d.GetCount(1025), 3);
        EXPECT_EQ(d.SetCurSel(1025, 0), 0);
        EXPECT_EQ(d.SetCurSel(1025, 9), -1);  // out of range clears the selection
        EXPECT_EQ(d.GetCurSel(1025), -1);
        d.log.clear();
        d.InputClickRow(1025, 2);
        PumpMessages();
        EXPECT_EQ(d.GetCurSel(1025), 2);
        EXPECT_EQ(d.GetLBText(1025, 2), "李四");
        EXPECT_EQ(d.log.back(), "cmd 1025 1");  // LBN_SELCHANGE
        // DeleteString returns the number of strings left.
        EXPECT_EQ(d.DeleteString(1025, 0), 2);
        EXPECT_EQ(d.GetCurSel(1025), 1);  // follows its item
    });
}

TEST_F(Dialogs, TabMovesTheFocusOverControlsThatTakeIt) {
    RecordingDialog d(148);
    WithOpenDialog(d, [&] {
        d.SetFocus(1025);
        // With OK disabled, Tab from the list skips it to reach Cancel, then wraps back to the
        // list.
        d.EnableWindow(IDOK, false);
        d.InputKey(VK_TAB);
        PumpMessages();
        EXPECT_EQ(d.GetFocus(), IDCANCEL);
        d.InputKey(VK_TAB);
        PumpMessages();
        EXPECT_EQ(d.GetFocus(), 1025);
    });
}

// --- Modal loops -----------------------------------------------------------------------------

TEST_F(Dialogs, EnterAndEscapeEndADefaultDialog) {
    struct Case {
        UINT key;
        INT_PTR result;
    };
    for (Case c : {Case{VK_RETURN, IDOK}, Case{VK_ESCAPE, IDCANCEL}}) {
        RecordingDialog d(148);
        // The action runs when HeadlessUi learns the dialog opened, so the key arrives inside the
        // loop of DoModal.
        ui_->OnDialogOpen(148, [&](Dialog& dlg) { dlg.InputKey(c.key); });
        EXPECT_EQ(d.DoModal(), c.result) << "key " << c.key;
    }
}

class StubbornDialog : public RecordingDialog {
  public:
    using RecordingDialog::RecordingDialog;

  protected:
    // Enter and Escape go to the focused control instead of closing the dialog.
    bool PreTranslateMessage(MSG& msg) override {
        // Returning false skips the base translation for these two keys, so neither becomes IDOK
        // or IDCANCEL; the empty log below shows no command arrived.
        if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
            return false;
        }
        return RecordingDialog::PreTranslateMessage(msg);
    }
    // Replacing the close handling makes WM_CLOSE end the dialog with 200, which DoModal returns.
    void OnClose() override { EndDialog(200); }
};

TEST_F(Dialogs, ADialogCanKeepEnterAndEscapeAndHandleClose) {
    StubbornDialog d(226);
    ui_->OnDialogOpen(226, [](Dialog& dlg) {
        dlg.InputKey(VK_RETURN);
        dlg.InputKey(VK_ESCAPE);
        dlg.InputClose();  // system menu Close -> WM_CLOSE
    });
    EXPECT_EQ(d.DoModal(), 200);
    EXPECT_TRUE(d.log.empty());
}

// Like the dialog that waits for the dictionary: clicks on its text box are swallowed.
class SwallowingDialog : public RecordingDialog {
  public:
    using RecordingDialog::RecordingDialog;
    int swallowed = 0;

  protected:
    bool PreTranslateMessage(MSG& msg) override {
        int id = 0;
        InputKind kind;
        // IsInputMessage tells which control and which kind of input a queued message carries;
        // returning true consumes only clicks on control 7.
        if (IsInputMessage(msg, &id, &kind) && id == 7 && kind == InputKind::Click) {
            ++swallowed;
            return true;
        }
        return RecordingDialog::PreTranslateMessage(msg);
    }
};

TEST_F(Dialogs, PreTranslateMessageCanConsumeQueuedInput) {
    // Id 155 is not in the provider, so the inline template, with id 0, supplies every control.
    SwallowingDialog d(
        155, DialogTemplate{
                 0, "开始", {{7, ControlKind::Edit, "text"}, {IDOK, ControlKind::Button, "OK"}}});
    d.onInit = [&] { d.SetFocus(IDOK); };
    ui_->OnDialogOpen(155, [](Dialog& dlg) {
        dlg.InputClick(7);  // swallowed: the text box does not get the focus
        dlg.InputText(7, "typed");
        dlg.InputClick(IDOK);
    });
    EXPECT_EQ(d.DoModal(), IDOK);
    // Exactly one message was swallowed; the typed text and the OK click passed through.
    EXPECT_EQ(d.swallowed, 1);
    EXPECT_EQ(d.GetDlgItemText(7), "typed");  // later input still applies, in order
}

TEST_F(Dialogs, CloseWithADisabledCancelButtonDoesNothing) {
    RecordingDialog d(226);
    // Cancel is disabled during init, so the first close does nothing and the loop goes idle.
    d.onInit = [&] { d.EnableWindow(IDCANCEL, false); };
    int step = 0;
    ui_->OnDialogOpen(226, [&](Dialog& dlg) { dlg.InputClose(); });
    SetIdleHook([&](long) {
        // On the first idle the hook enables Cancel and closes again, which ends the dialog with
        // IDCANCEL; step ends at 1, so the hook ran only that once.
        if (++step == 1) {
            d.EnableWindow(IDCANCEL, true);
            d.InputClose();
        }
        return false;
    });
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    SetIdleHook(nullptr);
    EXPECT_EQ(step, 1);
}

TEST_F(Dialogs, EndDialogInInitNeverShowsTheDialog) {
    RecordingDialog d(226);
    // Ending in OnInitDialog returns the code without the port hearing of an open dialog, and the
    // window is already gone.
    d.onInit = [&] { d.EndDialog(0); };
    EXPECT_EQ(d.DoModal(), 0);
    EXPECT_TRUE(ui_->OpenedDialogs().empty());
    EXPECT_FALSE(IsWindow(d.GetSafeHwnd()));
}

TEST_F(Dialogs, NestedModalLoopKeepsDispatchingOtherWindowsAndEndsOnEndDialog) {
    // The outer window stands for the main dialog: completions keep arriving for it while a
    // device dialog runs modally; the third one ends the device dialog.
    RecordingDialog device(226);
    int completions = 0;
    bool ownerDisabledMeanwhile = false;
    HWND mainWindow = nullptr;
    // A window from CreateMessageWindow stands in for the owner; its procedure counts completions
    // and notes whether it was disabled while the device dialog ran.
    mainWindow = CreateMessageWindow([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_APP + 100) {
            ++completions;
            ownerDisabledMeanwhile = !IsWindowEnabled(h);
            if (completions == 3)
                device.EndDialog(0);
            return 0;
        }
        return DefWindowProc(h, msg, wp, lp);
    });
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            // Posted from another thread 5 ms apart; the device dialog's modal loop must dispatch
            // them to the owner.
            PostMessage(mainWindow, WM_APP + 100, static_cast<WPARAM>(i), 0);
            RealSleep(5);
        }
    });
    EXPECT_EQ(device.DoModal(mainWindow), 0);
    worker.join();
    EXPECT_EQ(completions, 3);
    EXPECT_TRUE(ownerDisabledMeanwhile);
    // The owner is disabled for the modal run and enabled again once DoModal returns.
    EXPECT_TRUE(IsWindowEnabled(mainWindow));
    EXPECT_FALSE(IsWindow(device.GetSafeHwnd()));
    DestroyWindow(mainWindow);
}

TEST_F(Dialogs, ModalInsideModalReturnsToTheOuterLoop) {
    RecordingDialog outer(102);
    RecordingDialog inner(148);
    INT_PTR innerResult = 0;
    std::string chosen;
    outer.onCommand = [&](int id, int) {
        if (id != 1019)
            return false;
        // The inner DoModal runs inside the outer dialog's command handler, a second loop nested
        // in the first.
        innerResult = inner.DoModal(outer.GetSafeHwnd());
        // The inner model is read after its window has closed; the cross-thread test below shows
        // the model outlives the window.
        chosen = inner.GetLBText(1025, inner.GetCurSel(1025));
        outer.EndDialog(5);
        return true;
    };
    inner.onInit = [&] {
        inner.AddString(1025, "甲");
        inner.AddString(1025, "乙");
    };
    ui_->OnDialogOpen(102, [](Dialog& d) { d.InputClick(1019); });
    ui_->OnDialogOpen(148, [](Dialog& d) {
        d.InputClickRow(1025, 1);
        d.InputClick(IDOK);
    });
    EXPECT_EQ(outer.DoModal(), 5);
    EXPECT_EQ(innerResult, IDOK);
    EXPECT_EQ(chosen, "乙");
    // The port saw both dialogs open, outer first.
    EXPECT_EQ(ui_->OpenedDialogs(), (std::vector<int>{102, 148}));
}

TEST_F(Dialogs, QuitEndsTheModalLoopAndReachesTheOuterLoop) {
    RecordingDialog d(226);
    ui_->OnDialogOpen(226, [](Dialog&) { PostQuitMessage(8); });
    // WM_QUIT ends DoModal with -1 and is left in the queue, with exit code 8, for the outer loop
    // to find.
    EXPECT_EQ(d.DoModal(), -1);
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 8u);
}

class TickingDialog : public Dialog {
  public:
    TickingDialog() : Dialog(155) {}
    std::vector<ULONGLONG> ticks;

  protected:
    bool OnInitDialog() override {
        // Timer 1 is due every 1000 ms of the clock the modal loop reads.
        SetTimer(1, 1000);
        return true;
    }
    void OnTimer(UINT_PTR id) override {
        if (id != 1)
            return;
        ticks.push_back(GetTickCount64());
        if (ticks.size() == 3)
            EndDialog(0);
    }
};

TEST_F(Dialogs, DialogTimersFollowTheManualClock) {
    ManualClock clock(0);
    // With auto-advance on a manual clock starting at 0, the test expects the ticks at exactly
    // 1000, 2000 and 3000.
    clock.SetAutoAdvance(true);
    TickingDialog d;
    EXPECT_EQ(d.DoModal(), 0);
    EXPECT_EQ(d.ticks, (std::vector<ULONGLONG>{1000, 2000, 3000}));
}

class IdleCountingDialog : public Dialog {
  public:
    IdleCountingDialog() : Dialog(226) {}
    int kicks = 0;

  protected:
    bool OnKickIdle(long) override {
        // The second idle kick ends the dialog with 1, so DoModal returns 1 after two kicks.
        if (++kicks == 2)
            EndDialog(1);
        PostMessage(WM_APP);  // something to dispatch, so the loop goes idle again
        return false;
    }
};

TEST_F(Dialogs, ModalLoopKicksIdleWhenTheQueueRunsEmpty) {
    IdleCountingDialog d;
    EXPECT_EQ(d.DoModal(), 1);
    EXPECT_EQ(d.kicks, 2);
}

TEST_F(Dialogs, OperationsFromAnotherThreadRunOnTheDialogThread) {
    RecordingDialog d(226);
    std::vector<DWORD> observerThreads;
    std::atomic<bool> opened{false};
    d.onInit = [&] {
        d.AddObserver([&](Dialog&, const ControlChange& c) {
            if (c.aspect == Aspect::Text || c.aspect == Aspect::Enabled) {
                // The observer runs on the dialog thread; this vector is touched only there and
                // checked after DoModal returns.
                observerThreads.push_back(GetCurrentThreadId());
            }
        });
        opened = true;
    };
    std::thread worker([&] {
        // Waits until OnInitDialog has run, so the operations below target an open dialog.
        while (!opened)
            RealSleep(1);
        d.SetDlgItemText(1017, "数据传输中。");
        d.EnableWindow(IDCANCEL, false);
        // The read from the worker already sees the text, so the set completed before it returned.
        EXPECT_EQ(d.GetDlgItemText(1017), "数据传输中。");
        d.EndDialog(80);
    });
    EXPECT_EQ(d.DoModal(), 80);
    worker.join();
    // Both changes made on the worker thread reached the observer on the thread running DoModal.
    ASSERT_EQ(observerThreads.size(), 2u);
    for (DWORD t : observerThreads)
        EXPECT_EQ(t, GetCurrentThreadId());
    EXPECT_EQ(d.GetDlgItemText(1017), "数据传输中。");  // the model outlives the window
}

TEST_F(Dialogs, ModelessDialogTellsThePortWhenItOpensAndCloses) {
    // Counts each DialogClosed call the port receives.
    struct Counting : HeadlessUi {
        int closed = 0;
        void DialogClosed(Dialog&) override { ++closed; }
    };
    auto ui = std::make_shared<Counting>();
    // Replaces the fixture's port for this test alone; TearDown still restores the console port.
    InstallUiPort(ui);
    RecordingDialog d(226);
    // Created with false as its second argument, the dialog starts hidden but is already reported
    // open.
    ASSERT_TRUE(d.Create(nullptr, false));
    EXPECT_FALSE(IsWindowVisible(d.GetSafeHwnd()));
    EXPECT_EQ(ui->OpenedDialogs(), (std::vector<int>{226}));
    d.EndDialog(3);  // hides a modeless dialog, does not destroy it
    EXPECT_TRUE(IsWindow(d.GetSafeHwnd()));
    d.DestroyWindow();
    // Destroying the window tells the port exactly once.
    EXPECT_EQ(ui->closed, 1);
}

TEST_F(Dialogs, LocalControlsAddToTheTemplate) {
    // The local template, with id 0, adds control 7, and its caption replaces the empty caption of
    // template 226.
    DialogTemplate local{0, "本地", {{7, ControlKind::Edit, "x"}}};
    RecordingDialog d(226, local);
    WithOpenDialog(d, [&] {
        EXPECT_EQ(d.GetWindowText(), "本地");
        EXPECT_EQ(d.GetDlgItemText(7), "x");
        EXPECT_TRUE(d.HasControl(1017));
        EXPECT_TRUE(d.AddControl({8, ControlKind::Button, "late"}));
        // A second control with an existing id is refused, and the first keeps its text.
        EXPECT_FALSE(d.AddControl({8, ControlKind::Button, "again"}));
        EXPECT_EQ(d.GetDlgItemText(8), "late");
    });
}

}  // namespace
}  // namespace plat
