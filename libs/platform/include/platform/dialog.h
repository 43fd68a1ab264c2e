// Dialogs: a window with a model of its controls, keyed by control id, in the framework's style.
//
// Usage:
//   class CSendDlg : public plat::Dialog {
//   public:
//       CSendDlg() : Dialog(226) {}                  // controls come from template 226
//   protected:
//       bool OnInitDialog() override {
//           SetWindowText("传输中");
//           SetDlgItemText(1017, "...");
//           EnableWindow(IDCANCEL, false);
//           return true;
//       }
//       bool OnCommand(int id, int code) override {
//           if (id == IDCANCEL) { EndDialog(70); return true; }
//           return Dialog::OnCommand(id, code);
//       }
//   };
//   INT_PTR result = CSendDlg().DoModal(mainHwnd);  // nested loop until EndDialog
//
// The model (texts, enabled and visible flags, check states, edit limits, list columns, rows,
// row states, selection, focus, progress range and position, images) is what the logic reads
// and writes; views (the Qt front end, the command line) render it and are told of every
// change through observers. User input never changes the model directly: a view or a test
// calls one of the Input* functions, which queue the input like the system queues a click; on
// the dialog's thread it is applied as the control would apply it and the dialog gets the
// control's WM_COMMAND or WM_NOTIFY notification, exactly as from a real control.
//
// Every operation may be called from any thread: off the dialog's thread it is carried out on
// that thread through SendMessage, as Windows does for control messages.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/messages.h"

namespace plat {

// Dialog results and command ids of the standard buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDHELP = 9;
inline constexpr int IDTRYAGAIN = 10;
inline constexpr int IDCONTINUE = 11;

// Notification codes (HIWORD of WM_COMMAND's wParam, or NMHDR::code of WM_NOTIFY).
inline constexpr int BN_CLICKED = 0;
inline constexpr int BN_DOUBLECLICKED = 5;
inline constexpr int STN_CLICKED = 0;
inline constexpr int EN_SETFOCUS = 0x0100;
inline constexpr int EN_KILLFOCUS = 0x0200;
inline constexpr int EN_CHANGE = 0x0300;
inline constexpr int EN_UPDATE = 0x0400;
inline constexpr int EN_MAXTEXT = 0x0501;
inline constexpr int LBN_SELCHANGE = 1;
inline constexpr int LBN_DBLCLK = 2;
inline constexpr int LBN_SETFOCUS = 4;
inline constexpr int LBN_KILLFOCUS = 5;
inline constexpr int CBN_SELCHANGE = 1;
inline constexpr int CBN_DBLCLK = 2;
inline constexpr int CBN_SETFOCUS = 3;
inline constexpr int CBN_KILLFOCUS = 4;
inline constexpr int CBN_EDITCHANGE = 5;
inline constexpr UINT NM_CLICK = static_cast<UINT>(-2);
inline constexpr UINT NM_DBLCLK = static_cast<UINT>(-3);
inline constexpr UINT NM_RETURN = static_cast<UINT>(-4);
inline constexpr UINT NM_RCLICK = static_cast<UINT>(-5);
inline constexpr UINT NM_RDBLCLK = static_cast<UINT>(-6);
inline constexpr UINT NM_SETFOCUS = static_cast<UINT>(-7);
inline constexpr UINT NM_KILLFOCUS = static_cast<UINT>(-8);
inline constexpr UINT LVN_ITEMCHANGING = static_cast<UINT>(-100);
inline constexpr UINT LVN_ITEMCHANGED = static_cast<UINT>(-101);
inline constexpr UINT LVN_ENDLABELEDIT = static_cast<UINT>(-106);
inline constexpr UINT LVN_KEYDOWN = static_cast<UINT>(-155);

// Button check states.
inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr UINT BST_INDETERMINATE = 2;

// List view item states and flags.
inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;
constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) {
    return i << 12;
}
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVNI_ALL = 0x0000;
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr int LVCFMT_LEFT = 0;
inline constexpr int LVCFMT_RIGHT = 1;
inline constexpr int LVCFMT_CENTER = 2;

