// Dialog templates of the program's own dialogs. Texts are UTF-8 here and ANSI in the
// templates handed to the dialog model. Positions are client pixels (left, top, width,
// height); the skinned main window places its controls exactly there.
#include "res/dialogs.h"

#include <map>
#include <mutex>

#include "platform/codepage.h"
#include "res/strings.h"
#include "res/transfer_strings.h"

namespace sonabrix::res {
namespace {

using plat::ControlKind;
using plat::ControlSpec;
using plat::DialogTemplate;

// Converts a left/top/width/height box into the RECT's edge form, so Box(25, 148, 312, 18) gives
// {25, 148, 337, 166}.
plat::RECT Box(int left, int top, int width, int height) {
    return {left, top, left + width, top + height};
}

// Converts the UTF-8 text to the ANSI code page and passes it to ControlSpec in that constructor's
// order: id, kind, text, style, exStyle, rect, then group and limit. The group is always 0 here,
// so grouped radio buttons call ControlSpec directly.
ControlSpec Spec(int id, ControlKind kind, const char* utf8Text, plat::RECT rect,
                 plat::DWORD style = 0, plat::DWORD exStyle = 0,
                 std::size_t limit = plat::kDefaultEditLimit) {
    return ControlSpec(id, kind, plat::Utf8ToAnsi(utf8Text), style, exStyle, rect, 0, limit);
}

DialogTemplate AboutBox() {
    DialogTemplate t;
    t.resourceId = IDD_ABOUTBOX;
    // The caption is loaded through LoadString when the template is built, so it is already ANSI.
    // A missing string would leave the caption empty rather than fail.
    t.caption = LoadString(IDS_VERSION_INFO);
    t.controls = {
        Spec(IDC_ABOUT_ICON, ControlKind::Picture, "", Box(11, 17, 20, 20)),
        Spec(IDC_ABOUT_VERSION, ControlKind::Static, "Vantelo 语音Sonabrix Version 1.40.0",
             Box(40, 10, 220, 12)),
        Spec(IDC_ABOUT_NOTICE, ControlKind::Static, "Copyright (C) Norva", Box(40, 26, 220, 12)),
        Spec(plat::IDOK, ControlKind::Button, "OK", Box(220, 50, 50, 16), plat::BS_DEFPUSHBUTTON),
    };
    return t;
}

DialogTemplate MainWindow() {
    DialogTemplate t;
    t.resourceId = IDD_MAIN;
    // The main window and the player notice both use string 167 as their caption, which the table
    // holds identical to 159.
    t.caption = LoadString(IDS_APP_TITLE);
    // The CD title edit is limited to 128 bytes, not characters. In the ANSI code page a Chinese
    // character takes two bytes, so about 64 of them fit.
    t.controls = {
        Spec(IDC_CD_TITLE, ControlKind::Edit, "", Box(25, 148, 312, 18), 0, 0, 128),
        Spec(IDC_TRACK_LIST, ControlKind::ListView, "", Box(25, 176, 312, 349),
             plat::LVS_SHOWSELALWAYS),
        // Several titles can be selected and deleted with one question.
        Spec(IDC_INTERNAL_LIST, ControlKind::ListView, "", Box(449, 172, 312, 134)),
        Spec(IDC_CARD_LIST, ControlKind::ListView, "", Box(449, 391, 312, 134)),
        Spec(IDC_TRACK_SIZE, ControlKind::Static, "", Box(245, 131, 65, 12)),
        Spec(IDC_INTERNAL_CAPACITY, ControlKind::Static, "", Box(595, 131, 195, 12)),
        Spec(IDC_CARD_CAPACITY, ControlKind::Static, "", Box(595, 350, 195, 12)),
        Spec(IDC_INTERNAL_GAUGE, ControlKind::Static, "", Box(450, 149, 310, 16)),
        Spec(IDC_CARD_GAUGE, ControlKind::Static, "", Box(450, 368, 310, 16)),
        Spec(IDC_CONNECT, ControlKind::Button, "Connect", Box(24, 51, 103, 68)),
        Spec(IDC_FUNCTION, ControlKind::Button, "Function", Box(151, 51, 49, 51)),
        Spec(IDC_HELP_BUTTON, ControlKind::Button, "Help", Box(211, 51, 49, 51)),
        Spec(IDC_SEND_INTERNAL, ControlKind::Button, ">>", Box(352, 199, 82, 63)),
        Spec(IDC_SEND_CARD, ControlKind::Button, ">>", Box(352, 419, 82, 63)),
        Spec(IDC_DELETE_INTERNAL, ControlKind::Button, "<<", Box(703, 51, 49, 51)),
        Spec(IDC_DELETE_CARD, ControlKind::Button, "<<", Box(703, 51, 49, 51)),
        Spec(IDC_MINIMIZE, ControlKind::Button, "－", Box(660, 6, 36, 36)),
        Spec(IDC_CLOSE, ControlKind::Button, "×", Box(698, 6, 76, 36)),
        Spec(IDC_TRACK_PANEL, ControlKind::Picture, "", Box(13, 121, 335, 420)),
        Spec(IDC_INTERNAL_PANEL, ControlKind::Picture, "", Box(437, 121, 314, 134)),
        Spec(IDC_CARD_PANEL, ControlKind::Picture, "", Box(437, 340, 314, 134)),
        Spec(IDC_SEND_INTERNAL_LABEL, ControlKind::Picture, "", Box(350, 183, 85, 15)),
        Spec(IDC_DELETE_LABEL, ControlKind::Picture, "", Box(682, 102, 138, 15)),
        Spec(IDC_SEND_CARD_LABEL, ControlKind::Picture, "", Box(350, 403, 85, 15)),
    };
    return t;
}

DialogTemplate Login() {
    DialogTemplate t;
    t.resourceId = IDD_LOGIN;
    t.caption = LoadString(IDS_CHOOSE_USER);
    t.controls = {
        Spec(IDC_LOGIN_USERS, ControlKind::ListBox, "", Box(7, 7, 160, 90)),
        Spec(plat::IDOK, ControlKind::Button, "OK", Box(175, 7, 50, 14), plat::BS_DEFPUSHBUTTON),
        Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(175, 25, 50, 14)),
    };
    return t;
}

DialogTemplate ChangeUserName() {
    DialogTemplate t;
    t.resourceId = IDD_CHANGE_USER_NAME;
    t.caption = LoadString(IDS_CHANGE_USER_NAME);
    t.controls = {
        Spec(IDC_CHANGE_NAME_PROMPT, ControlKind::Static, "", Box(7, 7, 160, 10)),
        Spec(IDC_CHANGE_NAME_USERS, ControlKind::ListBox, "", Box(7, 20, 160, 80)),
        Spec(IDC_CHANGE_NAME_LABEL, ControlKind::Static, "", Box(7, 105, 160, 10)),
        // 16 characters of up to two bytes; the dialog keeps the count of characters.
        Spec(IDC_CHANGE_NAME_EDIT, ControlKind::Edit, "", Box(7, 118, 110, 14), 0, 0, 32),
        Spec(IDC_CHANGE_NAME_BUTTON, ControlKind::Button, "", Box(122, 118, 45, 14)),
        Spec(plat::IDOK, ControlKind::Button, "OK", Box(175, 7, 50, 14), plat::BS_DEFPUSHBUTTON),
        Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(175, 25, 50, 14)),
    };
    return t;
}

