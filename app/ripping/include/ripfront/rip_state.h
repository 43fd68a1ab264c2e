// What the main window keeps about ripping: the library's state, the selected drive and bit
// rate, and the marks that tell the CD view and the send flow to reload.
#pragma once

#include <string>

namespace sonabrix {

struct RipState {
    bool ripStarted = false;      // the library handle may be used
    bool ripUnavailable = false;  // the library could not start or reports no CD drive
    int driveIndex = 0;           // index of the selected drive in the library's enumeration
    int bitRate = 32;             // 32 standard, 16 long play
    std::string ripFolder;        // the library's work folder, ending in a separator
    bool drivesChanged = false;   // reload the CD view and the drive choice after the operation
    bool cdChanged = false;       // the CD changed after it was read (the send flow reads it)
    bool ripping = false;         // the ripping dialog runs
    bool tooManyTracks = false;   // the CD has more than 99 tracks (99 are shown)
};

}  // namespace sonabrix
