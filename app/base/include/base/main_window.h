// The main window as the program's flows see it: the mode word that decides which commands
// are allowed, and the window state the flows change (panels, title lists, capacity labels
// and gauges, the Connect button's look, the focus). The main dialog implements it; no flow
// sees the dialog class itself.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

namespace sonabrix {

// Mode word bits.
inline constexpr plat::DWORD kModeConnected = 0x1;       // the device is connected
inline constexpr plat::DWORD kModeCdRead = 0x2;          // the CD in the drive has been read
inline constexpr plat::DWORD kModeCardPresent = 0x4;     // a usable memory card is present
inline constexpr plat::DWORD kModeFocusTracks = 0x8;     // selection focus in the track list
inline constexpr plat::DWORD kModeFocusInternal = 0x10;  // ... in the internal-memory list
inline constexpr plat::DWORD kModeFocusCard = 0x20;      // ... in the card list
inline constexpr plat::DWORD kModeTitleNotEmpty = 0x40;  // the CD title box is not empty
inline constexpr plat::DWORD kModeInternalBusy = 0x80;   // an operation on internal memory runs
inline constexpr plat::DWORD kModeCardBusy = 0x100;      // an operation on the card runs

// The mode word and its one way of changing (SetMode).
class ModeWord {
  public:
    plat::DWORD Get() const { return word_; }
    bool Has(plat::DWORD bits) const { return (word_ & bits) == bits; }
    // set: 0 or 0xFFFF assigns the whole word; 0x1, 0x2, 0x4, 0x40 are added; each of 0x8,
    // 0x10, 0x20 clears the other two and is added; 0x80 and 0x100 each clear the other and
    // are added. !set: 0 or 0xFFFF assigns the whole word; any other bits are removed.
    void SetMode(bool set, plat::DWORD bit);

  private:
    plat::DWORD word_ = 0;
};

// Timer 100 of the main window: the CD in the selected drive is polled every 5 seconds.
inline constexpr plat::UINT_PTR kCdPollTimer = 100;
inline constexpr plat::UINT kCdPollPeriod = 5000;

enum class Medium { Internal, Card };

class MainWindow {
  public:
    virtual ~MainWindow() = default;

    // The window (owner of boxes and modal dialogs, target of device completions).
    virtual plat::HWND GetSafeHwnd() const = 0;
    // The control model of the main window (dialog 102), for what this interface does not
    // name.
    virtual plat::Dialog& Controls() = 0;

    virtual plat::DWORD GetMode() const = 0;
    virtual void SetMode(bool set, plat::DWORD bit) = 0;

    // Shows or hides the internal-memory panel (list 1001, label 1013, gauge 1076) and the
    // card panel (list 1002, label 1014, gauge 1077) and sets the send buttons to match.
    virtual void ShowPanels(bool internal, bool card, bool redraw) = 0;
    // Which delete button is visible and enabled, and the delete label's image.
    virtual void UpdateDeleteButton() = 0;

    // Title lists 1001 (internal memory) and 1002 (card): replaces the rows (texts as shown,
    // already cut for display).
    virtual void SetTitleRows(Medium medium, const std::vector<std::string>& rows) = 0;
    // Capacity label 1013 / 1014: `format` (a string-table text with one %f) applied to
    // `value`.
    virtual void SetCapacityLabel(Medium medium, const std::string& format, double value) = 0;
    // Gauge 1076 / 1077: the used part of its 310 pixels.
    virtual void SetGauge(Medium medium, int usedWidth) = 0;
    // Button 1025: connected look (bitmaps 187/188) or not connected (222/223).
    virtual void SetConnectedLook(bool connected) = 0;
    // Gives the focus to a control of the main window.
    virtual void FocusControl(int id) = 0;

    // The device link is down (`notActive`).
    virtual bool IsNotActive() const = 0;
    virtual void SetNotActive(bool notActive) = 0;
    // A modal notice is showing; commands do nothing meanwhile (`noticeUp`).
    virtual bool IsNoticeUp() const = 0;
    virtual void SetNoticeUp(bool up) = 0;

    // Ends the main dialog (the program exits once it is destroyed).
    virtual void EndMainDialog(int result) = 0;
};

}  // namespace sonabrix
