// The media player: the CD drives of this computer and the discs in them, each disc as a
// playlist with the attributes a ripping host reads, the rip control of each drive, the media
// library, the preferences and the version.
//
// Drives, in this order, with letters from D: on (E:, F: ... in list order):
//   1. real drives, as libcdio lists them (/dev/sr0 ...);
//   2. disc images listed in SONABRIX_CD_IMAGES (':'-separated paths) and then in the
//      registry value "Images" (REG_MULTI_SZ, one sheet path per string, or REG_SZ with
//      ';'-separated paths) under HKCU "SOFTWARE\Norva\Sonabrix\V1.00\Player"; each is one
//      drive with its disc always inserted (a missing or broken sheet: a drive with no disc);
//   3. the virtual drive, always present and last, into which an image is inserted and from
//      which it is ejected (InsertImage, Eject). Which image it holds is the registry value
//      "VirtualDisc" under the same key, so every program of the user sees the same disc.
// The platform's drive calls (plat::GetLogicalDrives, plat::GetDriveType) report these letters
// as CD drives while the player library is loaded.
//
// Texts (attribute values) are in the ANSI code page unless said otherwise.
//
// Threads: every call may come from any thread. Events are delivered on the player's own
// event thread, one at a time and in the order they happened; a handler may call the player's
// queries and StartRip/StopRip, but should return quickly (a host posts them to its own
// thread). No player lock is held while a handler runs.
#ifndef PLAYER_PLAYER_H
#define PLAYER_PLAYER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "player/disc_image.h"
#include "player/media_library.h"
#include "player/preferences.h"

namespace player {

// ----- Results ---------------------------------------------------------------------------

inline constexpr int kPlayerOk = 0;
inline constexpr int kPlayerNoDrive = -1;          // no drive of that index
inline constexpr int kPlayerNoDisc = -2;           // the drive holds no readable disc
inline constexpr int kPlayerBusy = -3;             // the drive is ripping
inline constexpr int kPlayerBadArgument = -4;      // an index, name or value out of range
inline constexpr int kPlayerIoError = -5;          // a disc, file or folder cannot be read/written
inline constexpr int kPlayerBadImage = -6;         // a disc image whose sheet cannot be used
inline constexpr int kPlayerNotAudio = -7;         // a data track where audio is needed
inline constexpr int kPlayerNothingSelected = -8;  // a rip with no track "SelectedForRip"
inline constexpr int kPlayerReadOnly = -9;         // an attribute that cannot be set
inline constexpr int kPlayerLibraryError = -10;    // the media library cannot be written
inline constexpr int kPlayerNotSupported = -11;    // a record mode or task this player lacks
inline constexpr int kPlayerNotVirtual = -12;      // insert/eject on a drive that cannot do it

// "kPlayerNoDisc" for kPlayerNoDisc and so on; "unknown" for other numbers.
const char* PlayerResultName(int result);

// ----- Attribute names ---------------------------------------------------------------------

// Of a disc playlist.
inline constexpr char kAttrTitle[] = "Title";    // disc title (CD-TEXT, else kDefaultDiscTitle)
inline constexpr char kAttrArtist[] = "Artist";  // disc artist (else kDefaultArtist)
inline constexpr char kAttrTotalDuration[] = "TotalDuration";  // whole seconds of all tracks
inline constexpr char kAttrMcdi[] = "WM/MCDI";                 // table of contents, see McdiText()
// Of a playlist item (a track).
inline constexpr char kAttrTrackNumber[] = "WM/TrackNumber";     // "1".."99"
inline constexpr char kAttrCdTrackEnabled[] = "CDTrackEnabled";  // "True"; "" for data tracks
inline constexpr char kAttrDuration[] = "Duration";              // whole seconds, decimal
inline constexpr char kAttrSelectedForRip[] = "SelectedForRip";  // "True" / "False"
// Title and Artist of an item use kAttrTitle and kAttrArtist.

inline constexpr char kTrue[] = "True";
inline constexpr char kFalse[] = "False";

// What a disc without CD-TEXT shows (UTF-8 here; attributes carry them in the ANSI code page):
// the disc "未知标题" (unknown title), its artist "未知艺术家" (unknown artist), track n
// "音轨 nn" (track nn, two digits) with the disc's artist.
inline constexpr char kDefaultDiscTitle[] = "未知标题";
inline constexpr char kDefaultArtist[] = "未知艺术家";
inline constexpr char kDefaultTrackTitlePrefix[] = "音轨 ";

// ----- A disc ------------------------------------------------------------------------------

// The disc in a drive as a playlist: one item per track, in disc order. Got from
// MediaPlayer::GetPlaylist; it describes the disc as it was when inserted and stays valid
// (but stale) after the disc is removed. Thread-safe.
class Playlist {
  public:
    virtual ~Playlist() = default;