// Styles the model gives meaning to (others are kept for the views).
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
inline constexpr DWORD SS_NOTIFY = 0x0100;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x0004;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x0020;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;

// Virtual keys the dialog manager and the controls react to.
inline constexpr UINT VK_CANCEL = 0x03;
inline constexpr UINT VK_TAB = 0x09;
inline constexpr UINT VK_RETURN = 0x0D;
inline constexpr UINT VK_ESCAPE = 0x1B;
inline constexpr UINT VK_SPACE = 0x20;
inline constexpr UINT VK_DELETE = 0x2E;
inline constexpr UINT VK_F1 = 0x70;
inline constexpr UINT VK_F2 = 0x71;

// Default byte limit of an edit control, as on Windows.
inline constexpr std::size_t kDefaultEditLimit = 30000;

struct NMHDR {
    HWND hwndFrom;  // the dialog: controls of the model have no window handle of their own
    UINT_PTR idFrom;
    UINT code;
};

struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
};

struct NMITEMACTIVATE {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    UINT uNewState;
    UINT uOldState;
    UINT uChanged;
    POINT ptAction;
    LPARAM lParam;
    UINT uKeyFlags;
};

// An in-place label edit of a list row ended (LVN_ENDLABELEDIT): `pszText` is the new text
// (ANSI), null when the edit was cancelled. A non-zero answer takes the text.
struct NMLVDISPINFO {
    NMHDR hdr;
    int iItem;
    int iSubItem;
    const char* pszText;
};

struct NMLVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};

enum class ControlKind {
    Static,
    Edit,
    Button,
    CheckBox,
    RadioButton,
    ListView,
    ListBox,
    ComboBox,
    Progress,
    Animation,
    Picture,
};

struct ListColumn {
    std::string title;
    int width = 0;
    int format = LVCFMT_LEFT;
};

struct ListRow {
    std::vector<std::string> cells;  // one text per column (list box and combo items: one)
    UINT state = 0;                  // LVIS_* bits and the state image (check box)
    LPARAM data = 0;
};

// One control of the model. Views get copies (GetControl) and re-read on each change.
struct Control {
    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;  // ANSI bytes; static, edit, button, combo edit text
    bool enabled = true;
    bool visible = true;
    UINT check = BST_UNCHECKED;  // check and radio buttons
    int group = 0;               // radio buttons with the same non-zero group exclude each other
    std::size_t limit = kDefaultEditLimit;  // edit: bytes the user may type
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{0, 0, 0, 0};
    std::vector<int> images;  // picture: image; button: normal, pressed, focus, disabled
    long value = 0;           // free value for owner-drawn controls (e.g. a gauge's fill)
    std::vector<ListColumn> columns;
    std::vector<ListRow> rows;  // list view rows; list box and combo items
    int curSel = -1;            // list box and combo selection
    int selectionMark = -1;     // list view
    int rangeMin = 0;           // progress bar
    int rangeMax = 100;
    int pos = 0;
    int animation = 0;  // animation: the clip's resource id (0 = closed)
    bool playing = false;
};

// How a control is created from a dialog template.
struct ControlSpec {
    ControlSpec() = default;
    ControlSpec(int id_, ControlKind kind_, std::string text_ = {}, DWORD style_ = 0,
                DWORD exStyle_ = 0, RECT rect_ = {0, 0, 0, 0}, int group_ = 0,
                std::size_t limit_ = kDefaultEditLimit)
        : id(id_),
          kind(kind_),
          text(std::move(text_)),
          style(style_),
          exStyle(exStyle_),
          rect(rect_),
          group(group_),
          limit(limit_) {}

    int id = 0;
    ControlKind kind = ControlKind::Static;
    std::string text;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{0, 0, 0, 0};
    int group = 0;
    std::size_t limit = kDefaultEditLimit;
};

// A dialog resource: caption and controls in tab order.
struct DialogTemplate {
    int resourceId = 0;
    std::string caption;
    std::vector<ControlSpec> controls;
};

