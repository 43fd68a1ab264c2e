// Dialog 289: rips and encodes the ticked tracks of the disc in the selected drive, showing
// "语音CD数据读取中(n/m)" while the player rips and "语音CD曲目数据更换中(n/m)" while the tracks
// are converted. The events of the library reach it through the main window (OnRipEvent).
//
// Results: 0 done, -99 cancelled, -1 error (event 290, or the job did not start).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/dialog.h"
#include "platform/ui_port.h"
#include "ripfront/rip_library.h"

namespace sonabrix {

inline constexpr int kRipDone = 0;
inline constexpr int kRipCancelled = -99;
inline constexpr int kRipError = -1;
inline constexpr int kRipErrorOther = -2;
// The media player's version could not be read: nothing was ripped and nothing is shown.
inline constexpr int kRipNoPlayer = -3;

// Timer 200 runs while the dialog is up; for as long, the desktop is asked to keep its screen
// saver away (plat::KeepScreenAwake through the UI port).
inline constexpr plat::UINT_PTR kScreenSaverTimer = 200;
inline constexpr plat::UINT kScreenSaverPeriodMs = 30000;

class CRippingDlg : public plat::Dialog {
  public:
    enum Phase { kPhaseRipping = 0, kPhaseToWave = 1, kPhaseEncoding = 2, kPhaseFinished = 4 };

    CRippingDlg(RipLibrary& library, int drive, int bitRate, int playerVersion, int tracksToRip,
                const std::array<std::uint8_t, kTrackMaskBytes>& mask, int tracksToConvert);

    // Told every time the display changes: the phase and the counts shown (also to the
    // command line's progress bar).
    using ProgressObserver = std::function<void(int phase, int done, int total)>;
    void SetProgressObserver(ProgressObserver observer) { observer_ = std::move(observer); }

    // A counting or ending event of the library (0x800D, 0x800F, 0x8011 .. 0x8014).
    void OnRipEvent(plat::UINT msg);
    // The cancel button's work: asks the library to stop and waits for its end event.
    void Cancel();

    Phase GetPhase() const { return phase_; }
    bool Cancelling() const { return cancelling_; }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnTimer(plat::UINT_PTR id) override;
    void OnClose() override {}
    void OnDestroy() override;
    bool PreTranslateMessage(plat::MSG& msg) override;

  private:
    void RefreshProgress();

    RipLibrary& library_;
    int drive_;
    int bitRate_;
    int playerVersion_;
    int tracksToRip_;
    std::array<std::uint8_t, kTrackMaskBytes> mask_;
    int tracksToConvert_;
    int ripped_ = 0;
    int convertedA_ = 0;
    int convertedB_ = 0;
    Phase phase_ = kPhaseRipping;
    bool cancelling_ = false;
    bool waitCursor_ = false;
    std::unique_ptr<plat::KeepScreenAwake> screenAwake_;  // while timer 200 runs
    ProgressObserver observer_;
};

}  // namespace sonabrix
