// The CD in the selected drive as the main window shows it: the title box 1089, the track list
// 1000 (name cut for display, duration, check box) and the size label 1090, kept in line with
// CPlayList; the user's edits of the title and the track names, which the store keeps per disc.
#pragma once

#include <cstdint>
#include <string>

#include "base/main_window.h"
#include "ripfront/play_list.h"
#include "ripfront/rip_library.h"
#include "ripfront/rip_state.h"

namespace sonabrix {

// Size label text: the estimate in MB (estimate / 1048576 + 0.04999999, one decimal).
double EstimateMegabytes(std::int32_t estimate);

class CdView {
  public:
    CdView(MainWindow& window, CPlayList& list, RipState& state);

    // The library the view asks (none while the library is stopped).
    void SetLibrary(RipLibrary* library) { library_ = library; }

    // True when the selected drive holds a disc.
    bool CdPresent();
    // Fills the list from the library for the disc in the selected drive (saving the previous
    // disc's edits first when the view is marked for reload). False when there is no disc or a
    // library call failed.
    bool ReadCd();
    // Brings list 1000, the title box and the size label in line with the list. With
    // `checkDrive`, an empty drive clears everything. Returns 0 when the drive was empty, 1
    // otherwise.
    int RefreshCdView(bool checkDrive = true);
    // The disc left or changed: the list cleared, the estimate 0, the title box empty and not
    // modified.
    void ResetCdView();
    // Another drive was chosen: the new drive's disc is read afresh (the old disc's edits are
    // saved first).
    void SelectedDriveChanged();
    // Timer 100: refresh with a disc, else clear list, store and title box.
    void OnPollTimer();

    void MarkReload() { reload_ = true; }
    bool ReloadMarked() const { return reload_; }
    void SetTitleModified(bool modified) { titleModified_ = modified; }
    bool TitleModified() const { return titleModified_; }

    // The title box changed (EN_CHANGE). Changes the program makes itself are ignored.
    void OnTitleChanged();
    // The title box lost the focus: a title over 128 bytes gives box 221 and the focus back.
    // False when the box was shown.
    bool OnTitleKillFocus();
    // Track-name editing on list 1000: true when row `row` may be edited (the remembered row,
    // neither Ctrl nor Shift held) and the text to start with.
    bool BeginTrackNameEdit(int row, bool ctrlOrShift, std::string* text);
    void SetRenameTarget(int row) { renameTarget_ = row; }
    // The edit ended with `text`: an empty text returns false (the editor opens again on the
    // same row); otherwise the name is stored and the row shows its display cut.
    bool EndTrackNameEdit(int row, const std::string& text);
    // A row's check box changed (the user): the list's flag and the size label follow.
    void OnTrackChecked(int row, bool checked);

    // Command 32782: asks 316, then forgets the disc's stored edits and shows the library's
    // names again.
    void ForgetStored();
    // Saves the disc's edits, warning with 318/319/320 when that fails. The list is cleared.
    void SaveEdits();
    // Label 1090 from the ticked tracks at the current bit rate; 0 without a disc, while not
    // connected or when the session is closed.
    void UpdateSizeLabel();

  private:
    void SetTitleBox(const std::string& text);
    void ClearTrackRows();
    void ReportStoreFailure(std::uint32_t code);

    MainWindow& window_;
    CPlayList& list_;
    RipState& state_;
    RipLibrary* library_ = nullptr;
    bool reload_ = true;
    bool titleModified_ = false;
    bool settingTitle_ = false;
    int renameTarget_ = -1;
};

}  // namespace sonabrix
