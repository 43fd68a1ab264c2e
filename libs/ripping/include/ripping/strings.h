// The ripping library's own texts, by number, kept apart from the program's string table.
//
// Texts are kept as UTF-8 in the source; LoadString hands them out in the ANSI code page
// (platform/codepage.h) like the program's table does.
#ifndef RIPPING_STRINGS_H
#define RIPPING_STRINGS_H

#include <string>

namespace tavik::res {

// The application name the library gives the media player: "TAVIK".
inline constexpr int IDS_TAVIK_APPNAME = 2000;
// The player's data folder below the local application-data folder.
inline constexpr int IDS_TAVIK_PLAYERDATA = 2005;
// The extension (without the dot) of a WAV file decoded from a lossless rip.
inline constexpr int IDS_TAVIK_WAVEXT = 2044;
// printf format of an encoded track's path: work folder (ending in a separator), track number.
inline constexpr int IDS_TAVIK_TRACKFILE = 2045;
// The file-detail preference of ripped files: their names start with the track number.
inline constexpr int IDS_TAVIK_FILEDETAIL = 2046;
// Caption of the player's stand-alone skin window that the re-dock timer closes.
inline constexpr int IDS_TAVIK_SKINHOST = 2049;

// The text of string `id` in the ANSI code page; empty when there is no such string.
std::string LoadString(int id);
// The same text as UTF-8; nullptr when absent.
const char* StringUtf8(int id);

}  // namespace tavik::res

#endif  // RIPPING_STRINGS_H
