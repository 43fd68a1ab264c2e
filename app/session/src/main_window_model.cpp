/*
 * Drives the main window's controls from the session's mode bits and list state. Two id tables let
 * one code path serve both the internal-memory panel and the card panel. ShowPanels shows the
 * panels and enables their send buttons, while EndTrackCheckBatch holds that refresh back until
 * the outermost batch ends. UpdateDeleteButton works out from focus and selection which list owns
 * the delete action. The remaining setters write title rows, capacity labels, gauges and the
 * connect button's images.
 */
#include "session/main_window_model.h"

#include "res/dialogs.h"
#include "session/capacity.h"

namespace sonabrix {
namespace {

// The control and image ids of one medium's panel. The two tables below fill these fields by
// position, so field order matters.
struct PanelIds {
    int list;
    int label;
    int gauge;
    int picture;
    int shownImage;
    int hiddenImage;
    int send;
    int sendLabel;
    int sendOn;
    int sendOff;
};

constexpr PanelIds kInternalPanel{
    res::IDC_INTERNAL_LIST,          res::IDC_INTERNAL_CAPACITY,    res::IDC_INTERNAL_GAUGE,
    res::IDC_INTERNAL_PANEL,         res::IDB_INTERNAL_PANEL_SHOWN, res::IDB_INTERNAL_PANEL_HIDDEN,
    res::IDC_SEND_INTERNAL,          res::IDC_SEND_INTERNAL_LABEL,  res::IDB_SEND_INTERNAL_LABEL_ON,
    res::IDB_SEND_INTERNAL_LABEL_OFF};
constexpr PanelIds kCardPanel{res::IDC_CARD_LIST,          res::IDC_CARD_CAPACITY,
                              res::IDC_CARD_GAUGE,         res::IDC_CARD_PANEL,
                              res::IDB_CARD_PANEL_SHOWN,   res::IDB_CARD_PANEL_HIDDEN,
                              res::IDC_SEND_CARD,          res::IDC_SEND_CARD_LABEL,
                              res::IDB_SEND_CARD_LABEL_ON, res::IDB_SEND_CARD_LABEL_OFF};

// Any medium other than Internal gets the card panel.
const PanelIds& Panel(Medium medium) {
    return medium == Medium::Internal ? kInternalPanel : kCardPanel;
}

bool HasSelection(const plat::Dialog& d, int list) {
    // Searching from -1 for a selected item finds the first selected row; -1 means none.
    return d.GetNextItem(list, -1, plat::LVNI_SELECTED) >= 0;
}

}  // namespace

MainWindowModel::MainWindowModel(plat::Dialog& dialog) : dialog_(dialog) {}

bool MainWindowModel::AnyTrackChecked() const {
    int n = dialog_.GetItemCount(res::IDC_TRACK_LIST);
    for (int i = 0; i < n; ++i) {
        if (dialog_.GetCheck(res::IDC_TRACK_LIST, i))
            return true;
    }
    return false;
}

void MainWindowModel::ShowPanels(bool internal, bool card, bool /*redraw*/) {
    // While a batch is open nothing changes; the redraw flag is not used.
    if (checkBatch_ > 0)
        return;
    const bool cdRead = (mode_.Get() & kModeCdRead) != 0;
    // A send button is enabled only in CD-read mode with at least one track checked.
    const bool checked = cdRead && AnyTrackChecked();
    for (Medium m : {Medium::Internal, Medium::Card}) {
        const PanelIds& p = Panel(m);
        const bool shown = m == Medium::Internal ? internal : card;
        const int cmd = shown ? plat::SW_SHOW : plat::SW_HIDE;
        dialog_.ShowWindow(p.list, cmd);
        dialog_.ShowWindow(p.label, cmd);
        dialog_.ShowWindow(p.gauge, cmd);
        dialog_.SetControlImages(p.picture, {shown ? p.shownImage : p.hiddenImage});
        dialog_.EnableWindow(p.list, shown);
        const bool sendOn = shown && checked;
        dialog_.EnableWindow(p.send, sendOn);
        dialog_.SetControlImages(p.sendLabel, {sendOn ? p.sendOn : p.sendOff});
    }
}

void MainWindowModel::EndTrackCheckBatch() {
    // A count of zero stays at zero. Only the call that brings the count back to zero refreshes
    // the panels, so nested batches refresh once.
    if (checkBatch_ == 0 || --checkBatch_ > 0)
        return;
    const bool marked = dialog_.GetSelectionMark(res::IDC_TRACK_LIST) >= 0;
    mode_.SetMode(marked, kModeFocusTracks);
    const bool connected = (mode_.Get() & kModeConnected) != 0;
    const bool card = (mode_.Get() & kModeCardPresent) != 0;
    // Panels need a selection mark on the track list and a connection; the card panel also needs
    // the card-present bit.
    ShowPanels(marked && connected, marked && connected && card, true);
}

void MainWindowModel::UpdateDeleteButton() {
    const bool connected = (mode_.Get() & kModeConnected) != 0;
    const int focus = dialog_.GetFocus();
    const bool internalPicked =
        connected && (focus == res::IDC_INTERNAL_LIST || focus == res::IDC_DELETE_INTERNAL) &&
        HasSelection(dialog_, res::IDC_INTERNAL_LIST);
    // The internal list takes precedence; the card list is considered only when it is not picked,
    // so at most one list is picked.
    const bool cardPicked = !internalPicked && connected &&
                            (focus == res::IDC_CARD_LIST || focus == res::IDC_DELETE_CARD) &&
                            HasSelection(dialog_, res::IDC_CARD_LIST);
    if (internalPicked) {
        mode_.SetMode(true, kModeFocusInternal);
    } else if (cardPicked) {
        mode_.SetMode(true, kModeFocusCard);
    } else {
        mode_.SetMode(false, kModeFocusInternal);
        mode_.SetMode(false, kModeFocusCard);
    }
    // Exactly one of the two delete buttons is visible: the card's only while the card list is
    // picked.
    dialog_.ShowWindow(res::IDC_DELETE_INTERNAL, cardPicked ? plat::SW_HIDE : plat::SW_SHOW);
    dialog_.EnableWindow(res::IDC_DELETE_INTERNAL, internalPicked);
    dialog_.ShowWindow(res::IDC_DELETE_CARD, cardPicked ? plat::SW_SHOW : plat::SW_HIDE);
    dialog_.EnableWindow(res::IDC_DELETE_CARD, cardPicked);
    // The picked list gets LVS_SHOWSELALWAYS and the other list loses it, so only the picked list
    // keeps its selection visible without focus.
    dialog_.ModifyStyle(res::IDC_INTERNAL_LIST, internalPicked ? 0 : plat::LVS_SHOWSELALWAYS,
                        internalPicked ? plat::LVS_SHOWSELALWAYS : 0);
    dialog_.ModifyStyle(res::IDC_CARD_LIST, cardPicked ? 0 : plat::LVS_SHOWSELALWAYS,
                        cardPicked ? plat::LVS_SHOWSELALWAYS : 0);
    const bool labelOn = internalPicked || cardPicked;
    dialog_.SetControlImages(res::IDC_DELETE_LABEL,
                             {labelOn ? res::IDB_DELETE_LABEL_ON : res::IDB_DELETE_LABEL_OFF});
}

void MainWindowModel::SetTitleRows(Medium medium, const std::vector<std::string>& rows) {
    const int list = Panel(medium).list;
    // The rows replace the whole list, inserted in order at indexes 0 to n-1.
    dialog_.DeleteAllItems(list);
    for (std::size_t i = 0; i < rows.size(); ++i)
        dialog_.InsertItem(list, static_cast<int>(i), rows[i]);
}

void MainWindowModel::SetCapacityLabel(Medium medium, const std::string& format, double value) {
    // The format carries a "%.1f" placeholder that FormatOneDecimal fills.
    dialog_.SetDlgItemText(Panel(medium).label, FormatOneDecimal(format, value));
}

void MainWindowModel::SetGauge(Medium medium, int usedWidth) {
    dialog_.SetControlValue(Panel(medium).gauge, usedWidth);
}

void MainWindowModel::SetConnectedLook(bool connected) {
    // Each state has a normal image and a pressed image.
    dialog_.SetControlImages(
        res::IDC_CONNECT,
        connected ? std::vector<int>{res::IDB_CONNECT_ON, res::IDB_CONNECT_ON_PRESSED}
                  : std::vector<int>{res::IDB_CONNECT_OFF, res::IDB_CONNECT_OFF_PRESSED});
}

}  // namespace sonabrix
