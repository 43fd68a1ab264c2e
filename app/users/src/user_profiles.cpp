/*
 * Drives the two user dialogs and the settings-file work behind them. ChooseUser reads the user
 * list, takes a lone user at once or asks through CLoginDialog, and keeps the answer in current_.
 * RenameUsers reads the same list and lets CChangeUserName edit a copy of it. It then passes the
 * old and new lists to RenameInTwoPhases, which parks each changed user on a temporary number from
 * PickTemporaryNames before giving it its new name. Both entry points reload users_ from the file
 * first, so it follows the file rather than earlier calls.
 */
#include "users/user_profiles.h"

#include "base/settings.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "users/user_names.h"

namespace sonabrix {

// --- CLoginDialog ----------------------------------------------------------------------------

CLoginDialog::CLoginDialog(std::vector<std::string> users)
    : Dialog(res::IDD_LOGIN), users_(std::move(users)) {}

// Preselecting row 0 means that OK with no click picks the first user.
bool CLoginDialog::OnInitDialog() {
    SetWindowText(res::LoadString(res::IDS_CHOOSE_USER));
    for (const std::string& user : users_)
        AddString(res::IDC_LOGIN_USERS, user);
    SetCurSel(res::IDC_LOGIN_USERS, 0);
    return true;
}

void CLoginDialog::OnOK() {
    int sel = GetCurSel(res::IDC_LOGIN_USERS);
    if (sel < 0 || static_cast<std::size_t>(sel) >= users_.size())
        return;  // OK without a choice does nothing
    chosen_ = users_[static_cast<std::size_t>(sel)];
    EndDialog(plat::IDOK);
}

// --- CChangeUserName -------------------------------------------------------------------------

CChangeUserName::CChangeUserName(std::vector<std::string> users)
    : Dialog(res::IDD_CHANGE_USER_NAME), names_(std::move(users)) {}

// Fills the list in the order given and copies the first name into the edit box. With no users the
// box stays empty and OnChange finds no selection.
bool CChangeUserName::OnInitDialog() {
    SetWindowText(res::LoadString(res::IDS_CHANGE_USER_NAME));
    SetDlgItemText(res::IDC_CHANGE_NAME_LABEL, res::LoadString(res::IDS_CHANGE_USER_NAME_LABEL));
    SetDlgItemText(res::IDC_CHANGE_NAME_PROMPT, res::LoadString(res::IDS_CHOOSE_USER_TO_RENAME));
    SetDlgItemText(res::IDC_CHANGE_NAME_BUTTON, res::LoadString(res::IDS_CHANGE_BUTTON));
    for (const std::string& name : names_)
        AddString(res::IDC_CHANGE_NAME_USERS, name);
    if (!names_.empty()) {
        SetCurSel(res::IDC_CHANGE_NAME_USERS, 0);
        SetDlgItemText(res::IDC_CHANGE_NAME_EDIT, names_.front());
    }
    return true;
}

bool CChangeUserName::OnCommand(int id, int code) {
    // Choosing a row copies that user's current name into the edit box, including a name already
    // edited in this dialog.
    if (id == res::IDC_CHANGE_NAME_USERS && code == plat::LBN_SELCHANGE) {
        int sel = GetCurSel(id);
        if (sel >= 0 && static_cast<std::size_t>(sel) < names_.size())
            SetDlgItemText(res::IDC_CHANGE_NAME_EDIT, names_[static_cast<std::size_t>(sel)]);
        return true;
    }
    if (id == res::IDC_CHANGE_NAME_EDIT && code == plat::EN_CHANGE) {
        // The box takes 16 characters, whatever their width; the byte rule comes on Change.
        std::string text = GetDlgItemText(id);
        // Example: typing 21 letters leaves the first 16. Nine two-byte characters (18 bytes)
        // stay, since they count as nine, and CheckUserName later refuses them with 201. cutting_
        // keeps the text set here from being cut again if setting it raises another change notice.
        if (!cutting_ && AnsiCharCount(text) > kUserNameMaxChars) {
            cutting_ = true;
            SetDlgItemText(id, AnsiFirstChars(text, kUserNameMaxChars));
            cutting_ = false;
        }
        return true;
    }
    if (id == res::IDC_CHANGE_NAME_BUTTON && code == plat::BN_CLICKED) {
        OnChange();
        return true;
    }
    return Dialog::OnCommand(id, code);
}

void CChangeUserName::ShowError(int stringId) {
    // Error boxes take the dialog's own title as their caption.
    plat::MessageBox(GetSafeHwnd(), res::LoadString(stringId),
                     res::LoadString(res::IDS_CHANGE_USER_NAME), plat::MB_OK | plat::MB_ICONERROR);
}

void CChangeUserName::OnChange() {
    int sel = GetCurSel(res::IDC_CHANGE_NAME_USERS);
    if (sel < 0 || static_cast<std::size_t>(sel) >= names_.size())
        return;
    std::string text = GetDlgItemText(res::IDC_CHANGE_NAME_EDIT);
    // Only a truly empty box gives the "enter a name" message. A box of blanks reaches
    // CheckUserName empty after stripping and gives 202.
    if (text.empty()) {
        ShowError(res::IDS_ENTER_USER_NAME);
        return;
    }
    std::string stripped = StripUserName(text);
    // The stripped text goes back into the box before the check, so a refused name is still shown
    // without its blanks.
    SetDlgItemText(res::IDC_CHANGE_NAME_EDIT, stripped);
    // The selected name itself counts too: a change of letter case only is refused.
    if (int message = CheckUserName(stripped, names_)) {
        ShowError(message);
        return;
    }
    // names_ holds the edited names, so later checks see this name as taken and the old one as
    // free: A to X, then B to A, is accepted.
    names_[static_cast<std::size_t>(sel)] = stripped;
    // Deleting the row, reinserting it at the same place and reselecting it shows the new name
    // while the selection stays on this user.
    DeleteString(res::IDC_CHANGE_NAME_USERS, sel);
    InsertString(res::IDC_CHANGE_NAME_USERS, sel, stripped);
    SetCurSel(res::IDC_CHANGE_NAME_USERS, sel);
}

void CChangeUserName::OnClose() {
    // The system menu's Close does not close this dialog.
}

bool CChangeUserName::PreTranslateMessage(plat::MSG& msg) {
    if (msg.hwnd == GetSafeHwnd() && msg.message == plat::WM_KEYDOWN &&
        (msg.wParam == plat::VK_ESCAPE || msg.wParam == plat::VK_CANCEL))
        return true;  // neither Escape nor Ctrl+Break closes it
    return Dialog::PreTranslateMessage(msg);
}

// --- The user list ---------------------------------------------------------------------------

std::vector<std::string> ReadUserList(const std::string& file) {
    return ReadSettingKeys(kUsersSection, file);
}

std::vector<std::string> ReadUserList(const plat::ProfileText& text) {
    return ReadSettingKeys(kUsersSection, text);
}

// Candidates 0 up to 3 × count − 1 are tried in order. Each is compared, ignoring case, with every
// old and new name, unchanged ones included. Example: old {0, 2}, new {1, 3} gives count 2 and
// candidates 0 to 5; 0 to 3 are taken, so the result is {4, 5}.
std::vector<std::string> PickTemporaryNames(const std::vector<std::string>& oldNames,
                                            const std::vector<std::string>& newNames) {
    std::size_t count = std::min(oldNames.size(), newNames.size());
    auto taken = [&](const std::string& candidate) {
        for (std::size_t i = 0; i < count; ++i) {
            if (SameUserName(candidate, oldNames[i]) || SameUserName(candidate, newNames[i]))
                return true;
        }
        return false;
    };
    std::vector<std::string> temporary;
    for (std::size_t n = 0; n < 3 * count && temporary.size() < count; ++n) {
        std::string candidate = std::to_string(n);
        if (!taken(candidate))
            temporary.push_back(candidate);
    }
    return temporary;
}

std::vector<std::string> RenameInTwoPhases(const std::vector<std::string>& oldNames,
                                           const std::vector<std::string>& newNames,
                                           const std::string& file) {
    // The result starts as the old names, so a user that is never moved reports its old name.
    std::vector<std::string> result = oldNames;
    std::size_t count = std::min(oldNames.size(), newNames.size());
    std::vector<std::string> temporary = PickTemporaryNames(oldNames, newNames);
    if (temporary.size() < count)
        return result;  // not every user got a temporary name: rename nothing

    std::vector<bool> parked(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        // Unchanged users stay where they are, and the temporary numbers still avoid their names.
        if (oldNames[i] == newNames[i])
            continue;
        // Phase one moves every changed user off its name before any final rename, so a rotation
        // A→B, B→C, C→A never renames onto a name still in use. If this move fails, the user keeps
        // its old name and is left out of phase two.
        if (RenameUserSections(oldNames[i], temporary[i], file)) {
            parked[i] = true;
            result[i] = temporary[i];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        // Phase two: if a parked user's final move fails, the user stays on its temporary number
        // in the result.
        if (parked[i] && RenameUserSections(temporary[i], newNames[i], file))
            result[i] = newNames[i];
    }
    return result;
}

// --- UserProfiles ----------------------------------------------------------------------------

bool UserProfiles::ChooseUser(plat::HWND owner, const std::function<void()>& chosenInDialog) {
    const std::string file = SettingsPath();
    if (!SettingsFileExists(file))
        return false;
    users_ = ReadUserList(file);
    // From 1 to 99 users are accepted. A list of 100 or more is refused like an empty one, before
    // any dialog opens.
    if (users_.empty() || users_.size() >= kMaxUsers + 1)
        return false;
    // A lone user is taken without a dialog, and chosenInDialog does not run.
    if (users_.size() == 1) {
        current_ = users_.front();
    } else {
        CLoginDialog dialog(users_);
        // Cancel returns false before current_ changes, and nothing is logged.
        if (dialog.DoModal(owner) != plat::IDOK)
            return false;
        current_ = dialog.Chosen();
        if (chosenInDialog)
            chosenInDialog();
    }
    // The log line is written only after a user is set, by either path.
    log_.LogFormat("ユーザー名：%s\n", current_.c_str());
    return true;
}

void UserProfiles::RenameUsers(plat::HWND owner) {
    const std::string file = SettingsPath();
    // The list is read fresh for the dialog. Cancel leaves both the file and this freshly read
    // users_ as they are.
    users_ = ReadUserList(file);
    CChangeUserName dialog(users_);
    if (dialog.DoModal(owner) != plat::IDOK)
        return;
    // users_ becomes the names after renaming, in dialog order. A user whose move failed shows
    // here under its old or temporary name.
    users_ = RenameInTwoPhases(users_, dialog.Names(), file);
}

}  // namespace sonabrix
