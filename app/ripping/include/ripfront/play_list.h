// The CD in the selected drive (title, up to 99 tracks, size totals) and the per-disc store of
// edited titles and track names under the data folder's "CDDB" folder.
//
// A disc is known by its table-of-contents text (from the ripping library); the CRC-32 of
// that text names its files: "CDDB\TOC\XXXXXXXX.toc" holds the TOC text (so two discs with
// the same CRC are told apart) and "CDDB\XXXXXXXX.cdl" the edits, a 20044-byte file:
// "Sonabrix_CDDB_", version 1 (16-bit little-endian), the title (129 bytes, zero-terminated)
// and 99 names of 201 bytes. An empty field means nothing is stored. All texts are ANSI.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ripfront/rip_library.h"

namespace sonabrix {

// Results of the store (errors.h holds the program's other codes).
inline constexpr std::uint32_t kStoreNoTocFile = 0x60010002;       // no TOC file matches
inline constexpr std::uint32_t kErrStoreTocRead = 0xE0010009;      // a TOC file cannot be read
inline constexpr std::uint32_t kErrStoreTocFormat = 0xE001000A;    // ... or is malformed
inline constexpr std::uint32_t kErrStoreNoFreeName = 0xE001000B;   // no free TOC file name
inline constexpr std::uint32_t kErrStoreTocCreate = 0xE001000C;    // TOC file not created
inline constexpr std::uint32_t kErrStoreTocWrite = 0xE001000D;     // TOC file not written
inline constexpr std::uint32_t kErrStoreTitleOpen = 0xE001000E;    // title file not opened
inline constexpr std::uint32_t kErrStoreTitleMap = 0xE001000F;     // title file not mapped
inline constexpr std::uint32_t kErrStoreTitleView = 0xE0010010;    // no view of it
inline constexpr std::uint32_t kErrStoreTitleHeader = 0xE0010011;  // its header differs

inline constexpr std::size_t kTitleBytes = 128;
inline constexpr std::size_t kTrackNameBytes = 200;
inline constexpr std::size_t kDisplayBytes = 36;  // titles and names in lists
inline constexpr std::size_t kTitleFileSize = 20044;
inline constexpr int kStandardBitRate = 32;
inline constexpr int kLongPlayBitRate = 16;

// CRC-32 of zip files (reflected 0xEDB88320, initial 0xFFFFFFFF, final complement).
std::uint32_t Crc32(std::string_view bytes);

// "m:ss" up to 599 s, "mm:ss" up to 3599 s, "h:mm:ss" up to 35999 s, then "hh:mm:ss".
std::string DurationText(std::uint32_t seconds);
// "%07ld" of seconds * (bitRate / 8) * 1024: the size a track is expected to take.
std::string EstimateText(std::int32_t seconds, int bitRate);

// The length-prefixed string of the TOC files: one byte below 255, else 0xFF and a 16-bit
// length below 0xFFFE, else 0xFF 0xFFFF and a 32-bit length (little-endian), then the bytes.
std::string SerializeString(std::string_view text);
// Reads one such string (a wide-character string, marked 0xFF 0xFFFE, is converted to ANSI).
// False when the bytes do not hold a whole string.
bool DeserializeString(std::string_view bytes, std::string* text);

struct TrackInfo {
    std::string fileName;      // "trc%05d.mv2" of the 1-based track number
    std::string sizeText;      // estimate ("%07ld") after reading, real size ("%u") after measuring
    std::string name;          // at most 200 bytes
    bool nameStored = false;   // came from the user or the store
    std::string durationText;  // DurationText(seconds)
    bool ticked = false;       // the row's check box
    std::int32_t seconds = 0;
};

class CPlayList {
  public:
    enum class StoreState { NotInitialised, Unusable, Ready };

    CPlayList();
    ~CPlayList();
    CPlayList(const CPlayList&) = delete;
    CPlayList& operator=(const CPlayList&) = delete;

    // --- The CD ---------------------------------------------------------------------------
    const std::string& Title() const { return title_; }
    bool TitleStored() const { return titleStored_; }
    void SetTitle(std::string_view title, bool stored);  // byte cut to 128
    int TrackCount() const { return trackCount_; }
    void SetTrackCount(int count);  // 0..99
    const TrackInfo& Track(int i) const { return tracks_.at(static_cast<std::size_t>(i)); }
    void SetTrackName(int i, std::string_view name, bool stored);  // byte cut to 200
    void SetFileName(int i, std::string_view name);                // byte cut to 12
    void SetSizeText(int i, std::string_view text, std::size_t cut);
    void SetDuration(int i, std::int32_t seconds);
    void SetTicked(int i, bool ticked);
    int TickedCount() const;
    // Estimated (or measured) bytes for internal memory and for the card.
    double InternalTotal() const { return internalTotal_; }
    double CardTotal() const { return cardTotal_; }
    void SetTotals(double internal, double card);
    // The sum over the ticked tracks of (seconds + 1) * (bitRate / 8) * 1024, in signed 32-bit
    // arithmetic (it wraps like the original's).
    std::int32_t Estimate(int bitRate) const;

    const std::string& TocText() const { return tocText_; }
    void SetTocText(std::string_view toc);  // also computes the disc id
    std::uint32_t DiscId() const { return discId_; }

    // Title, TOC text, disc id, tracks and totals cleared.
    void Clear();

    // --- The store ------------------------------------------------------------------------
    // Prepares "CDDB" and "CDDB\TOC" under `dataFolder`; true when the store is ready (also
    // when it already was).
    bool InitStore(const std::string& dataFolder);
    StoreState GetStoreState() const { return storeState_; }
    // Applies the stored title and names of the disc whose TOC text was just set. Creates the
    // disc's TOC file when it has none. 0 or a store code.
    std::uint32_t LoadStored();
    // Writes the title and names that carry their stored flag. Returns 0 or a store code;
    // *skipped is true when there was nothing to do (store not ready, no TOC text, nothing
    // flagged) or another save was running. The list is cleared afterwards unless skipped
    // because of a running save.
    std::uint32_t SaveEdits(bool* skipped = nullptr);
    // Deletes the TOC file and the title file of the current disc. 0 or a store code.
    std::uint32_t ForgetStoredFiles();
    // True while a save runs (the timer's refresh then waits for the next tick).
    bool SaveRunning() const { return saving_.load(); }

    // The files of the current disc (after a find or create), for tests and diagnostics.
    std::string TocFilePath() const { return tocFile_; }
    std::string TitleFilePath() const { return mappedPath_; }

  private:
    std::uint32_t FindTocFile(std::string* path);
    std::uint32_t CreateTocFile(std::string* path);
    std::uint32_t FindOrCreateTocFile(std::string* path);
    std::uint32_t OpenTitleFile(const std::string& tocPath);
    void ReleaseMapping();
    void ClearLocked();

    std::string title_;
    bool titleStored_ = false;
    int trackCount_ = 0;
    std::vector<TrackInfo> tracks_;
    double internalTotal_ = 0;
    double cardTotal_ = 0;
    std::string tocText_;
    std::uint32_t discId_ = 0;

    StoreState storeState_ = StoreState::NotInitialised;
    std::string storeFolder_;  // ends in a separator
    std::string tocFolder_;    // ends in a separator
    std::string tocFile_;
    std::string mappedPath_;
    unsigned char* view_ = nullptr;
    int mappedFd_ = -1;
    std::recursive_mutex storeMutex_;
    std::atomic<bool> saving_{false};
};

}  // namespace sonabrix
