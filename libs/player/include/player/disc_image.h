// Disc images: CUE sheets (one BIN for the whole disc, or one FILE per track, BINARY or
// WAVE) and cdrdao TOC files, read into the layout of an audio CD.
//
// Positions are in CD sectors of 2352 bytes (588 stereo frames, 1/75 s) counted from the first
// sector of the program area (LBA 0, which a player shows as 00:02:00). Texts (titles and
// performers) are returned in the ANSI code page: a sheet written in UTF-8 is converted, one
// written in GBK is taken as GBK (see RepairSheetText).
//
// Reading a sheet is two steps, so the parsers never touch the disk and can be fuzzed:
// ParseCueSheet/ParseTocFile turn the text into a DiscSheet (files and tracks with positions
// relative to their files), ResolveDiscLayout places the files on the disc once their lengths
// are known. LoadDiscImage does both for a sheet on disk.
#ifndef PLAYER_DISC_IMAGE_H
#define PLAYER_DISC_IMAGE_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace player {

inline constexpr int kSectorBytes = 2352;
inline constexpr int kFramesPerSector = 588;  // 16-bit stereo frames of one sector
inline constexpr int kSectorsPerSecond = 75;
inline constexpr int kLeadInSectors = 150;  // the two seconds before LBA 0
inline constexpr int kMaxTracks = 99;

// Where a sheet is wrong: 1-based line number (0 when the fault is not on one line, e.g. a
// missing file) and a short English reason. Text() gives "LINE 12: INDEX 01 before TRACK".
struct SheetError {
    int line = 0;
    std::string message;
    std::string Text() const;
};

// How the samples of a file are stored.
enum class SampleFormat {
    kRawLittleEndian,  // raw 16-bit stereo, little-endian (CUE BINARY)
    kRawBigEndian,     // raw 16-bit stereo, big-endian (CUE MOTOROLA, cdrdao raw files)
    kSoundFile,        // a sound file read through libsndfile (CUE WAVE, .wav in TOC files);
                       // it must hold 44.1 kHz stereo
};

// One span of the disc: `frames` frames from absolute frame `firstFrame` on (588 per sector).
// Audio comes from `file` at `offset` (bytes for raw files, frames for sound files); a span
// without a file is digital silence (a PREGAP, a SILENCE or ZERO of a TOC file).
struct DiscExtent {
    int64_t firstFrame = 0;
    int64_t frames = 0;
    std::filesystem::path file;  // empty: silence
    SampleFormat format = SampleFormat::kRawLittleEndian;
    uint64_t offset = 0;
};

struct DiscTrack {
    int number = 0;         // 1..99, as the sheet numbers it
    bool audio = true;      // false for data tracks (MODE1/..., MODE2/...)
    int32_t start = 0;      // LBA of INDEX 01
    int32_t length = 0;     // sectors up to the next track's INDEX 01 or the lead-out
    std::string title;      // CD-TEXT, ANSI code page; empty when the sheet has none
    std::string performer;  // likewise
};

struct DiscLayout {
    std::vector<DiscTrack> tracks;  // in disc order, at least one
    int32_t leadOut = 0;            // LBA of the lead-out (the end of the last track)
    std::string title;              // disc CD-TEXT, ANSI code page; empty when none
    std::string performer;
    std::vector<DiscExtent> extents;  // in disc order, not overlapping; gaps read as silence
};

// ----- The parsed sheet, before its files are measured ------------------------------------

struct SheetIndex {
    int number = 0;     // 0 (pregap start) or 1..99
    int64_t frame = 0;  // position in the track's file, in frames
};

