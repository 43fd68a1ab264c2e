// mlswitch_cn: switches the media player's library aside while Sonabrix rips, and back.
//
// Each function takes the folder the switch belongs to (a media player backup folder), as a
// zero-terminated UTF-16 path (a Linux path, or a Windows-style one mapped through the drive
// folders), and returns non-zero on success. The program loads the library by name when it
// needs one of them and frees it afterwards, so no state is kept in memory: everything lives
// in the sub-folder "MLSWITCH" of the given folder.
//
//   SHLibrary_Change   moves the player's library file into the folder (the first time for that
//                      folder; again later only takes away the library the player made since)
//                      and notes how the player's library looks now; the player starts a new
//                      one of its own.
//   SHLibrary_Check    non-zero while the player's library is still as the last change left it
//                      apart from what ripping adds (so the user has not worked with it).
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
