// A ripping library that plays discs from tables, and a main window made of dialog 102's
// control model, for the front end's tests.
#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/main_window.h"
#include "platform/dialog.h"
#include "res/dialogs.h"
#include "ripfront/rip_library.h"

namespace sonabrix::testing_fakes {

// One track as the fake reports it: name and length in seconds.
struct FakeTrack {
    std::string name;
    int seconds = 0;
};

// By default a drive is E: with no disc, so every disc and track query on it fails with
// kRipNotFound.
struct FakeDrive {
    char letter = 'E';
    bool disc = false;
    std::string toc;
    std::string title;
    std::vector<FakeTrack> tracks;
};

// Each query checks the drive index, then whether a disc is present, then the track index, and
// returns kRipNotFound at the first failure. The public fields let a test set the answers and read
// back what was requested.
class FakeRipLibrary : public RipLibrary {
  public:
    std::vector<FakeDrive> drives;
    int wmpMajor = 12;
    bool started = false;
    std::uint32_t initError = 0;  // non-zero: Init fails with it
    int startResult = 0;
    int cancelResult = 0;
    std::vector<std::vector<std::uint8_t>> ripMasks;
    std::vector<int> ripRates;
    int cancels = 0;
    int inits = 0;
    int deinits = 0;
    std::string lastWorkFolder;

    // A negative wmpMajor makes the query fail with -1 and leaves all four outputs unwritten.
    int WmpGetVersion(int* major, int* minor, int* build, int* revision) override {
        if (wmpMajor < 0)
            return -1;
        *major = wmpMajor;
        *minor = *build = *revision = 0;
        return 0;
    }
    // Counts every call and records the folder even when Init fails. started changes only on
    // success.
    bool Init(plat::HWND, const std::string& workFolder, std::uint32_t* error) override {
        ++inits;
        lastWorkFolder = workFolder;
        if (initError) {
            *error = initError;
            return false;
        }
        started = true;
        return true;
    }
    void Deinit() override {
        ++deinits;
        started = false;
    }
    bool IsStarted() const override { return started; }
    // Fixed at 0x1234, started or not, so tests can match it in log text.
    std::uintptr_t HandleValue() const override { return 0x1234; }
    int GetNumCdDrives(int* count) override {
        *count = static_cast<int>(drives.size());
        return 0;
    }
    int GetCdDriveLetter(int drive, char* letter) override {
        if (!Has(drive))
            return kRipNotFound;
        *letter = drives[drive].letter;
        return 0;
    }
    int IsCdMediaInCdDrive(int drive, int* present) override {
        if (!Has(drive))
            return kRipNotFound;
        *present = drives[drive].disc ? 1 : 0;
        return 0;
    }
    int GetTocOfCdMedia(int drive, int size, char* buffer, int* needed) override {
        return Disc(drive) ? Text(drives[drive].toc, size, buffer, needed) : kRipNotFound;
    }
    int GetTitleOfCdMedia(int drive, int size, char* buffer, int* needed) override {
        return Disc(drive) ? Text(drives[drive].title, size, buffer, needed) : kRipNotFound;
    }
    int GetAuthorOfCdMedia(int drive, int size, char* buffer, int* needed) override {
        // The author is always empty when a disc is present.
        return Disc(drive) ? Text("", size, buffer, needed) : kRipNotFound;
    }
    int GetNumTracksInCdMedia(int drive, int* count) override {
        if (!Disc(drive))
            return kRipNotFound;
        *count = static_cast<int>(drives[drive].tracks.size());
        return 0;
    }
    int GetTitleOfTrack(int drive, int track, int size, char* buffer, int* needed) override {
        if (!Track(drive, track))
            return kRipNotFound;
        return Text(drives[drive].tracks[track].name, size, buffer, needed);
    }
    int GetTotalTimeOfTrack(int drive, int track, int* seconds) override {
        if (!Track(drive, track))
            return kRipNotFound;
        *seconds = drives[drive].tracks[track].seconds;
        return 0;
    }
    // Copies kTrackMaskBytes bytes from mask, so mask must point at that many. The drive is not
    // checked, and the result is whatever startResult holds.
    int StartRipping(int drive, const std::uint8_t* mask, int bitRate) override {
        ripMasks.emplace_back(mask, mask + kTrackMaskBytes);
        ripRates.push_back(bitRate);
        return startResult;
    }
    int CancelRipping() override {
        ++cancels;
        return cancelResult;
    }