    // Number of items (tracks), 1..99.
    virtual int Count() const = 0;
    // A playlist attribute (kAttrTitle, kAttrArtist, kAttrTotalDuration, kAttrMcdi); "" for
    // any other name.
    virtual std::string GetAttribute(std::string_view name) const = 0;
    // An item attribute (kAttrTrackNumber, kAttrCdTrackEnabled, kAttrTitle, kAttrArtist,
    // kAttrDuration, kAttrSelectedForRip); "" for another name or an item out of range.
    virtual std::string GetItemAttribute(int item, std::string_view name) const = 0;
    // Sets an item attribute. Only kAttrSelectedForRip can be set ("True" or "False", any
    // case); others give kPlayerReadOnly, a bad item or value kPlayerBadArgument. New discs
    // have every audio track selected.
    virtual int SetItemAttribute(int item, std::string_view name, std::string_view value) = 0;

    // The disc's layout as read (positions, CD-TEXT).
    virtual const DiscLayout& Layout() const = 0;
};

// ----- Drives ------------------------------------------------------------------------------

enum class DriveKind { kReal, kImage, kVirtual };

struct DriveInfo {
    DriveKind kind = DriveKind::kVirtual;
    char letter = 0;               // 'D', 'E' ...
    std::string specifier;         // "D:"
    std::filesystem::path source;  // the device (/dev/sr0) or the image's sheet; empty for an
                                   // empty virtual drive
    bool hasDisc = false;          // a readable disc is in the drive
    std::string discError;         // why an image could not be read ("" otherwise)
};

// ----- Ripping -----------------------------------------------------------------------------

// A drive's rip state, with the numbers and names the player's interface uses.
enum class RipState { wmprsUnknown = 0, wmprsRipping = 1, wmprsStopped = 2 };
// "wmprsUnknown", "wmprsRipping", "wmprsStopped".
const char* RipStateName(RipState state);

struct RipProgress {
    int currentTrackIndex = -1;  // playlist index of the track being ripped, -1 when none
    int trackPercent = 0;        // 0..100 of that track
    int percent = 0;             // 0..100 of the whole rip
    int tracksDone = 0;          // tracks written so far in this rip
};

// The rip's outcome, given with the last OnRipStateChange(wmprsStopped) of a rip.
enum class RipEnd { kCompleted, kStopped, kFailed };

// ----- Events ------------------------------------------------------------------------------

// What the player tells its host. Every handler has an empty default. Delivered on the
// player's event thread (see the top of this file). `drive` is the drive's index when the
// event was raised; -1 when the drive has left the list since (its rip then ends as failed).
class PlayerEvents {
  public:
    virtual ~PlayerEvents() = default;
    // A disc was inserted into, removed from or changed in drive `drive`.
    virtual void OnCdromMediaChange(int drive) {}
    // Drives appeared or disappeared; indices and letters may have moved.
    virtual void OnDriveSetChange() {}
    // The drive's rip state changed: wmprsRipping when a rip starts, wmprsStopped (with how it
    // ended) when it ends; every started rip ends with exactly one wmprsStopped.
    virtual void OnRipStateChange(int drive, RipState state, RipEnd end) {}
    // Progress of the track at playlist index `item`: 0..100, at least at every whole
    // 10 percent and when the track ends.
    virtual void OnRipProgress(int drive, int item, int percent) {}
    // The track at `item` was written and its library item committed (so a library search
    // made from this handler on finds it).
    virtual void OnTrackRipped(int drive, int item, const LibraryItem& libraryItem) {}
    // A rip failed or an image cannot be read: a kPlayer... code and an English description.
    virtual void OnError(int drive, int code, const std::string& description) {}
};

// ----- The player --------------------------------------------------------------------------

struct PlayerOptions {
    // List the real drives libcdio finds. Tests turn it off so the machine's drives do not
    // shift their letters.
    bool realDrives = true;
    // How often the watcher looks at the images, the registry values and the real drives.
    int pollMilliseconds = 1000;
    // The media library; empty: DefaultLibraryFile().
    std::filesystem::path libraryFile;
};

class MediaPlayer {
  public:
    // Builds the drive list (reading every image) and starts the watcher and event threads.
    // Null only when the threads cannot be started.
    static std::unique_ptr<MediaPlayer> Create(const PlayerOptions& options = {});
    // Stops any rip (its files so far are kept), the watcher and the event thread. No event
    // is delivered after it returns. Must not be called from an event handler.
    virtual ~MediaPlayer() = default;

