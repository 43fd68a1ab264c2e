// The host of the media player on the player thread: CKRemoteDlgBase answers the requests,
// keeps the drive cache, turns the player's events into its own messages and drives a rip
// job; CKRemoteWmp10Dlg (lossless copy of the whole disc, decoded to WAV) and
// CKRemoteWmp11Dlg (WAV rip of the selected tracks) are the two ways of ripping.
#ifndef RIPPING_HOST_H
#define RIPPING_HOST_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "convert_thread.h"
#include "platform/messages.h"
#include "player/player.h"
#include "requests.h"
#include "ripping/tavik.h"

namespace tavik {

class CWmpThread;

// Messages of the host window (application message base 0x8000 plus an offset).
inline constexpr plat::UINT WM_TAVIK_QUIT = 0x800A;
inline constexpr plat::UINT WM_TAVIK_BEGINWMATOMAVO2 = 0x8014;
inline constexpr plat::UINT WM_TAVIK_NEXTWMATOMAVO2 = 0x8015;
inline constexpr plat::UINT WM_TAVIK_WMP_DOCKEDSTATECHANGE = 0x801E;
inline constexpr plat::UINT WM_TAVIK_WMP_CDROMMEDIACHANGE = 0x801F;
inline constexpr plat::UINT WM_TAVIK_WMP_ERROR = 0x8020;
inline constexpr plat::UINT WM_TAVIK_WMP_CDRIPPINGPROGRESS = 0x8021;
inline constexpr plat::UINT WM_TAVIK_WMP_CDTRACKRIPPINGDONE = 0x8022;
inline constexpr plat::UINT WM_TAVIK_WMP_CdromRipStateChange = 0x8023;
inline constexpr plat::UINT WM_TAVIK_WMP_PLAYERRECONNECT = 0x8024;
inline constexpr plat::UINT WM_TAVIK_WMP_DETECTEDDEVICECHANGE = 0x8025;

inline constexpr plat::UINT_PTR kRipPollTimer = 1;

// Rip states of the WAV host.
enum RipSt {
    RIPST_IDLE = 0,
    RIPST_STARTED = 1,
    RIPST_RIPPING = 2,
    RIPST_STOPPED = 3,
    RIPST_DONE = 4
};

class CKRemoteDlgBase : public plat::Window, public player::PlayerEvents {
  public:
    explicit CKRemoteDlgBase(CWmpThread* thread);
    ~CKRemoteDlgBase() override;

    // Host set-up on the player thread once the window exists: builds the player, connects
    // the event sink and fills the drive cache. False with the reason as the thread's error.
    bool SetUpHost();
    // True while rs_status is 110, 120 or 130.
    bool IsRipping() const;

  protected:
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wp, plat::LPARAM lp) override;

    // The variant's part of a rip job.
    virtual bool start_ripping() = 0;
    virtual void cancel_ripping() = 0;
    virtual void stop_ripping();
    // A tick of the ripping poll, a track-done message or the end of the player's rip.
    virtual void catch_cd_track_ripping_done() = 0;
    virtual void OnRipStateMessage(player::RipState state, player::RipEnd end) {}
    virtual void OnBeginWmaToMavo2() {}
    virtual void OnNextWmaToMavo2() {}

    void finish_ripping();
    void finish_ripping_as_cancel();
    void finish_ripping_as_error();

    // The last track index from `start` on whose rip the library holds (data tracks count
    // as held: the player copies only audio), -1 when none, kLibraryFailed when the library
    // cannot be read.
    static constexpr int kLibraryFailed = -2;
    int compare_medium_of_cd_and_lib(int start);
    // The ripped files of the selected tracks, in track order, from the library.
    bool BuildFileList(std::vector<std::filesystem::path>* files, std::vector<uint16_t>* tracks);
    // Sets rs_status 130 and starts the encoding of `files`; a refusal ends the job as an
    // error.
    void start_wave_to_mavo2_thread(std::vector<std::filesystem::path> files,
                                    std::vector<uint16_t> tracks);
    bool IsSelected(int trackIdx) const;
    // The next selected track index from `from` on, or rs_numTracks.
    int FindNextTrack(int from) const;
    bool IsAudioTrack(const player::Playlist& playlist, int item) const;
    void RaiseStatusEvent(uint32_t code, int32_t value);
    int32_t DriveValue(int32_t trackIdx) const {
        return (trackIdx << 16) | (rs_.rs_driveIdx & 0xFFFF);
    }
    void StartPollTimer();
    void StopPollTimer();
    plat::DWORD Now() const;

