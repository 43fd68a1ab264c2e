/*
 * Maps player result codes and rip states to the names of their constants, for messages and logs.
 * Codes without a case fall to a fixed fallback name instead of failing, so any integer can be
 * passed.
 */
#include "player/player.h"

namespace player {

// A code not listed here, including one added to the enumeration later without a case, returns
// "unknown".
const char* PlayerResultName(int result) {
    switch (result) {
        case kPlayerOk:
            return "kPlayerOk";
        case kPlayerNoDrive:
            return "kPlayerNoDrive";
        case kPlayerNoDisc:
            return "kPlayerNoDisc";
        case kPlayerBusy:
            return "kPlayerBusy";
        case kPlayerBadArgument:
            return "kPlayerBadArgument";
        case kPlayerIoError:
            return "kPlayerIoError";
        case kPlayerBadImage:
            return "kPlayerBadImage";
        case kPlayerNotAudio:
            return "kPlayerNotAudio";
        case kPlayerNothingSelected:
            return "kPlayerNothingSelected";
        case kPlayerReadOnly:
            return "kPlayerReadOnly";
        case kPlayerLibraryError:
            return "kPlayerLibraryError";
        case kPlayerNotSupported:
            return "kPlayerNotSupported";
        case kPlayerNotVirtual:
            return "kPlayerNotVirtual";
        default:
            return "unknown";
    }
}

// Any state other than ripping or stopped reports "wmprsUnknown".
const char* RipStateName(RipState state) {
    switch (state) {
        case RipState::wmprsRipping:
            return "wmprsRipping";
        case RipState::wmprsStopped:
            return "wmprsStopped";
        default:
            return "wmprsUnknown";
    }
}

}  // namespace player