DialogTemplate BackupRestore() {
    DialogTemplate t;
    t.resourceId = IDD_BACKUP_RESTORE;
    t.caption = LoadString(IDS_BACKUP_CAPTION);
    t.controls = {
        Spec(IDC_BACKUP_TEXT, ControlKind::Static, "", Box(10, 10, 200, 12)),
        Spec(IDC_BACKUP_PROGRESS, ControlKind::Progress, "", Box(10, 28, 200, 12)),
        Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(160, 46, 50, 14)),
    };
    return t;
}

DialogTemplate WmpMessage() {
    DialogTemplate t;
    t.resourceId = IDD_WMP_MESSAGE;
    t.caption = LoadString(IDS_APP_TITLE);
    t.controls = {
        Spec(IDC_WMP_ICON, ControlKind::Picture, "", Box(10, 10, 20, 20)),
        Spec(IDC_WMP_TEXT, ControlKind::Static,
             "本软件使用中，不可使用Windows Media Player。Windows Media Player已结束。",
             Box(40, 10, 220, 24)),
        Spec(plat::IDOK, ControlKind::Button, "OK", Box(110, 42, 50, 14), plat::BS_DEFPUSHBUTTON),
    };
    return t;
}

DialogTemplate CdDrive() {
    DialogTemplate t;
    t.resourceId = IDD_CD_DRIVE;
    t.caption = LoadString(IDS_CD_DRIVE_CAPTION);
    t.controls = {
        Spec(IDC_DRIVE_LABEL, ControlKind::Static, "", Box(7, 9, 50, 10)),
        Spec(IDC_DRIVE_COMBO, ControlKind::ComboBox, "", Box(60, 7, 110, 60)),
        Spec(plat::IDOK, ControlKind::Button, "OK", Box(178, 7, 50, 14), plat::BS_DEFPUSHBUTTON),
        Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(178, 25, 50, 14)),
    };
    return t;
}

