// The waits of the player thread and the host, and how the host builds its player. The
// defaults are the product's; tests shorten the waits and keep the machine's drives out.
#ifndef RIPPING_HOST_SETTINGS_H
#define RIPPING_HOST_SETTINGS_H

#include "platform/win_types.h"
#include "player/player.h"

namespace tavik {

struct HostSettings {
    plat::DWORD settleMs = 5000;       // after the host's set-up, before the first message
    plat::DWORD pollMs = 5000;         // ripping poll timer (a fallback: the player reports)
    plat::DWORD copySettleMs = 3000;   // after the whole-disc copy of the lossless path
    plat::DWORD decodePauseMs = 300;   // between lossless decodes
    plat::DWORD convertPauseMs = 200;  // between encodings
    plat::DWORD initRetryMs = 1000;    // between the attempts of the player thread's Init
    int initAttempts = 10;
    plat::DWORD playerExitChecks = 15;     // TAVIK_Deinit waits for "wmplayer.exe" to end ...
    plat::DWORD playerExitCheckMs = 1000;  // ... checking this often
    plat::DWORD quitWaitMs = 5000;         // for the player thread to acknowledge the quit
    player::PlayerOptions player;
};

// The settings in force (the defaults unless a test changed them).
HostSettings CurrentHostSettings();
void SetHostSettings(const HostSettings& settings);

}  // namespace tavik

#endif  // RIPPING_HOST_SETTINGS_H