// Where dialogs find their templates by resource id (installed by the program's resources).
// The provider may return nullptr for an unknown id.
using DialogTemplateProvider = std::function<const DialogTemplate*(int resourceId)>;
void SetDialogTemplateProvider(DialogTemplateProvider provider);

// The byte test used to cut user input at an edit's byte limit without splitting a two-byte
// character. Defaults to the lead bytes of code page 936 (0x81..0xFE).
void SetEditLeadByteTest(bool (*isLeadByte)(unsigned char));

// What changed, for observers. `id` is 0 for the dialog itself; `row` names the row when one
// row changed, -1 otherwise.
enum class Aspect {
    Opened,        // the window exists, controls are built (id 0)
    ControlAdded,  // AddControl on a live dialog
    Closed,        // the window is being destroyed (id 0)
    Caption,       // the dialog's title (id 0)
    DialogState,   // the dialog window was enabled, disabled, shown or hidden (id 0)
    Text,
    Enabled,
    Visible,
    Check,
    Limit,
    Style,
    Rect,
    Images,
    Value,
    Columns,
    Rows,  // rows inserted, deleted or replaced
    RowText,
    RowState,   // selected, focused or check state of `row`
    Selection,  // list box / combo current selection, list view selection mark
    Focus,      // `id` is the control that has the focus now (0 = none)
    Range,
    Position,
    Animation,
};

struct ControlChange {
    int id;
    Aspect aspect;
    int row = -1;
};

class Dialog;
using DialogObserver = std::function<void(Dialog&, const ControlChange&)>;

enum class ClickKind { Left, Right, Double };

// What a queued input message carries (see Dialog::IsInputMessage).
enum class InputKind { Click, Text, ClickRow, CheckRow, Focus };

class Dialog : public Window {
  public:
    explicit Dialog(int resourceId);
    Dialog(int resourceId, DialogTemplate local);
    ~Dialog() override;

    int GetResourceId() const { return resourceId_; }

    // --- Life -------------------------------------------------------------------------------

    // Creates the dialog, runs OnInitDialog, shows it, tells the UI port it opened (which may
    // run scripted actions), then runs a nested message loop that dispatches the messages of
    // every window of the thread until EndDialog. The owner is disabled meanwhile. Returns
    // the EndDialog result, -1 when the window could not be created or WM_QUIT arrived (the
    // WM_QUIT is posted again for the outer loop).
    INT_PTR DoModal(HWND owner = nullptr);
    // Creates a modeless dialog; it lives until DestroyWindow.
    bool Create(HWND owner = nullptr, bool visible = true);
    // Ends a modal loop with `result` (also from OnInitDialog: the dialog then never shows);
    // hides a modeless dialog.
    void EndDialog(INT_PTR result);
    bool IsModalLoopRunning() const { return modalRunning_; }

    // --- The control model ----------------------------------------------------------------

    // Adds a control (before or after creation); false when the id exists.
    bool AddControl(const ControlSpec& spec);
    bool HasControl(int id) const;
    std::optional<Control> GetControl(int id) const;
    std::vector<int> GetControlIds() const;  // creation (tab) order

    bool SetWindowText(const std::string& caption);  // the dialog's title
    std::string GetWindowText() const;

    bool SetDlgItemText(int id, const std::string& text);  // edit: also sends EN_CHANGE
    std::string GetDlgItemText(int id) const;
    // Windows' form: copies at most size-1 bytes and a terminating zero; returns the count.
    int GetDlgItemText(int id, char* buffer, int size) const;
    bool SetDlgItemInt(int id, UINT value, bool isSigned = true);
    UINT GetDlgItemInt(int id, bool* translated = nullptr, bool isSigned = true) const;

    // Returns true when the control was disabled before (Windows' return value).
    bool EnableWindow(int id, bool enable);
    bool IsWindowEnabled(int id) const;
    // Returns true when the control was visible before.
    bool ShowWindow(int id, int cmdShow);
    bool IsWindowVisible(int id) const;

    bool CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    bool CheckRadioButton(int firstId, int lastId, int checkId);

    bool LimitText(int id, std::size_t bytes);  // 0 = the largest limit
    std::size_t GetLimitText(int id) const;

