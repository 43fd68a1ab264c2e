/*
 * Keeps the mode word, in which the focus bits exclude one another and the busy bits exclude one
 * another.
 */
#include "base/main_window.h"

namespace sonabrix {

void ModeWord::SetMode(bool set, plat::DWORD bit) {
    // Zero or 0xFFFF replaces the whole word.
    if (bit == 0 || bit == 0xFFFF) {
        word_ = bit;
        return;
    }
    if (!set) {
        word_ &= ~bit;
        return;
    }
    constexpr plat::DWORD kFocus = kModeFocusTracks | kModeFocusInternal | kModeFocusCard;
    constexpr plat::DWORD kBusy = kModeInternalBusy | kModeCardBusy;
    if (bit & kFocus)
        word_ &= ~kFocus;
    if (bit & kBusy)
        word_ &= ~kBusy;
    word_ |= bit;
}

}  // namespace sonabrix
