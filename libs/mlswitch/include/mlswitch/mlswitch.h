// mlswitch_cn: switches the media player's library aside while Sonabrix rips, and back.
//
// Each function takes the folder the switch belongs to (a media player backup folder), as a
// zero-terminated UTF-16 path (a Linux path, or a Windows-style one mapped through the drive
// folders), and returns non-zero on success. The program loads the library by name when it
// needs one of them and frees it afterwards, so no state is kept in memory: everything lives
// in the sub-folder "MLSWITCH" of the given folder.
//
//   SHLibrary_Change   moves the player's library file (player/media_library.h) into the folder
//                      the first time for that folder; again later it only takes away the
//                      library the player made since. The player then starts an empty one.
//   SHLibrary_Check    non-zero while the folder holds a switch and the player's library holds
//                      nothing but ripped items ("SourceMedium" "CD"): nobody has worked with
//                      the library since the switch.
//   SHLibrary_Restore  puts the library moved aside back in place (or removes the player's
//                      library when it had none) and removes the "MLSWITCH" sub-folder.
//                      Non-zero also when nothing was switched into the folder.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

int SHLibrary_Check(const char16_t* folder);
int SHLibrary_Change(const char16_t* folder);
int SHLibrary_Restore(const char16_t* folder);

#ifdef __cplusplus
}
#endif
