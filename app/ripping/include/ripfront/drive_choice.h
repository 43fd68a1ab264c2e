// Which CD drive is ripped and at which bit rate: dialogs 286 and 287, the settings they keep
// ("RipDrive"/"Drive" = the letter and ":"; user + ":BitRate"/"BitRate" = "32" or "16") and
// the mapping of the stored letter back to a drive index.
#pragma once

#include <functional>
#include <string>

#include "base/oplog.h"
#include "platform/dialog.h"
#include "ripfront/rip_library.h"
#include "ripfront/rip_state.h"

namespace sonabrix {

class CdView;

inline constexpr const char* kRipDriveSection = "RipDrive";
inline constexpr const char* kRipDriveKey = "Drive";
inline constexpr const char* kBitRateKey = "BitRate";
inline constexpr std::size_t kDriveLetterOffset = 9;  // in string 232, after the bracket

// Log lines of the two drive queries (no line end), as the operation log keeps them.
void LogDriveCount(CQuorinLibLog& log, RipLibrary& library, const int* count, int result);
void LogDriveLetter(CQuorinLibLog& log, RipLibrary& library, int index, const char* letter,
                    int result);

// Dialog 286: one combo entry per drive ("CD驱动器(E:)"); OK stores the chosen letter and stays
// open when that fails.
class CGetCdDriveDlg : public plat::Dialog {
  public:
    CGetCdDriveDlg(std::string settingsPath, std::string user, RipLibrary& library,
                   CQuorinLibLog& log);
    // The chosen entry after IDOK.
    int Selected() const { return selected_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose() override {}
    bool PreTranslateMessage(plat::MSG& msg) override;

  private:
    std::string settingsPath_;
    std::string user_;
    RipLibrary& library_;
    CQuorinLibLog& log_;
    int selected_ = 0;
};

// Dialog 287: "标准" (32) or "LP" (16). Ends with the chosen rate, or IDCANCEL.
class CBitRateDlg : public plat::Dialog {
  public:
    CBitRateDlg(std::string settingsPath, std::string user);

  protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnClose() override {}
    bool PreTranslateMessage(plat::MSG& msg) override;

  private:
    std::string settingsPath_;
    std::string user_;
};

// The drive and bit-rate choices of the main window (commands 223 and 224).
class DriveChoice {
  public:
    DriveChoice(RipState& state, CQuorinLibLog& log, std::function<std::string()> currentUser);

    void SetLibrary(RipLibrary* library) { library_ = library; }
    void SetCdView(CdView* view) { view_ = view; }

    // The stored letter's drive becomes `driveIndex` (the last drive with that letter; drive
    // 0 when none has it). Only when the settings file exists.
    void RestoreDriveSelection();
    // `bitRate` := the user's stored rate (default 32); false when the settings file is missing.
    bool LoadBitRate();
    // Command 223 and 224; nothing without a settings file.
    void OnDriveCommand(plat::HWND owner);
    void OnBitRateCommand(plat::HWND owner);

  private:
    RipState& state_;
    CQuorinLibLog& log_;
    std::function<std::string()> currentUser_;
    RipLibrary* library_ = nullptr;
    CdView* view_ = nullptr;
};

}  // namespace sonabrix
