/*
 * Shows the disc in the selected drive in the main window's track list and title box, reading the
 * TOC, title, track names and times from the rip library and preferring the names kept in the
 * CPlayList store. A drive change, a removed disc and a reset first save the list's edits, because
 * CPlayList::SaveEdits also empties the list. reload_ marks that the next read is of a new disc,
 * which ticks every track and lets the library's title replace the box; titleModified_ keeps typed
 * text from being overwritten; settingTitle_ tells the box's own change notices apart from typing.
 */
#include "ripfront/cd_view.h"

#include <cstdio>
#include <cstdlib>

#include "base/errors.h"
#include "base/text_cut.h"
#include "platform/messages.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

using res::IDC_CD_TITLE;
using res::IDC_TRACK_LIST;
using res::IDC_TRACK_SIZE;

// Index 0 gives "trc00001.mv2": the number is one-based and five digits wide.
std::string TrackFileName(int i) {
    char b[32];
    std::snprintf(b, sizeof b, "trc%05d.mv2", i + 1);
    return b;
}

}  // namespace

// The megabytes are printed to one decimal and read back; the added 0.04999999 rounds almost any
// fraction up to the next tenth: 737280 bytes are 0.703 MB and show as 0.8, while exactly 0.7 MB
// stays 0.7.
double EstimateMegabytes(std::int32_t estimate) {
    char b[64];
    std::snprintf(b, sizeof b, "%.1f", estimate / 1048576.0 + 0.04999999);
    return std::atof(b);
}

CdView::CdView(MainWindow& window, CPlayList& list, RipState& state)
    : window_(window), list_(list), state_(state) {}

// Without a library, or before it started, no disc counts as present; a library error counts as no
// disc too.
bool CdView::CdPresent() {
    if (!library_ || !state_.ripStarted)
        return false;
    int present = 0;
    return library_->IsCdMediaInCdDrive(state_.driveIndex, &present) == kRipOk && present != 0;
}

bool CdView::ReadCd() {
    // On a reload the old disc's edits are written first; that save also empties the list, so the
    // reads below start fresh.
    if (reload_)
        SaveEdits();
    if (!CdPresent())
        return false;
    window_.SetMode(true, kModeCdRead);
    const int drive = state_.driveIndex;
    // The TOC is read only while the list has none; its text sets the disc id, and LoadStored then
    // brings in the title and names kept for that disc before the library is asked for them.
    if (list_.TocText().empty()) {
        std::string toc;
        int rc = QueryText(
            [&](int size, char* buffer, int* needed) {
                return library_->GetTocOfCdMedia(drive, size, buffer, needed);
            },
            &toc);
        // Any failed library call returns false with the list half filled; the callers clear it.
        if (rc != kRipOk)
            return false;
        list_.SetTocText(toc);
        list_.LoadStored();
    }
    int count = 0;
    if (library_->GetNumTracksInCdMedia(drive, &count) != kRipOk)
        return false;
    // Only the first kMaxTracks tracks are shown; the too-many mark is raised only on a reload, so
    // it is set once per new disc.
    if (count > kMaxTracks) {
        if (reload_)
            state_.tooManyTracks = true;
        count = kMaxTracks;
    }
    if (!list_.TitleStored()) {
        std::string title;
        int rc = QueryText(
            [&](int size, char* buffer, int* needed) {
                return library_->GetTitleOfCdMedia(drive, size, buffer, needed);
            },
            &title);
        if (rc != kRipOk)
            return false;
        // The library's title replaces the box only on a new disc or while the user has not typed
        // one, and only when it differs from the list's title in more than case; it goes into the
        // list as not stored.
        if ((reload_ || !titleModified_) && !EqualsNoCase(title, list_.Title())) {
            SetTitleBox(ByteCut(title, kTitleBytes));
            list_.SetTitle(title, false);
        }
    }
    list_.SetTrackCount(count);
    for (int i = 0; i < count; ++i) {
        list_.SetFileName(i, TrackFileName(i));
        // Names kept in the store are not replaced by the library's.
        if (!list_.Track(i).nameStored) {
            std::string name;
            int rc = QueryText(
                [&](int size, char* buffer, int* needed) {
                    return library_->GetTitleOfTrack(drive, i, size, buffer, needed);
                },
                &name);
            if (rc != kRipOk)
                return false;
            list_.SetTrackName(i, name, false);
        }
        int seconds = 0;
        if (library_->GetTotalTimeOfTrack(drive, i, &seconds) != kRipOk)
            return false;
        list_.SetDuration(i, seconds);
        // The size shown here is the estimate from the track's seconds and the bit rate, cut to 9
        // bytes; MeasureTrackFiles writes a real file size text into the same field.
        list_.SetSizeText(i, EstimateText(seconds, state_.bitRate), 9);
    }
    return true;
}