DialogTemplate BitRate() {
    DialogTemplate t;
    t.resourceId = IDD_BIT_RATE;
    t.caption = LoadString(IDS_BIT_RATE_CAPTION);
    // kGroup is passed as ControlSpec's group argument to both radio buttons, so they form one
    // group. Spec cannot pass a group, which is why these two entries call the constructor
    // directly; "LP" is plain ASCII and needs no conversion.
    constexpr int kGroup = 1;
    t.controls = {
        ControlSpec(IDC_BIT_RATE_STANDARD, ControlKind::RadioButton, plat::Utf8ToAnsi("标准"), 0,
                    0, Box(14, 10, 80, 10), kGroup),
        ControlSpec(IDC_BIT_RATE_LP, ControlKind::RadioButton, "LP", 0, 0, Box(14, 26, 80, 10),
                    kGroup),
        Spec(plat::IDOK, ControlKind::Button, "OK", Box(110, 7, 50, 14), plat::BS_DEFPUSHBUTTON),
        Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(110, 25, 50, 14)),
    };
    return t;
}

DialogTemplate Ripping() {
    DialogTemplate t;
    t.resourceId = IDD_RIPPING;
    t.caption = LoadString(IDS_RIPPING_CAPTION);
    t.controls = {
        Spec(IDC_RIP_TEXT, ControlKind::Static, "", Box(10, 10, 220, 12)),
        Spec(IDC_RIP_PROGRESS, ControlKind::Progress, "", Box(10, 28, 220, 12)),
        Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(95, 48, 50, 14)),
    };
    return t;
}

// Transfer 226, delete 169 and format 171: an animation, a status line, the title; only the
// transfer has a button (cancel).
DialogTemplate Progress(int id, int animation, bool cancel) {
    // No caption is set, so the three progress dialogs keep DialogTemplate's default caption.
    DialogTemplate t;
    t.resourceId = id;
    t.controls = {
        Spec(animation, ControlKind::Animation, "", Box(10, 8, 220, 40)),
        Spec(IDC_TRANSFER_STATUS, ControlKind::Static, "", Box(10, 54, 220, 24)),
    };
    // The format dialog (171) gets no title line. The transfer and delete dialogs show the title
    // at y 80, below the status line.
    if (id != IDD_FORMAT)
        t.controls.push_back(Spec(IDC_TRANSFER_TITLE, ControlKind::Static, "", Box(10, 80, 220, 12)));
    // Only the transfer dialog is built with cancel set. Its button sits at y 98, below the title
    // line.
    if (cancel)
        t.controls.push_back(Spec(plat::IDCANCEL, ControlKind::Button, "取消", Box(95, 98, 50, 14)));
    return t;
}