    // Moves the focus with the controls' focus notifications; returns the previous focus id.
    int SetFocus(int id);
    int GetFocus() const;  // 0 when no control has it

    bool ModifyStyle(int id, DWORD remove, DWORD add);
    bool ModifyStyleEx(int id, DWORD remove, DWORD add);
    bool SetControlRect(int id, const RECT& rect);
    bool SetControlImages(int id, std::vector<int> images);
    bool SetControlValue(int id, long value);

    // List view columns and rows (row indexes from 0; -1 = failure, as on Windows).
    int InsertColumn(int id, int column, const std::string& title, int format = LVCFMT_LEFT,
                     int width = -1);
    bool SetColumnWidth(int id, int column, int width);
    int GetColumnWidth(int id, int column) const;
    int GetColumnCount(int id) const;
    int InsertItem(int id, int row, const std::string& text);
    bool SetItemText(int id, int row, int column, const std::string& text);
    std::string GetItemText(int id, int row, int column) const;
    bool DeleteItem(int id, int row);
    bool DeleteAllItems(int id);
    int GetItemCount(int id) const;
    // Changes LVIS_* bits of a row (-1 = every row), sending LVN_ITEMCHANGING (a non-zero
    // answer vetoes the row's change) and LVN_ITEMCHANGED per changed row, as Windows does.
    bool SetItemState(int id, int row, UINT state, UINT mask);
    UINT GetItemState(int id, int row, UINT mask) const;
    bool SetCheck(int id, int row, bool checked);  // the check box (state image 2 or 1)
    bool GetCheck(int id, int row) const;
    bool SetItemData(int id, int row, LPARAM data);
    LPARAM GetItemData(int id, int row) const;
    int GetNextItem(int id, int start, UINT flags) const;  // LVNI_*; start -1 = from the top
    int GetSelectedCount(int id) const;
    int GetSelectionMark(int id) const;
    int SetSelectionMark(int id, int row);

    // List box and combo box items.
    int AddString(int id, const std::string& text);
    int InsertString(int id, int index, const std::string& text);
    int DeleteString(int id, int index);  // returns the count left, -1 on error
    bool ResetContent(int id);
    int GetCount(int id) const;
    int SetCurSel(int id, int index);  // -1 clears; returns the index or -1
    int GetCurSel(int id) const;
    std::string GetLBText(int id, int index) const;

    // Progress bar: the position is kept inside the range.
    bool SetRange(int id, int low, int high);
    std::pair<int, int> GetRange(int id) const;
    int SetPos(int id, int pos);  // returns the previous position
    int GetPos(int id) const;

    // Animation control.
    bool AnimateOpen(int id, int resourceId);
    bool AnimatePlay(int id);
    bool AnimateStop(int id);

    // --- Observers --------------------------------------------------------------------------

    // Called on the dialog's thread after every change. Returns a token for RemoveObserver.
    int AddObserver(DialogObserver observer);
    void RemoveObserver(int token);

    // --- User input -------------------------------------------------------------------------
    // Queued (any thread) and applied in order on the dialog's thread. Input on a hidden or
    // disabled control, or while the dialog window is disabled, is dropped like a click on a
    // disabled button. Each returns false when the dialog has no window.

    // Button: focus, BN_CLICKED. Check box: toggles, then BN_CLICKED. Radio button: checks it
    // and unchecks its group, then BN_CLICKED. Edit, list: takes the focus. Static with
    // SS_NOTIFY: STN_CLICKED.
    bool InputClick(int id);
    // Edit or combo box: takes the focus, replaces the text (cut to the byte limit at a
    // character boundary, EN_MAXTEXT when cut), then EN_CHANGE / CBN_EDITCHANGE.
    bool InputText(int id, const std::string& text);
    // List view: focus, the row becomes the only selected and the focused row (row
    // notifications; row -1, the empty area, clears the selection), then NM_CLICK / NM_RCLICK /
    // NM_DBLCLK. List box and combo box: the
    // current selection, then LBN_SELCHANGE / CBN_SELCHANGE (LBN_DBLCLK for a double click).
    bool InputClickRow(int id, int row, ClickKind kind = ClickKind::Left);
    // List view with check boxes: toggles the row's check box to `checked` (row notifications).
    bool InputCheckRow(int id, int row, bool checked);
    bool InputFocus(int id);
    // WM_KEYDOWN and WM_KEYUP of `vk` for the focused control, through PreTranslateMessage.
    bool InputKey(UINT vk);
    // The system menu's Close (WM_SYSCOMMAND SC_CLOSE).
    bool InputClose();