void CdView::ClearTrackRows() {
    window_.Controls().DeleteAllItems(IDC_TRACK_LIST);
}

// Returns 0 only when checkDrive finds no disc and the view is emptied; every other path, also a
// running save or a failed read, returns 1.
int CdView::RefreshCdView(bool checkDrive) {
    // While a save runs, the list is left alone: SaveEdits holds it and clears it at its end.
    if (list_.SaveRunning())
        return 1;
    plat::Dialog& d = window_.Controls();
    if (checkDrive && !CdPresent()) {
        list_.Clear();
        ClearTrackRows();
        window_.SetMode(false, kModeCdRead);
        window_.ShowPanels(d.IsWindowVisible(res::IDC_INTERNAL_LIST),
                           d.IsWindowVisible(res::IDC_CARD_LIST), false);
        window_.SetMode(false, kModeFocusInternal);
        window_.SetMode(false, kModeFocusCard);
        window_.UpdateDeleteButton();
        UpdateSizeLabel();
        return 0;
    }
    const bool reloading = reload_;
    if (reloading) {
        // The previous disc's edits are saved before the list is emptied (saving clears it).
        SaveEdits();
        list_.Clear();
        ClearTrackRows();
        // A failed read on a new disc drops the reload mark, so a later read neither ticks every
        // row nor lets the library's title override typed text.
        if (!ReadCd()) {
            list_.Clear();
            reload_ = false;
            return 1;
        }
    } else if (!ReadCd()) {
        list_.Clear();
        return 1;
    }
    d.EnableWindow(IDC_CD_TITLE, true);
    // Typed text in the box is never replaced here; otherwise the box follows the list's title,
    // compared case-blind.
    if (!titleModified_ && !EqualsNoCase(d.GetDlgItemText(IDC_CD_TITLE), list_.Title()))
        SetTitleBox(list_.Title());
    if (d.GetDlgItemText(IDC_CD_TITLE).empty())
        window_.SetMode(false, kModeTitleNotEmpty);
    else
        window_.SetMode(true, kModeTitleNotEmpty);

    const int count = list_.TrackCount();
    // Rows beyond the track count are removed from the end.
    while (d.GetItemCount(IDC_TRACK_LIST) > count)
        d.DeleteItem(IDC_TRACK_LIST, d.GetItemCount(IDC_TRACK_LIST) - 1);
    for (int i = 0; i < count; ++i) {
        const TrackInfo& t = list_.Track(i);
        const std::string shown = DisplayCut(t.name, kDisplayBytes);
        if (i < d.GetItemCount(IDC_TRACK_LIST)) {
            // A row whose shown name is unchanged keeps its tick untouched, even on a reload.
            if (d.GetItemText(IDC_TRACK_LIST, i, 0) == shown)
                continue;
            if (reloading)
                d.SetCheck(IDC_TRACK_LIST, i, true);
            // A changed row takes its tick from the control: on a reload that is the fresh tick,
            // otherwise the tick the user left, so the list follows the screen.
            list_.SetTicked(i, d.GetCheck(IDC_TRACK_LIST, i));
            d.SetItemText(IDC_TRACK_LIST, i, 0, shown);
            d.SetItemText(IDC_TRACK_LIST, i, 1, t.durationText);
        } else {
            d.InsertItem(IDC_TRACK_LIST, i, shown);
            d.SetItemText(IDC_TRACK_LIST, i, 1, t.durationText);
            // New rows are ticked on a reload and otherwise show the list's own tick.
            const bool ticked = reloading ? true : t.ticked;
            d.SetCheck(IDC_TRACK_LIST, i, ticked);
            list_.SetTicked(i, ticked);
        }
    }
    window_.ShowPanels(d.IsWindowVisible(res::IDC_INTERNAL_LIST),
                       d.IsWindowVisible(res::IDC_CARD_LIST), false);
    UpdateSizeLabel();
    reload_ = false;
    return 1;
}