    CWmpThread* thread_;
    std::unique_ptr<player::MediaPlayer> player_;
    TAVIK_RIPPINGSTATUS rs_ = {};
    uint8_t selection_[TAVIK_SELECTION_BYTES] = {};
    int32_t bitRate_ = 0;
    std::shared_ptr<player::Playlist> ripPlaylist_;
    std::string ripMcdi_;
    char ripLetter_ = 0;
    std::vector<std::filesystem::path> files_;  // lossless rips to decode (version 10)
    std::vector<uint16_t> fileTracks_;
    size_t nextFile_ = 0;
    std::vector<std::filesystem::path> waveFiles_;
    std::unique_ptr<CConvertThread> convert_;
    bool cancelRequested_ = false;
    bool busy_ = false;
    bool pollTimer_ = false;
    int nextToReport_ = 0;  // next track index whose 220 is still due
    // Stage clock (debug flag 0x04).
    plat::DWORD ripStart_ = 0, decodeStart_ = 0, encodeStart_ = 0;

  private:
    struct DriveEntry {
        std::shared_ptr<player::Playlist> playlist;
        std::string toc;
        std::string specifier;
    };

    // player::PlayerEvents, on the player's event thread: each becomes a message.
    void OnCdromMediaChange(int drive) override;
    void OnDriveSetChange() override;
    void OnRipStateChange(int drive, player::RipState state, player::RipEnd end) override;
    void OnRipProgress(int drive, int item, int percent) override;
    void OnTrackRipped(int drive, int item, const player::LibraryItem& item2) override;
    void OnError(int drive, int code, const std::string& description) override;

    void update_wmp_cd_properties_cache();
    void cleanup_wmp_controls_cache();
    // Runs a request of the exports and always releases its caller.
    void HandleRequest(plat::UINT msg, CTavikReq_Base* request);
    template <typename Request>
    void AnswerAs(CTavikReq_Base* request);
    // The request's drive / disc / audio track, or null with its not-found (not-audio) flag.
    const DriveEntry* DriveOf(CTavikReq_CdDrive_Base& r) const;
    player::Playlist* DiscOf(CTavikReq_CdDrive_Base& r) const;
    player::Playlist* TrackOf(CTavikReq_Track_Base& r, bool* notAudio) const;
    void Answer(CTavikReqGetNumCdDrives& r);
    void Answer(CTavikReqGetCdDriveLetter& r);
    void Answer(CTavikReqIsCdMediaInCdDrive& r);
    void Answer(CTavikReqIsAudioCdMediaInCdDrive& r);
    void Answer(CTavikReqGetTitleOfCdMedia& r);
    void Answer(CTavikReqGetAuthorOfCdMedia& r);
    void Answer(CTavikReqGetTocOfCdMedia& r);
    void Answer(CTavikReqGetTotalTimeOfCdMedia& r);
    void Answer(CTavikReqGetNumTracksInCdMedia& r);
    void Answer(CTavikReqGetTitleOfTrack& r);
    void Answer(CTavikReqGetAuthorOfTrack& r);
    void Answer(CTavikReqGetTotalTimeOfTrack& r);
    void Answer(CTavikReqStartRipping& r);
    void Answer(CTavikReqGetRippingStatus& r);
    // A disc text: the playlist's `attribute`, or the table of contents for null.
    void AnswerDiscText(CTavikReq_GetText_CdDrive_Base& r, const char* attribute);
    void AnswerTrackText(CTavikReq_GetText_Track_Base& r, const char* attribute);
    void OnConvertReport(plat::WPARAM wp);
    void OnCdromMediaChangeMessage(int drive);
    void OnDeviceChangeMessage();
    void ShowStageTimes();
    void EndJob(int32_t status, uint32_t event, int32_t value);
    void ForgetOldRips();
    const DriveEntry* Drive(int index) const;

    std::vector<DriveEntry> drives_;
    uint32_t driveMask_ = 0;
    bool destroying_ = false;
};

class CKRemoteWmp10Dlg : public CKRemoteDlgBase {
  public:
    using CKRemoteDlgBase::CKRemoteDlgBase;

  protected:
    bool start_ripping() override;
    void cancel_ripping() override;
    void catch_cd_track_ripping_done() override;
    void OnRipStateMessage(player::RipState state, player::RipEnd end) override;
    void OnBeginWmaToMavo2() override;
    void OnNextWmaToMavo2() override;

  private:
    void CopyFinished();
};

class CKRemoteWmp11Dlg : public CKRemoteDlgBase {
  public:
    using CKRemoteDlgBase::CKRemoteDlgBase;

  protected:
    bool start_ripping() override;
    void cancel_ripping() override;
    void stop_ripping() override;
    void catch_cd_track_ripping_done() override;
    void OnRipStateMessage(player::RipState state, player::RipEnd end) override;

  private:
    int ripState_ = RIPST_IDLE;
};

}  // namespace tavik

#endif  // RIPPING_HOST_H
