// The media library: what the player has ripped, one item per file, kept in one SQLite file
// in the player's data folder. Every change is one transaction (rollback journal, full sync),
// so a crash mid-write leaves the library as it was before or after that change, never
// corrupt.
//
// The library opens its file for each call and closes it again, so between calls the file
// (and its folder) may be deleted, moved aside and moved back by other programs; the next call
// creates an empty library when the file is gone.
//
// Thread-safe: calls may come from any thread; SQLite serialises writers, also across
// processes (a busy file is waited for up to 5 s).
#ifndef PLAYER_MEDIA_LIBRARY_H
#define PLAYER_MEDIA_LIBRARY_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace player {

// The library file's name in the player data folder.
inline constexpr char kLibraryFileName[] = "CurrentDatabase_372.wmdb";

// The player data folder: the local application data folder + "Microsoft/Media Player".
// Empty when there is no local application data folder. Not created here.
std::filesystem::path PlayerDataFolder();
// PlayerDataFolder() / kLibraryFileName, or empty.
std::filesystem::path DefaultLibraryFile();

// Attributes of an item (texts in the ANSI code page unless said otherwise).
inline constexpr char kAttrSourceUrl[] = "SourceURL";            // the file's path, as the file
                                                                 // system spells it (UTF-8)
inline constexpr char kAttrLibTrackNumber[] = "WM/TrackNumber";  // "1".."99"
inline constexpr char kAttrLibTitle[] = "Title";
inline constexpr char kAttrLibArtist[] = "Artist";
inline constexpr char kAttrAlbumTitle[] = "WM/AlbumTitle";
inline constexpr char kAttrLibDuration[] = "Duration";  // seconds, decimal
// The disc the file was ripped from: its "WM/MCDI" text. Items of one disc share it.
inline constexpr char kAttrSourceDisc[] = "WM/MCDI";
// "CD" for a file ripped from a disc (real drive or image).
inline constexpr char kAttrSourceMedium[] = "SourceMedium";
inline constexpr char kSourceMediumCd[] = "CD";
inline constexpr char kAttrFileType[] = "FileType";  // "wav" or "flac"
// Sectors the drive's error correction could not repair while ripping ("0" for images).
inline constexpr char kAttrUncorrectedSectors[] = "UncorrectedSectors";

struct LibraryItem {
    int64_t id = 0;  // given by Add; stable while the item exists
    std::map<std::string, std::string, std::less<>> attributes;

    // The attribute's value, "" when absent.
    std::string Get(std::string_view name) const;
};

// Results of the library calls.
inline constexpr int kLibraryOk = 0;
inline constexpr int kLibraryNoFolder = -1;  // no data folder, or it cannot be created
inline constexpr int kLibraryError = -2;     // the file cannot be opened, read or written
inline constexpr int kLibraryBadItem = -3;   // an item without "SourceURL"

class MediaLibrary {
  public:
    // A library kept in `file` (DefaultLibraryFile() for the player's own).
    explicit MediaLibrary(std::filesystem::path file);

    const std::filesystem::path& File() const { return file_; }

    // Adds an item (its "SourceURL" is required) and sets *id (may be null). An item with the
    // same "SourceURL" is replaced, as ripping a track again replaces its file.
    int Add(const LibraryItem& item, int64_t* id = nullptr);

    // Every item, in the order they were added.
    int Items(std::vector<LibraryItem>* out) const;
    // Items whose attribute `name` equals `value` byte for byte, in the order added.
    int Query(std::string_view name, std::string_view value, std::vector<LibraryItem>* out) const;

    int Remove(int64_t id);
    // Removes every item (the file stays).
    int Clear();

  private:
    std::filesystem::path file_;
};

}  // namespace player

#endif  // PLAYER_MEDIA_LIBRARY_H