void CdView::ResetCdView() {
    SaveEdits();  // the edits of the disc that left are kept (a save clears the list)
    list_.Clear();
    ClearTrackRows();
    SetTitleBox("");
    titleModified_ = false;
    window_.SetMode(false, kModeCdRead);
    window_.SetMode(false, kModeTitleNotEmpty);
    UpdateSizeLabel();
}

void CdView::SelectedDriveChanged() {
    // The old disc's edits are written before its title is cleared, or they would be lost.
    SaveEdits();
    // reload_ is set before the refresh so the new drive's disc is read as a new disc, all rows
    // ticked and its title shown.
    reload_ = true;
    titleModified_ = false;
    SetTitleBox("");
    RefreshCdView(true);
    // Focus moves to the title box only when the new drive holds a disc.
    if (CdPresent()) {
        window_.FocusControl(IDC_CD_TITLE);
        window_.SetMode(false, kModeFocusInternal);
        window_.SetMode(false, kModeFocusCard);
        window_.UpdateDeleteButton();
    }
}

// With a disc present each poll refreshes the view; otherwise the view is emptied and the next
// disc is awaited.
void CdView::OnPollTimer() {
    if (CdPresent()) {
        RefreshCdView(true);
        return;
    }
    ClearTrackRows();
    plat::Dialog& d = window_.Controls();
    // The title box is emptied only if it still shows the list's title; text that differs from it
    // stays in the box.
    const bool showsOldTitle = d.GetDlgItemText(IDC_CD_TITLE) == list_.Title();
    SaveEdits();
    list_.Clear();
    if (showsOldTitle)
        SetTitleBox("");
    titleModified_ = false;
    d.EnableWindow(IDC_CD_TITLE, false);
    window_.SetMode(false, kModeCdRead);
    window_.SetMode(false, kModeTitleNotEmpty);
    // reload_ makes the next disc, even the same one put back, be read as new.
    reload_ = true;
    UpdateSizeLabel();
}

void CdView::SetTitleBox(const std::string& text) {
    // OnTitleChanged returns at once while this is set, so text put in by the program is not taken
    // as the user's edit.
    settingTitle_ = true;
    window_.Controls().SetDlgItemText(IDC_CD_TITLE, text);
    settingTitle_ = false;
}

void CdView::OnTitleChanged() {
    if (settingTitle_)
        return;
    titleModified_ = true;
    const std::string text = window_.Controls().GetDlgItemText(IDC_CD_TITLE);
    // A typed title is marked stored, so the next save writes it into the disc's title file.
    list_.SetTitle(text, true);
    window_.SetMode(!text.empty(), kModeTitleNotEmpty);
}

bool CdView::OnTitleKillFocus() {
    const std::string text = window_.Controls().GetDlgItemText(IDC_CD_TITLE);
    // The byte limit is enforced only while tracks are shown; returning false keeps focus in the
    // box.
    if (list_.TrackCount() > 0 && text.size() > kTitleBytes) {
        plat::MessageBox(window_.GetSafeHwnd(), res::LoadString(res::IDS_TITLE_TOO_LONG),
                         res::LoadString(res::IDS_ERROR_CAPTION), plat::MB_ICONERROR);
        window_.FocusControl(IDC_CD_TITLE);
        return false;
    }
    return true;
}

