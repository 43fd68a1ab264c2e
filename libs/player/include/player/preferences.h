// The player's preferences, read from the current user's registry values the ripping host
// writes under "Software\Microsoft\MediaPlayer\Preferences": where ripped files go, in which
// format, how they are named, and whether the disc is ejected afterwards. Read again at each
// rip, so a value written just before a rip takes effect.
#ifndef PLAYER_PREFERENCES_H
#define PLAYER_PREFERENCES_H

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace player {

inline constexpr char kPreferencesKey[] = "Software\\Microsoft\\MediaPlayer\\Preferences";
inline constexpr char kPrefRecordPath[] = "CDRecordPath";              // string
inline constexpr char kPrefRecordMode[] = "CDRecordMode";              // 32-bit number
inline constexpr char kPrefRecordFileDetail[] = "CDRecordFileDetail";  // string
inline constexpr char kPrefAutoEject[] = "AutoEjectCD";                // 32-bit number, 0 or 1

// Record modes this player writes. Other values (the player's lossy formats) are refused
// when a rip starts.
inline constexpr int kRecordModeLossless = 3;  // FLAC, 16-bit stereo 44.1 kHz
inline constexpr int kRecordModeWave = 4;      // WAV, 44-byte header, 16-bit stereo 44.1 kHz

// The fields a file name can be made of, in the spelling of the file-detail value.
enum class FileNameField { kTrackNumber, kSongTitle, kArtist, kAlbum, kGenre, kBitrate };

struct Preferences {
    // Where rips go. The registry text may be a Linux path or a Windows-style "X:\..." path
    // (mapped through the platform's drive folders). Default: $HOME/Music.
    std::filesystem::path recordPath;
    int recordMode = kRecordModeWave;
    // The file-detail text: fields separated by ';', those marked with a leading '*' make the
    // file name, in that order, joined by a blank. Default "*TrackNumber;*SongTitle".
    std::string fileDetail = "*TrackNumber;*SongTitle";
    bool autoEject = false;
};

// The current user's preferences; missing or unreadable values keep their defaults.
Preferences ReadPreferences();

// The fields marked in a file-detail text, in order. Unknown names are skipped; when none is
// marked the file name is the track number alone.
std::vector<FileNameField> MarkedFileNameFields(std::string_view fileDetail);

struct TrackNaming {
    int trackNumber = 0;  // 1..99, written with two digits
    std::string title;    // ANSI code page
    std::string artist;
    std::string album;
};

// The base name (no extension) of a ripped track's file, as the file-detail text asks:
// "01 Song" for "*TrackNumber;*SongTitle". The result is UTF-8 (the file system's spelling);
// characters a file name cannot hold ('/', '\\', ':', '*', '?', '"', '<', '>', '|', control
// characters) become '_', leading dots are dropped, and it is cut to 200 bytes on a character
// boundary.
std::string TrackFileBaseName(std::string_view fileDetail, const TrackNaming& track);

}  // namespace player

#endif  // PLAYER_PREFERENCES_H