  private:
    bool Has(int d) const { return d >= 0 && d < static_cast<int>(drives.size()); }
    bool Disc(int d) const { return Has(d) && drives[d].disc; }
    bool Track(int d, int t) const {
        return Disc(d) && t >= 0 && t < static_cast<int>(drives[d].tracks.size());
    }
    // needed counts the terminating zero, so a 3-byte name needs 4. A null buffer or a smaller
    // size fails with kRipBufferTooSmall after needed is set, which lets a caller size a buffer
    // and ask again.
    static int Text(const std::string& text, int size, char* buffer, int* needed) {
        *needed = static_cast<int>(text.size()) + 1;
        if (!buffer || size < *needed)
            return kRipBufferTooSmall;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }
};

// Dialog 102 whose messages a test may route (the main dialog routes the ripping events).
class RoutingDialog : public plat::Dialog {
  public:
    RoutingDialog() : Dialog(res::IDD_MAIN) {}
    std::function<bool(plat::UINT, plat::WPARAM, plat::LPARAM)> route;

  protected:
    // A route that returns true swallows the message with result 0; anything else goes to the
    // dialog.
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
        if (route && route(msg, wParam, lParam))
            return 0;
        return Dialog::WindowProc(msg, wParam, lParam);
    }
};

// Dialog 102 as a modeless control model, with the mode word.
class FakeWindow : public MainWindow {
  public:
    // Creates dialog 102 modeless. The track list gets a name column, a time column and
    // checkboxes, which the tests read as columns 0 and 1 and as the ticks.
    FakeWindow() {
        dialog_.Create(nullptr, false);
        dialog_.InsertColumn(res::IDC_TRACK_LIST, 0, "name");
        dialog_.InsertColumn(res::IDC_TRACK_LIST, 1, "time");
        dialog_.ModifyStyleEx(res::IDC_TRACK_LIST, 0, plat::LVS_EX_CHECKBOXES);
    }
    ~FakeWindow() override { dialog_.DestroyWindow(); }

    plat::HWND GetSafeHwnd() const override { return dialog_.GetSafeHwnd(); }
    plat::Dialog& Controls() override { return dialog_; }
    plat::DWORD GetMode() const override { return mode_.Get(); }
    void SetMode(bool set, plat::DWORD bit) override { mode_.SetMode(set, bit); }
    // Counts the calls instead of showing anything, so a test can see how often the panels were
    // refreshed.
    void ShowPanels(bool, bool, bool) override { ++panelRefreshes; }
    void UpdateDeleteButton() override {}
    void SetTitleRows(Medium, const std::vector<std::string>&) override {}
    void SetCapacityLabel(Medium, const std::string&, double) override {}
    void SetGauge(Medium, int) override {}
    void SetConnectedLook(bool) override {}
    void FocusControl(int id) override { dialog_.SetFocus(id); }
    bool IsNotActive() const override { return notActive; }
    void SetNotActive(bool v) override { notActive = v; }
    bool IsNoticeUp() const override { return noticeUp; }
    void SetNoticeUp(bool v) override { noticeUp = v; }
    void EndMainDialog(int result) override { ended = result; }

    bool notActive = false;
    bool noticeUp = false;
    // Stays -1000 until EndMainDialog is called.
    int ended = -1000;
    int panelRefreshes = 0;

  private:
    RoutingDialog dialog_;
    ModeWord mode_;

  public:
    // Lets a test reach the dialog to install a route.
    RoutingDialog& Routing() { return dialog_; }
};

}  // namespace sonabrix::testing_fakes