bool CdView::BeginTrackNameEdit(int row, bool ctrlOrShift, std::string* text) {
    // Only the row named by renameTarget_ can be renamed, and not with Ctrl or Shift held.
    if (ctrlOrShift || row < 0 || row != renameTarget_ || row >= list_.TrackCount())
        return false;
    *text = list_.Track(row).name;
    return true;
}

bool CdView::EndTrackNameEdit(int row, const std::string& text) {
    // A row that no longer exists ends the edit as accepted; an empty name is refused.
    if (row < 0 || row >= list_.TrackCount())
        return true;
    if (text.empty())
        return false;
    // The name is marked stored, and the row shows the name as the list cut it, not as typed.
    list_.SetTrackName(row, text, true);
    window_.Controls().SetItemText(IDC_TRACK_LIST, row, 0,
                                   DisplayCut(list_.Track(row).name, kDisplayBytes));
    return true;
}

void CdView::OnTrackChecked(int row, bool checked) {
    if (row < 0 || row >= list_.TrackCount())
        return;
    list_.SetTicked(row, checked);
    UpdateSizeLabel();
}

void CdView::ForgetStored() {
    // MB_DEFBUTTON2 makes No the default answer.
    const int answer =
        plat::MessageBox(window_.GetSafeHwnd(), res::LoadString(res::IDS_FORGET_CD_QUESTION),
                         res::LoadString(res::IDS_APP_CAPTION),
                         plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2);
    if (answer != plat::IDYES)
        return;
    list_.ForgetStoredFiles();
    list_.SetTitle("", false);
    titleModified_ = false;
    // Names keep their text but lose the stored mark, so ReadCd asks the library for them again.
    for (int i = 0; i < list_.TrackCount(); ++i)
        list_.SetTrackName(i, list_.Track(i).name, false);
    // Nothing is stored any more, so the next read brings the library's texts back.
    RefreshCdView(true);
}

void CdView::SaveEdits() {
    bool skipped = false;
    // The skipped flag is not used here; a failed save is reported, and CPlayList empties the list
    // either way unless another save was already running.
    const std::uint32_t rc = list_.SaveEdits(&skipped);
    if (rc != 0)
        ReportStoreFailure(rc);
}

void CdView::ReportStoreFailure(std::uint32_t code) {
    // The two TOC codes give the read message, the no-free-name and title-open codes the open
    // message, and every other code the edit message; the code is appended to the text.
    int text = res::IDS_STORE_EDIT_FAILED;
    if (code == kErrStoreTocRead || code == kErrStoreTocFormat)
        text = res::IDS_STORE_READ_FAILED;
    else if (code == kErrStoreNoFreeName || code == kErrStoreTitleOpen)
        text = res::IDS_STORE_OPEN_FAILED;
    std::string message = res::LoadString(text);
    AppendErrorCode(message, code);
    plat::MessageBox(window_.GetSafeHwnd(), message, res::LoadString(res::IDS_APP_TITLE),
                     plat::MB_ICONWARNING);
}

void CdView::UpdateSizeLabel() {
    double mb = 0;
    // The label shows 0 MB unless there are tracks, the connected mode bit is set and the window
    // is active.
    if (list_.TrackCount() > 0 && (window_.GetMode() & kModeConnected) && !window_.IsNotActive())
        mb = EstimateMegabytes(list_.Estimate(state_.bitRate));
    char b[64];
    // The size label's resource string is the format, given one double.
    std::snprintf(b, sizeof b, res::LoadString(res::IDS_SIZE_LABEL).c_str(), mb);
    window_.Controls().SetDlgItemText(IDC_TRACK_SIZE, b);
}

}  // namespace sonabrix