struct SheetTrack {
    int number = 0;
    bool audio = true;
    int sectorBytes = kSectorBytes;   // bytes one sector of this track takes in its file
    int line = 0;                     // where the TRACK line is
    std::vector<SheetIndex> indexes;  // CUE: INDEX lines; TOC: START as index 1
    int64_t pregapFrames = 0;         // silence before INDEX 01 that no file holds (CUE PREGAP)
    int64_t postgapFrames = 0;        // silence after the track (CUE POSTGAP)
    std::string title;                // as repaired by RepairSheetText
    std::string performer;
    // TOC files only: the track's own pieces in order, each a file span or silence; the
    // indexes above are then relative to the track's start.
    struct Piece {
        std::filesystem::path file;  // empty: silence
        SampleFormat format = SampleFormat::kRawBigEndian;
        uint64_t offset = 0;  // bytes (raw) or frames (sound file)
        int64_t frames = -1;  // -1: to the end of the file
        int line = 0;
    };
    std::vector<Piece> pieces;
};

struct SheetFile {
    std::filesystem::path path;  // as named by the sheet, joined to the sheet's folder
    SampleFormat format = SampleFormat::kRawLittleEndian;
    int line = 0;
    std::vector<SheetTrack> tracks;  // CUE: the tracks that follow this FILE line
};

struct DiscSheet {
    bool toc = false;              // a cdrdao TOC file (tracks hold pieces, files is one entry)
    std::vector<SheetFile> files;  // CUE: one per FILE line; TOC: one entry holding every track
    std::string title;
    std::string performer;
};

// Parses the text of a CUE sheet / a cdrdao TOC file. `folder` is joined to relative file
// names. Returns true, or false with *error naming the line. Never touches the disk.
bool ParseCueSheet(std::string_view text, const std::filesystem::path& folder, DiscSheet* out,
                   SheetError* error);
bool ParseTocFile(std::string_view text, const std::filesystem::path& folder, DiscSheet* out,
                  SheetError* error);

// The length of a file of the sheet: bytes for raw files, frames for sound files. Returns
// false with *reason when the file cannot be used (missing, not 44.1 kHz stereo...).
using FileLengthFn = std::function<bool(const std::filesystem::path& file, SampleFormat format,
                                        uint64_t* length, std::string* reason)>;

// Places the sheet's files and tracks on the disc. Each CUE file starts on a whole sector
// after the previous one (a file that is not a whole number of sectors is padded with
// silence); a TOC track's pieces follow each other. Returns false with *error (naming the
// sheet line of the FILE or TRACK at fault) for a file that cannot be measured, indexes past
// a file's end, a track shorter than one sector or an empty sheet.
bool ResolveDiscLayout(const DiscSheet& sheet, const FileLengthFn& fileLength, DiscLayout* out,
                       SheetError* error);

// Measures files as they are on disk (raw: size; sound files: libsndfile, 44.1 kHz stereo).
bool MeasureSheetFile(const std::filesystem::path& file, SampleFormat format, uint64_t* length,
                      std::string* reason);

// Reads the sheet at `sheet` (".toc" is a cdrdao TOC file, anything else a CUE sheet) and
// resolves it against its files on disk. On failure *error says why, led by the line.
bool LoadDiscImage(const std::filesystem::path& sheet, DiscLayout* out, SheetError* error);

// Turns a CD-TEXT string of a sheet into the ANSI code page: valid UTF-8 with any byte above
// 0x7F is converted from UTF-8; anything else is taken as GBK (code page 936), the common
// encoding of Chinese sheets, and converted from it when the ANSI code page is another one.
std::string RepairSheetText(std::string_view bytes);

// Reads `count` frames (16-bit stereo, interleaved, native byte order) from absolute frame
// `firstFrame` of the disc into `out` (2 * count samples). Frames outside every extent are
// silence. Returns false with *reason when a file cannot be read.
bool ReadDiscFrames(const DiscLayout& disc, int64_t firstFrame, int64_t count, int16_t* out,
                    std::string* reason);

// The disc's table of contents as the "WM/MCDI" attribute carries it: the track count, each
// track's start and the lead-out, each as upper-case hexadecimal of LBA + 150, joined by '+':
// "3+96+3E7C+7C3F+B8E4" for three tracks. Only its bytes matter: discs are told apart by it.
std::string McdiText(const DiscLayout& disc);

}  // namespace player

#endif  // PLAYER_DISC_IMAGE_H