    // True when `msg` is a queued Input* message other than a key or Close (those arrive as
    // WM_KEYDOWN/WM_KEYUP and WM_SYSCOMMAND), with the control and the kind of input. A
    // dialog's PreTranslateMessage may consume it to ignore that input, e.g. clicks on a text
    // box that must not take the focus.
    static bool IsInputMessage(const MSG& msg, int* controlId = nullptr, InputKind* kind = nullptr);

  protected:
    // Framework overridables; call the base for what you do not handle.
    // Return true to let the dialog put the focus on the first control that can take it.
    virtual bool OnInitDialog();
    // WM_COMMAND from a control, menu or PostMessage. Default: IDOK -> OnOK, IDCANCEL ->
    // OnCancel. Return true when handled.
    virtual bool OnCommand(int id, int code);
    // WM_NOTIFY. Set *result for notifications that expect an answer. Return true when handled.
    virtual bool OnNotify(int id, NMHDR* header, LRESULT* result);
    virtual void OnTimer(UINT_PTR id);
    // WM_CLOSE. Default: WM_COMMAND IDCANCEL unless a disabled IDCANCEL button exists.
    virtual void OnClose();
    virtual void OnOK();      // EndDialog(IDOK)
    virtual void OnCancel();  // EndDialog(IDCANCEL)
    virtual void OnDestroy() {}
    // F1: asks for the help of the program (ui_port.h), if one was set.
    virtual void OnHelp();
    // The modal loop found the queue empty; return true to be called again while it stays so.
    virtual bool OnKickIdle(long idleCount);
    // The dialog manager's keys: Enter -> the focused push button, else the default button
    // (IDOK); Escape -> IDCANCEL. Override to keep a dialog open on those keys.
    bool PreTranslateMessage(MSG& msg) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    // Sends WM_COMMAND (id, code) to this dialog, as a control does.
    void NotifyCommand(int id, int code);

  private:
    Control* Find(int id);
    const Control* Find(int id) const;
    void RunOnOwner(const std::function<void()>& job) const;
    // Run `fn` on the dialog's thread with control `id`; false when there is no such control.
    bool EditControl(int id, const std::function<void(Control&)>& fn);
    bool ReadControl(int id, const std::function<void(const Control&)>& fn) const;
    // Sets a field of `c` and tells the observers, when the value changes.
    template <class T>
    void Assign(Control& c, T Control::*field, T value, Aspect aspect);
    bool QueueInput(int id, InputKind kind, std::function<void()> input);
    void Notify(const ControlChange& change);
    bool Live() const;
    bool CreateDialogWindow(HWND owner);
    void BuildControls();
    void RunModalLoop();
    bool AcceptsInput(int id) const;
    bool ChangeRowState(Control& c, int row, UINT state, UINT mask);
    void SendListNotify(int id, UINT code, int row, UINT newState, UINT oldState, UINT changed,
                        LRESULT* result);
    void ApplyFocus(int id);
    void ApplyClick(int id);
    void ApplyKey(UINT vk);
    int DefaultButton() const;

    int resourceId_;
    DialogTemplate local_;
    std::vector<Control> controls_;
    std::string caption_;
    int focus_ = 0;
    bool modalRunning_ = false;
    bool ended_ = false;
    INT_PTR result_ = 0;
    std::vector<std::pair<int, DialogObserver>> observers_;
    int nextObserver_ = 1;
    std::mutex inputMutex_;
    std::map<std::uint64_t, std::function<void()>> pendingInput_;  // by sequence number
    std::uint64_t nextInput_ = 0;
    bool opened_ = false;
};

}  // namespace plat