    // Sets the receiver of events (not owned; nullptr: none). When it returns, no handler of
    // the previous sink runs any more, unless called from that handler itself.
    virtual void SetEventSink(PlayerEvents* sink) = 0;

    // Number of drives (at least 1: the virtual drive).
    virtual int DriveCount() const = 0;
    virtual int GetDriveInfo(int drive, DriveInfo* out) const = 0;
    // "D:" and so on; "" for no such drive.
    virtual std::string DriveSpecifier(int drive) const = 0;
    // Bit n set for each drive letter 'A' + n of the list.
    virtual uint32_t CdDriveMask() const = 0;

    // The disc in the drive; null without a readable disc (or no such drive).
    virtual std::shared_ptr<Playlist> GetPlaylist(int drive) const = 0;

    // Puts the image whose sheet is `sheet` into the virtual drive (replacing what it held)
    // and raises OnCdromMediaChange. kPlayerBadImage (with *error, may be null) when the sheet
    // cannot be read; the drive then keeps its disc. kPlayerBusy while it rips.
    virtual int InsertImage(const std::filesystem::path& sheet, SheetError* error = nullptr) = 0;
    // Ejects the disc: the virtual drive becomes empty, a real drive opens its tray; an image
    // drive of the list cannot eject (kPlayerNotVirtual; remove it from the list instead).
    // kPlayerBusy while it rips.
    virtual int Eject(int drive) = 0;
    // Looks at drives and images now instead of at the next poll (events as the watcher's).
    virtual void Refresh() = 0;

    // Starts ripping the items of the drive's playlist that are "SelectedForRip" into the
    // record path, in the record mode and with the file names of the preferences (read now).
    // The rip runs on a worker thread; OnRipStateChange(wmprsRipping) follows, then progress
    // and one OnTrackRipped per track, then wmprsStopped. Files are written under a temporary
    // name and renamed when complete. kPlayerBusy when the drive already rips,
    // kPlayerNothingSelected, kPlayerNotSupported for a record mode other than 3 and 4,
    // kPlayerIoError when the record path cannot be created.
    virtual int StartRip(int drive) = 0;
    // Rips every audio track of the disc whatever is selected, as the copy of a whole disc
    // ("CopyFromCD?AutoCopy:<drive>") does; otherwise as StartRip.
    virtual int CopyWholeDisc(int drive) = 0;
    // Asks a running rip to stop; the track being written is dropped, the ones done stay.
    // The worker ends soon after with wmprsStopped (kStopped). kPlayerOk also when idle.
    virtual int StopRip(int drive) = 0;
    virtual RipState GetRipState(int drive) const = 0;
    virtual int GetRipProgress(int drive, RipProgress* out) const = 0;

    // Runs a task the player's task pane offers: "CopyFromCD?AutoCopy:<drive index>" starts
    // CopyWholeDisc of that drive; anything else gives kPlayerNotSupported.
    virtual int ShowTaskPane(std::string_view task) = 0;

    // The media library the rips are recorded in.
    virtual MediaLibrary& Library() = 0;
};

// The installed player's version as the platform reports it (12.0.7601.17514 by default;
// SONABRIX_WMP_VERSION changes it). False when no player is installed.
struct PlayerVersion {
    int major = 0, minor = 0, build = 0, revision = 0;
};
bool GetPlayerVersion(PlayerVersion* out);

// The drives as the player lists them now, without building a player: what the platform's
// drive calls report.
std::vector<DriveInfo> ListDrives(bool realDrives = true);

// The virtual drive's disc without a player at hand (another program of the user, or one whose
// player lives in a library): what a running player sees at its next look at the drives.
// VirtualDriveImage: the inserted image's sheet, empty when the drive is empty.
// InsertIntoVirtualDrive: checks the sheet as InsertImage does (kPlayerBadImage with *error,
// which may be null; the drive keeps its disc) and puts it in; kPlayerIoError when the
// setting cannot be written. A rip running in some player is not seen here: callers that can
// know it refuse first. EjectVirtualDrive: empties the drive (kPlayerOk also when empty).
std::filesystem::path VirtualDriveImage();
int InsertIntoVirtualDrive(const std::filesystem::path& sheet, SheetError* error = nullptr);
int EjectVirtualDrive();

// Registry key and values of our own player settings (HKCU).
inline constexpr char kPlayerSettingsKey[] = "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Player";
inline constexpr char kPlayerImagesValue[] = "Images";
inline constexpr char kPlayerVirtualDiscValue[] = "VirtualDisc";
inline constexpr char kImagesEnvironment[] = "SONABRIX_CD_IMAGES";

}  // namespace player

#endif  // PLAYER_PLAYER_H
