// `sonabrix drives`, `sonabrix cd` and `sonabrix rip`: the CD drives, the disc in the selected
// drive with its stored edits, and ripping the ticked tracks into a folder, through the same
// ripping front end as the program.
#pragma once

#include <string>
#include <vector>

namespace sonabrix::cli {

// Exit codes of these commands beyond the common ones (status.h: 0, 2, 3, 4).
enum RipExitCode {
    kExitNoSuchDrive = 10,   // --drive/--select names no drive, or --remove-image no image
    kExitNoDisc = 11,        // the drive holds no disc
    kExitRipLibrary = 12,    // the ripping library could not start
    kExitBadImage = 13,      // a disc image that cannot be used
    kExitStore = 14,         // the CD information store could not keep the edits
    kExitRipFailed = 15,     // ripping or encoding failed
    kExitRipCancelled = 16,  // ripping was cancelled (Ctrl+C, or the disc was taken out)
    kExitOutput = 17,        // the output folder or the playlist could not be written
    kExitPlayerBackup = 18,  // the media player's data could not be backed up, or a backup
                             // left by an earlier run was not restored
};

extern const char kDrivesHelp[];
extern const char kCdHelp[];
extern const char kRipHelp[];

int RunDrives(const std::vector<std::string>& args);
int RunCd(const std::vector<std::string>& args);
int RunRip(const std::vector<std::string>& args);

// "1,3-5" -> {0, 2, 3, 4} (0-based, sorted, each once); false for anything else or a track
// outside 1..count.
bool ParseTrackList(const std::string& text, int count, std::vector<int>* tracks);

}  // namespace sonabrix::cli
