// The notice that the media player was taken back from the user while the program runs
// (ripping event 120, message 0x800B).
#pragma once

#include "base/main_window.h"
#include "platform/dialog.h"

namespace sonabrix {

// Dialog 290: the program's title, the system's warning icon, the notice text and OK. Only
// OK closes it.
class CWmpMessage : public plat::Dialog {
  public:
    CWmpMessage();

  protected:
    bool OnInitDialog() override;
    void OnClose() override {}
    void OnCancel() override {}
    bool PreTranslateMessage(plat::MSG& msg) override;
};

// Shows the notice modally over the main window, unless a rip runs (`ripping`), an operation
// on internal memory or the card runs, or a notice is already up. The window's notice flag is
// set while it shows, so its commands rest. True when it was shown.
bool ShowPlayerNotice(MainWindow& window, bool ripping);

}  // namespace sonabrix
