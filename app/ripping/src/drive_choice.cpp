/*
 * Lets the user choose the CD drive and the bit rate and keeps both in the settings file.
 * CGetCdDriveDlg lists the library's drives and writes the chosen drive's text under the rip drive
 * key; CBitRateDlg writes "32" or "16" in the current user's bit-rate section and ends with the
 * rate itself as its result. DriveChoice restores both into RipState, runs the dialogs for the
 * menu commands and tells its CdView when the drive changes or the size label must follow a new
 * rate. The log helpers record each drive query with the library handle and pointer values.
 */
#include "ripfront/drive_choice.h"

#include <cstdlib>

#include "base/main_window.h"
#include "base/settings.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "ripfront/cd_view.h"
#include "ripfront/play_list.h"

namespace sonabrix {
namespace {

// Escape, Ctrl+Break: nothing (Enter still confirms).
bool IsSwallowedKey(const plat::MSG& msg, plat::HWND dialog) {
    // Only key-downs addressed to the dialog window itself are swallowed.
    return msg.hwnd == dialog && msg.message == plat::WM_KEYDOWN &&
           (msg.wParam == plat::VK_ESCAPE || msg.wParam == plat::VK_CANCEL);
}

unsigned Low32(const void* p) {
    // Pointers are logged by their low 32 bits to fit the %x field.
    return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p));
}

std::string BitRateSection(const std::string& user) {
    return UserSection(user, kSuffixBitRate);
}

int StoredBitRate(const std::string& user, const std::string& file) {
    return ReadSettingInt(BitRateSection(user).c_str(), kBitRateKey, kStandardBitRate, file);
}

}  // namespace

void LogDriveCount(CQuorinLibLog& log, RipLibrary& library, const int* count, int result) {
    // count is read back after the call, so it must point to a valid int even when the call fails.
    log.LogFormat("TAVIK_GetNumCdDrives(%x,%x) returned %d w/numDrives=``%d''.",
                  static_cast<unsigned>(library.HandleValue()), Low32(count), result, *count);
}

void LogDriveLetter(CQuorinLibLog& log, RipLibrary& library, int index, const char* letter,
                    int result) {
    log.LogFormat("TAVIK_GetCdDriveLetter(%x,%d,%x) returned %d w/letter=``%c''.",
                  static_cast<unsigned>(library.HandleValue()), index, Low32(letter), result,
                  *letter);
}

// --- CGetCdDriveDlg --------------------------------------------------------------------------

CGetCdDriveDlg::CGetCdDriveDlg(std::string settingsPath, std::string user, RipLibrary& library,
                               CQuorinLibLog& log)
    : Dialog(res::IDD_CD_DRIVE),
      settingsPath_(std::move(settingsPath)),
      user_(std::move(user)),
      library_(library),
      log_(log) {}

bool CGetCdDriveDlg::OnInitDialog() {
    int count = 0;
    int rc = library_.GetNumCdDrives(&count);
    LogDriveCount(log_, library_, &count, rc);
    SetWindowText(res::LoadString(res::IDS_CD_DRIVE_CAPTION));
    SetDlgItemText(res::IDC_DRIVE_LABEL, res::LoadString(res::IDS_CD_DRIVE_LABEL));
    const std::string stored = ReadSettingText(kRipDriveSection, kRipDriveKey, "", settingsPath_);
    const std::string pattern = res::LoadString(res::IDS_CD_DRIVE_ENTRY);
    int select = -1;
    for (int i = 0; i < count; ++i) {
        char letter = ' ';
        rc = library_.GetCdDriveLetter(i, &letter);
        LogDriveLetter(log_, library_, i, &letter, rc);
        std::string entry = pattern;
        // The letter is inserted at kDriveLetterOffset, or at the end when the pattern is shorter.
        entry.insert(std::min(kDriveLetterOffset, entry.size()), 1, letter);
        AddString(res::IDC_DRIVE_COMBO, entry);
        // The first drive whose letter equals the stored text's first character is selected; with
        // no match or no stored drive, the first entry is.
        if (select < 0 && !stored.empty() && letter == stored.front())
            select = i;
    }
    SetCurSel(res::IDC_DRIVE_COMBO, select < 0 ? 0 : select);
    return true;
}

void CGetCdDriveDlg::OnOK() {
    const int sel = GetCurSel(res::IDC_DRIVE_COMBO);
    if (sel < 0)
        return;
    const std::string entry = GetLBText(res::IDC_DRIVE_COMBO, sel);
    // Two characters from kDriveLetterOffset, the letter and the one after it, are stored; an
    // entry too short leaves the dialog open.
    if (entry.size() < kDriveLetterOffset + 2)
        return;
    const std::string drive = entry.substr(kDriveLetterOffset, 2);
    if (!WriteSetting(kRipDriveSection, kRipDriveKey, drive.c_str(), settingsPath_))
        return;  // stays open
    // The combo index is the library's drive index, since the entries were added in enumeration
    // order.
    selected_ = sel;
    EndDialog(plat::IDOK);
}