// g_mutex guards both g_templates and g_more. BuildTemplates relies on its callers holding it.
std::mutex g_mutex;
std::map<int, DialogTemplate> g_templates;
// An optional extra lookup set by InstallDialogTemplates. The installed provider consults it
// before this file's own templates.
plat::DialogTemplateProvider g_more;

// Rebuilds the table from scratch, keyed by resourceId. The loop copies each element out of the
// initializer list, because its elements are const, and then moves the copy into the map. emplace
// keeps the first template should two share an id. Clearing the map invalidates every pointer
// DialogTemplateFor handed out earlier.
void BuildTemplates() {
    g_templates.clear();
    for (DialogTemplate t : {AboutBox(), MainWindow(), Login(), ChangeUserName(), BackupRestore(),
                           WmpMessage(), CdDrive(), BitRate(), Ripping(),
                           Progress(IDD_SEND, IDC_TRANSFER_ANIMATION, true),
                           Progress(IDD_DELETE, IDC_TRANSFER_ANIMATION, false),
                           Progress(IDD_FORMAT, IDC_FORMAT_ANIMATION, false)})
        g_templates.emplace(t.resourceId, std::move(t));
}

}  // namespace

// Builds the table on first use if InstallDialogTemplates has not run yet. It returns a pointer
// into the map, or nullptr for an unknown id such as 4711. The pointer stays valid until the next
// BuildTemplates.
const plat::DialogTemplate* DialogTemplateFor(int id) {
    std::lock_guard lk(g_mutex);
    if (g_templates.empty())
        BuildTemplates();
    auto it = g_templates.find(id);
    return it == g_templates.end() ? nullptr : &it->second;
}

// Rebuilds the table and stores the extra provider under one lock, then registers a provider that
// asks the extra one first and falls back to this file's templates.
void InstallDialogTemplates(plat::DialogTemplateProvider more) {
    {
        std::lock_guard lk(g_mutex);
        // The table is rebuilt here even if DialogTemplateFor already built it. Any template
        // pointers obtained before installation therefore no longer point into the map.
        BuildTemplates();
        g_more = std::move(more);
    }
    plat::SetDialogTemplateProvider([](int id) -> const plat::DialogTemplate* {
        // The extra provider is copied out under the lock and called after releasing it.
        // std::mutex is not recursive, so calling it while locked would deadlock if that provider,
        // or the fallback DialogTemplateFor, locks g_mutex again.
        plat::DialogTemplateProvider extra;
        {
            std::lock_guard lk(g_mutex);
            extra = g_more;
        }
        if (extra) {
            // A nullptr from the extra provider means it does not know the id. Only then does this
            // file's table answer.
            if (const plat::DialogTemplate* t = extra(id))
                return t;
        }
        // DialogTemplateFor takes the lock itself, which is why it is called only after the copy's
        // lock scope has closed.
        return DialogTemplateFor(id);
    });
}

// The array order is the menu order, with change user name first (its command is the one the test
// expects at the front). The texts keep their "&" accelerator markers and are converted to ANSI on
// every call, so each call returns a fresh vector.
std::vector<MenuItem> FunctionMenu() {
    const std::pair<int, const char*> items[] = {
        {ID_CHANGE_USER_NAME, "更改用户名(&U)"}, {ID_CD_DRIVE, "读取光驱设置(&D)"},
        {ID_BIT_RATE, "数据压缩比特率设置(&B)"}, {ID_REREAD_CD, "重新获得CD信息(&C)"},
        {ID_FORMAT_CARD, "存储卡格式化(&F)"},    {ID_APP_ABOUT, "版本信息(&A)"},
    };
    std::vector<MenuItem> menu;
    for (const auto& [command, text] : items)
        menu.push_back({command, plat::Utf8ToAnsi(text)});
    return menu;
}

}  // namespace sonabrix::res