void CGetCdDriveDlg::OnCancel() {
    EndDialog(plat::IDCANCEL);
}

bool CGetCdDriveDlg::PreTranslateMessage(plat::MSG& msg) {
    if (IsSwallowedKey(msg, GetSafeHwnd()))
        return true;
    return Dialog::PreTranslateMessage(msg);
}

// --- CBitRateDlg -----------------------------------------------------------------------------

CBitRateDlg::CBitRateDlg(std::string settingsPath, std::string user)
    : Dialog(res::IDD_BIT_RATE), settingsPath_(std::move(settingsPath)), user_(std::move(user)) {}

bool CBitRateDlg::OnInitDialog() {
    SetWindowText(res::LoadString(res::IDS_BIT_RATE_CAPTION));
    const int rate = StoredBitRate(user_, settingsPath_);
    // Any stored rate other than the standard one shows long play.
    CheckRadioButton(res::IDC_BIT_RATE_STANDARD, res::IDC_BIT_RATE_LP,
                     rate == kStandardBitRate ? res::IDC_BIT_RATE_STANDARD : res::IDC_BIT_RATE_LP);
    return true;
}

void CBitRateDlg::OnOK() {
    const bool standard = IsDlgButtonChecked(res::IDC_BIT_RATE_STANDARD) == plat::BST_CHECKED;
    const int rate = standard ? kStandardBitRate : kLongPlayBitRate;
    WriteSetting(BitRateSection(user_).c_str(), kBitRateKey, standard ? "32" : "16", settingsPath_);
    // The dialog's result is the rate itself, which OnBitRateCommand stores in RipState.
    EndDialog(rate);
}

bool CBitRateDlg::PreTranslateMessage(plat::MSG& msg) {
    if (IsSwallowedKey(msg, GetSafeHwnd()))
        return true;
    return Dialog::PreTranslateMessage(msg);
}

// --- DriveChoice -----------------------------------------------------------------------------

DriveChoice::DriveChoice(RipState& state, CQuorinLibLog& log,
                         std::function<std::string()> currentUser)
    : state_(state), log_(log), currentUser_(std::move(currentUser)) {}

void DriveChoice::RestoreDriveSelection() {
    const std::string file = SettingsPath();
    // Without a settings file or a library the index stays as it is.
    if (!SettingsFileExists(file) || !library_)
        return;
    const std::string stored = ReadSettingText(kRipDriveSection, kRipDriveKey, "", file);
    int count = 0;
    int rc = library_->GetNumCdDrives(&count);
    LogDriveCount(log_, *library_, &count, rc);
    // Reset to the first drive before matching, so a stored letter no longer present selects drive
    // 0.
    state_.driveIndex = 0;
    // Unlike CGetCdDriveDlg, which selects the first match, this loop keeps the last.
    for (int i = 0; i < count; ++i) {
        char letter = ' ';
        rc = library_->GetCdDriveLetter(i, &letter);
        LogDriveLetter(log_, *library_, i, &letter, rc);
        if (!stored.empty() && letter == stored.front())
            state_.driveIndex = i;  // the last match wins
    }
}

bool DriveChoice::LoadBitRate() {
    const std::string file = SettingsPath();
    if (!SettingsFileExists(file))
        return false;
    // Without a user callback the empty user's section is read.
    state_.bitRate = StoredBitRate(currentUser_ ? currentUser_() : std::string(), file);
    return true;
}

void DriveChoice::OnDriveCommand(plat::HWND owner) {
    const std::string file = SettingsPath();
    if (!SettingsFileExists(file) || !library_)
        return;
    CGetCdDriveDlg dialog(file, currentUser_ ? currentUser_() : std::string(), *library_, log_);
    if (dialog.DoModal(owner) != plat::IDOK)
        return;
    // The CD view reloads only when the index changed; the size label is refreshed after any
    // confirmed choice.
    if (dialog.Selected() != state_.driveIndex) {
        state_.driveIndex = dialog.Selected();
        if (view_)
            view_->SelectedDriveChanged();
    }
    if (view_)
        view_->UpdateSizeLabel();
}

void DriveChoice::OnBitRateCommand(plat::HWND owner) {
    const std::string file = SettingsPath();
    if (!SettingsFileExists(file))
        return;
    CBitRateDlg dialog(file, currentUser_ ? currentUser_() : std::string());
    const plat::INT_PTR result = dialog.DoModal(owner);
    // The dialog ends with the rate, so any result that is not a positive rate other than IDCANCEL
    // leaves the bit rate as it was.
    if (result == plat::IDCANCEL || result <= 0)
        return;  // cancelled, or the dialog could not open
    state_.bitRate = static_cast<int>(result);
    if (view_)
        view_->UpdateSizeLabel();
}

}  // namespace sonabrix
