/*
 * Runs the window that serves one rip thread. Player callbacks arrive on the player's event thread
 * and only post messages; WindowProc handles those, together with request and conversion-report
 * messages, on the window's own thread. Requests carry an object in lParam and are answered from a
 * per-drive cache that update_wmp_cd_properties_cache rebuilds on media and drive changes. A rip
 * job moves rs_.rs_status through track ripping, WMA-to-WAV decoding (CKRemoteWmp10Dlg only) and
 * WAV encoding on a CConvertThread, raising a status event through thread_ at each step.
 * CKRemoteWmp10Dlg copies the whole disc and decodes each ripped file in turn, while
 * CKRemoteWmp11Dlg rips only the selected tracks and goes straight to encoding. Every job ends
 * through EndJob.
 */
#include "host.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "platform/codepage.h"
#include "platform/ui_port.h"
#include "ripping/strings.h"
#include "trace.h"
#include "wma_to_wave.h"
#include "wmp_thread.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// Leading decimal number of a text, -1 when it starts with none.
int LeadingNumber(std::string_view s) {
    // Stays -1 until the first digit is seen. For example, "07 Song.wav" gives 7 and "Song.wav"
    // gives -1. The scan stops once the value passes 100000, so a long run of digits cannot
    // overflow the int.
    int n = -1;
    for (char c : s) {
        if (c < '0' || c > '9')
            break;
        n = (n < 0 ? 0 : n) * 10 + (c - '0');
        if (n > 100000)
            break;
    }
    return n;
}

// The comparison is purely lexical: each component of the normalised folder must equal the
// component at the same position in the file. So "/w/rip/01.wma" is inside "/w/rip/", but
// "/w/ripx/01.wma" is not, because components are compared whole. A file path equal to the folder
// also counts as inside.
bool IsInside(const fs::path& file, const fs::path& folder) {
    const fs::path f = file.lexically_normal();
    const fs::path d = folder.lexically_normal();
    auto fi = f.begin();
    for (auto di = d.begin(); di != d.end(); ++di) {
        if (di->empty())
            continue;  // the trailing separator of a folder
        if (fi == f.end() || *fi != *di)
            return false;
        ++fi;
    }
    return true;
}

}  // namespace

CKRemoteDlgBase::CKRemoteDlgBase(CWmpThread* thread) : thread_(thread) {}

CKRemoteDlgBase::~CKRemoteDlgBase() {
    // The sink is cleared before the player is released, so the player keeps no pointer to this
    // object while it is being torn down. Resetting convert_ runs CConvertThread's destructor,
    // which stops and waits for the encoding thread.
    if (player_)
        player_->SetEventSink(nullptr);
    convert_.reset();
    player_.reset();
}

plat::DWORD CKRemoteDlgBase::Now() const {
    return plat::GetTickCount();
}

bool CKRemoteDlgBase::SetUpHost() {
    player_ = player::MediaPlayer::Create(thread_->Settings().player);
    if (!player_) {
        // The error code is left on the owning thread so whoever started it can learn why setup
        // failed.
        thread_->SetLastErrorCode(TAVIK_ERR_CONTROL_CREATE);
        return false;
    }
    player_->SetEventSink(this);
    update_wmp_cd_properties_cache();
    return true;
}

bool CKRemoteDlgBase::IsRipping() const {
    // Only these three statuses mean a job is active. Every other status, including finished,
    // cancelled and error, lets new requests through.
    return rs_.rs_status == TAVIKST_NOWTRACKRIPPING || rs_.rs_status == TAVIKST_NOWWMATOWAVE ||
           rs_.rs_status == TAVIKST_NOWWAVETOMAVO2;
}

// --- The player's events, on its event thread ------------------------------------------------

void CKRemoteDlgBase::OnCdromMediaChange(int drive) {
    // Each player callback only posts a message. The real work runs later in WindowProc on the
    // window's thread, where rs_ and the drive cache are touched.
    PostMessage(WM_TAVIK_WMP_CDROMMEDIACHANGE, static_cast<plat::WPARAM>(drive));
}

void CKRemoteDlgBase::OnDriveSetChange() {
    PostMessage(WM_TAVIK_WMP_DETECTEDDEVICECHANGE);
}

void CKRemoteDlgBase::OnRipStateChange(int drive, player::RipState state, player::RipEnd end) {
    // The state goes in the low word and the drive in the high word; WindowProc splits them again
    // with LOWORD and HIWORD.
    PostMessage(WM_TAVIK_WMP_CdromRipStateChange,
                plat::MAKEWPARAM(static_cast<plat::WORD>(state), static_cast<plat::WORD>(drive)),
                static_cast<plat::LPARAM>(end));
}

void CKRemoteDlgBase::OnRipProgress(int drive, int item, int percent) {
    // The item and percent are packed, but the handler ignores them and reports
    // rs_.rs_rippingTrackIdx instead.
    PostMessage(WM_TAVIK_WMP_CDRIPPINGPROGRESS,
                plat::MAKEWPARAM(static_cast<plat::WORD>(percent), static_cast<plat::WORD>(item)));
}

void CKRemoteDlgBase::OnTrackRipped(int drive, int item, const player::LibraryItem&) {
    PostMessage(WM_TAVIK_WMP_CDTRACKRIPPINGDONE, static_cast<plat::WPARAM>(item));
}

void CKRemoteDlgBase::OnError(int drive, int code, const std::string& description) {
    TraceF(" player error on drive %d: %s (%s)", drive, description.c_str(),
           player::PlayerResultName(code));
    PostMessage(WM_TAVIK_WMP_ERROR, static_cast<plat::WPARAM>(drive),
                static_cast<plat::LPARAM>(code));
}

// --- Messages ----------------------------------------------------------------------------------

plat::LRESULT CKRemoteDlgBase::WindowProc(plat::UINT msg, plat::WPARAM wp, plat::LPARAM lp) {
    if (msg >= TAVIK_MSG_REQ_FIRST && msg <= TAVIK_MSG_REQ_LAST) {
        // Cancel comes without a request object and bypasses HandleRequest. It acts only while a
        // job is active and is otherwise ignored.
        if (msg == TAVIK_MSG_REQ_CANCEL) {
            if (IsRipping()) {
                cancelRequested_ = true;
                cancel_ripping();
            }
            return 0;
        }
        HandleRequest(msg, reinterpret_cast<CTavikReq_Base*>(lp));
        return 0;
    }
    switch (msg) {
        case WM_TAVIK_QUIT:
            DestroyWindow();
            return 0;
        case WM_TAVIK_BEGINWMATOMAVO2:
            OnBeginWmaToMavo2();
            return 0;
        case WM_TAVIK_NEXTWMATOMAVO2:
            OnNextWmaToMavo2();
            return 0;
        case WM_TAVIK_WMP_DOCKEDSTATECHANGE:
        case WM_TAVIK_WMP_PLAYERRECONNECT:
            // Our player has no window of its own to dock and never disconnects: refresh only.
            update_wmp_cd_properties_cache();
            return 0;
        case WM_TAVIK_WMP_CDROMMEDIACHANGE:
            OnCdromMediaChangeMessage(static_cast<int>(wp));
            return 0;
        case WM_TAVIK_WMP_ERROR:
            // A player error ends the job only while tracks are being ripped, and only for the
            // drive of the job; errors in later stages or on other drives are dropped.
            if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING && static_cast<int>(wp) == rs_.rs_driveIdx)
                finish_ripping_as_error();
            return 0;
        case WM_TAVIK_WMP_CDRIPPINGPROGRESS:
            if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING)
                RaiseStatusEvent(TAVIKEV_TRACKRIPPING, DriveValue(rs_.rs_rippingTrackIdx));
            return 0;
        case WM_TAVIK_WMP_CDTRACKRIPPINGDONE:
            if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING)
                catch_cd_track_ripping_done();
            return 0;
        case WM_TAVIK_WMP_CdromRipStateChange:
            if (static_cast<int>(plat::HIWORD(wp)) == rs_.rs_driveIdx)
                OnRipStateMessage(static_cast<player::RipState>(plat::LOWORD(wp)),
                                  static_cast<player::RipEnd>(lp));
            return 0;
        case WM_TAVIK_WMP_DETECTEDDEVICECHANGE:
            OnDeviceChangeMessage();
            return 0;
        case WM_TAVIK_CONVERT_REPORT:
            OnConvertReport(wp);
            return 0;
        case plat::WM_TIMER:
            // The poll timer is a second trigger for the same library check, so a completed track
            // is still found if no track-done message arrives.
            if (wp == kRipPollTimer && rs_.rs_status == TAVIKST_NOWTRACKRIPPING)
                catch_cd_track_ripping_done();
            return 0;
        case plat::WM_DESTROY:
            // A job still running ends without its final event: the library is shutting down.
            destroying_ = true;
            // The job is stopped before the player is released, because stop_ripping calls into
            // player_.
            if (IsRipping())
                stop_ripping();
            if (player_)
                player_->SetEventSink(nullptr);
            cleanup_wmp_controls_cache();
            player_.reset();
            plat::PostQuitMessage(0);
            // Signals completion last, after the player and cache are gone, releasing whoever
            // waits on the thread.
            thread_->Completion().Set();
            return 0;
        default:
            return Window::WindowProc(msg, wp, lp);
    }
}

// --- Drive cache -------------------------------------------------------------------------------

void CKRemoteDlgBase::update_wmp_cd_properties_cache() {
    // The cache is emptied first, so without a player every drive lookup fails. A null playlist in
    // an entry means no disc; the TOC is read only when the disc lists at least one item.
    drives_.clear();
    if (!player_)
        return;
    driveMask_ = player_->CdDriveMask();
    const int count = player_->DriveCount();
    for (int i = 0; i < count; ++i) {
        DriveEntry e;
        e.specifier = player_->DriveSpecifier(i);
        e.playlist = player_->GetPlaylist(i);
        if (e.playlist && e.playlist->Count() >= 1)
            e.toc = e.playlist->GetAttribute(player::kAttrMcdi);
        drives_.push_back(std::move(e));
    }
}

void CKRemoteDlgBase::cleanup_wmp_controls_cache() {
    drives_.clear();
    ripPlaylist_.reset();
}

const CKRemoteDlgBase::DriveEntry* CKRemoteDlgBase::Drive(int index) const {
    // Any index outside the cache, including a negative one, gives null.
    if (index < 0 || index >= static_cast<int>(drives_.size()))
        return nullptr;
    return &drives_[static_cast<size_t>(index)];
}

bool CKRemoteDlgBase::IsAudioTrack(const player::Playlist& playlist, int item) const {
    // A track counts as audio when both attributes have a non-empty value; the values themselves
    // are not inspected.
    return !playlist.GetItemAttribute(item, player::kAttrTrackNumber).empty() &&
           !playlist.GetItemAttribute(item, player::kAttrCdTrackEnabled).empty();
}

// --- Requests ----------------------------------------------------------------------------------

void CKRemoteDlgBase::HandleRequest(plat::UINT msg, CTavikReq_Base* request) {
    // Whatever happens, the caller waiting for this request is released.
    struct Release {
        CWmpThread* thread;
        ~Release() { thread->Completion().Set(); }
    } release{thread_};
    // Refused are: a null request, a number that does not match the message, no player, and
    // anything other than a status query while a job runs. A refused request returns with its
    // result fields untouched.
    if (!request || request->number != static_cast<int32_t>(msg - TAVIK_MSG_REQ_BASE) || !player_ ||
        (IsRipping() && request->number != kReqGetRippingStatus)) {
        return;
    }
    switch (request->number) {
        case kReqGetNumCdDrives:
            AnswerAs<CTavikReqGetNumCdDrives>(request);
            break;
        case kReqGetCdDriveLetter:
            AnswerAs<CTavikReqGetCdDriveLetter>(request);
            break;
        case kReqIsCdMediaInCdDrive:
            AnswerAs<CTavikReqIsCdMediaInCdDrive>(request);
            break;
        case kReqIsAudioCdMediaInCdDrive:
            AnswerAs<CTavikReqIsAudioCdMediaInCdDrive>(request);
            break;
        case kReqGetTitleOfCdMedia:
            AnswerAs<CTavikReqGetTitleOfCdMedia>(request);
            break;
        case kReqGetAuthorOfCdMedia:
            AnswerAs<CTavikReqGetAuthorOfCdMedia>(request);
            break;
        case kReqGetTocOfCdMedia:
            AnswerAs<CTavikReqGetTocOfCdMedia>(request);
            break;
        case kReqGetTotalTimeOfCdMedia:
            AnswerAs<CTavikReqGetTotalTimeOfCdMedia>(request);
            break;
        case kReqGetNumTracksInCdMedia:
            AnswerAs<CTavikReqGetNumTracksInCdMedia>(request);
            break;
        case kReqGetTitleOfTrack:
            AnswerAs<CTavikReqGetTitleOfTrack>(request);
            break;
        case kReqGetAuthorOfTrack:
            AnswerAs<CTavikReqGetAuthorOfTrack>(request);
            break;
        case kReqGetTotalTimeOfTrack:
            AnswerAs<CTavikReqGetTotalTimeOfTrack>(request);
            break;
        case kReqStartRipping:
            AnswerAs<CTavikReqStartRipping>(request);
            break;
        case kReqGetRippingStatus:
            AnswerAs<CTavikReqGetRippingStatus>(request);
            break;
        default:
            break;
    }
}

template <typename Request>
void CKRemoteDlgBase::AnswerAs(CTavikReq_Base* request) {
    // The number matched; the object must also be of the class that number stands for.
    if (auto* r = dynamic_cast<Request*>(request))
        Answer(*r);
}

const CKRemoteDlgBase::DriveEntry* CKRemoteDlgBase::DriveOf(CTavikReq_CdDrive_Base& r) const {
    // A bad drive index is reported through the request's notFound flag rather than through a
    // return code.
    const DriveEntry* e = Drive(r.driveIdx);
    if (!e)
        r.notFound = true;
    return e;
}

player::Playlist* CKRemoteDlgBase::DiscOf(CTavikReq_CdDrive_Base& r) const {
    // A drive without a disc is also reported as notFound, so callers cannot tell it apart from a
    // bad index.
    const DriveEntry* e = DriveOf(r);
    if (e && !e->playlist)
        r.notFound = true;
    return e ? e->playlist.get() : nullptr;
}

// Checks run in this order: drive, disc, track index range, audio. A data track sets the separate
// notAudio flag through the pointer, so a caller can tell it apart from a missing track.
player::Playlist* CKRemoteDlgBase::TrackOf(CTavikReq_Track_Base& r, bool* notAudio) const {
    player::Playlist* p = DiscOf(r);
    if (!p)
        return nullptr;
    if (r.trackIdx < 0 || r.trackIdx >= p->Count()) {
        r.notFound = true;
        return nullptr;
    }
    if (!IsAudioTrack(*p, r.trackIdx)) {
        *notAudio = true;
        return nullptr;
    }
    return p;
}

void CKRemoteDlgBase::Answer(CTavikReqGetNumCdDrives& r) {
    // This is the count in the cache, as of the last refresh.
    r.count = static_cast<int32_t>(drives_.size());
    r.done = true;
}

void CKRemoteDlgBase::Answer(CTavikReqGetCdDriveLetter& r) {
    if (const DriveEntry* e = DriveOf(r)) {
        // Only the first character of the specifier is used. An empty specifier leaves letter
        // unchanged, but the request is still marked done.
        if (!e->specifier.empty())
            r.letter = static_cast<char16_t>(e->specifier[0]);
        r.done = true;
    }
}

void CKRemoteDlgBase::Answer(CTavikReqIsCdMediaInCdDrive& r) {
    if (const DriveEntry* e = DriveOf(r)) {
        r.present = e->playlist ? 1 : 0;
        r.done = true;
    }
}

void CKRemoteDlgBase::Answer(CTavikReqIsAudioCdMediaInCdDrive& r) {
    if (const DriveEntry* e = DriveOf(r)) {
        // The disc counts as audio only when it has at least one item and every item is audio. The
        // loop stops at the first data track, so ten audio tracks plus one data track give 0.
        bool audio = e->playlist && e->playlist->Count() >= 1;
        for (int i = 0; audio && i < e->playlist->Count(); ++i)
            audio = IsAudioTrack(*e->playlist, i);
        r.present = audio ? 1 : 0;
        r.done = true;
    }
}

void CKRemoteDlgBase::AnswerDiscText(CTavikReq_GetText_CdDrive_Base& r, const char* attribute) {
    if (player::Playlist* p = DiscOf(r)) {
        // A null attribute means the TOC, taken from the cache filled at refresh rather than from
        // the playlist. Drive() cannot be null here because DiscOf succeeded. The text is
        // converted from the ANSI code page to UTF-16.
        const std::string text = attribute ? p->GetAttribute(attribute) : Drive(r.driveIdx)->toc;
        r.text.Fill(plat::AnsiToUtf16(text));
        r.done = true;
    }
}

void CKRemoteDlgBase::Answer(CTavikReqGetTitleOfCdMedia& r) {
    AnswerDiscText(r, player::kAttrTitle);
}

void CKRemoteDlgBase::Answer(CTavikReqGetAuthorOfCdMedia& r) {
    AnswerDiscText(r, player::kAttrArtist);
}

void CKRemoteDlgBase::Answer(CTavikReqGetTocOfCdMedia& r) {
    AnswerDiscText(r, nullptr);
}

void CKRemoteDlgBase::Answer(CTavikReqGetTotalTimeOfCdMedia& r) {
    if (player::Playlist* p = DiscOf(r)) {
        // atoi gives 0 for an empty or non-numeric attribute.
        r.seconds = std::atoi(p->GetAttribute(player::kAttrTotalDuration).c_str());
        r.done = true;
    }
}

void CKRemoteDlgBase::Answer(CTavikReqGetNumTracksInCdMedia& r) {
    if (player::Playlist* p = DiscOf(r)) {
        r.count = p->Count();
        r.done = true;
    }
}

void CKRemoteDlgBase::AnswerTrackText(CTavikReq_GetText_Track_Base& r, const char* attribute) {
    if (player::Playlist* p = TrackOf(r, &r.notAudio)) {
        r.text.Fill(plat::AnsiToUtf16(p->GetItemAttribute(r.trackIdx, attribute)));
        r.done = true;
    }
}

void CKRemoteDlgBase::Answer(CTavikReqGetTitleOfTrack& r) {
    AnswerTrackText(r, player::kAttrTitle);
}

void CKRemoteDlgBase::Answer(CTavikReqGetAuthorOfTrack& r) {
    AnswerTrackText(r, player::kAttrArtist);
}

void CKRemoteDlgBase::Answer(CTavikReqGetTotalTimeOfTrack& r) {
    if (player::Playlist* p = TrackOf(r, &r.notAudio)) {
        r.seconds = std::atoi(p->GetItemAttribute(r.trackIdx, player::kAttrDuration).c_str());
        r.done = true;
    }
}

void CKRemoteDlgBase::Answer(CTavikReqGetRippingStatus& r) {
    // This is the one request answered during a job; the caller gets a copy of the whole status
    // struct.
    r.status = rs_;
    r.done = true;
}

bool CKRemoteDlgBase::IsSelected(int trackIdx) const {
    if (trackIdx < 0 || trackIdx >= TAVIK_MAX_TRACKS)
        return false;
    // Eight tracks per byte, lowest bit first. For example, track index 10 is bit 2 of byte 1.
    return (selection_[trackIdx >> 3] >> (trackIdx & 7)) & 1;
}

int CKRemoteDlgBase::FindNextTrack(int from) const {
    // Returns rs_.rs_numTracks when no selected track remains; callers use that value as the end
    // marker. A negative start is clamped to 0.
    for (int i = std::max(from, 0); i < rs_.rs_numTracks; ++i) {
        if (IsSelected(i))
            return i;
    }
    return rs_.rs_numTracks;
}

void CKRemoteDlgBase::Answer(CTavikReqStartRipping& req) {
    const DriveEntry* e = Drive(req.driveIdx);
    // These refusals leave rs_ untouched, so a later status query still shows the previous job.
    if (!e || !e->playlist || e->playlist->Count() < 1 || e->playlist->Count() > TAVIK_MAX_TRACKS) {
        req.notFound = true;
        return;
    }
    const player::Playlist& p = *e->playlist;
    const int count = p.Count();
    // The selection is copied before it is checked, because IsSelected reads selection_. For
    // example, with 12 tracks on the disc, bit 12 (a 13th track) makes valid false.
    std::copy(std::begin(req.selection), std::end(req.selection), std::begin(selection_));
    bool any = false;
    bool valid = true;
    for (int i = 0; i < TAVIK_MAX_TRACKS; ++i) {
        if (!IsSelected(i))
            continue;
        any = true;
        if (i >= count || !IsAudioTrack(p, i))
            valid = false;
    }
    // rs_ is reset and the drive and track count are filled in before any refusal, so a status
    // query after an invalid selection reports TAVIKST_ERROR for this drive.
    rs_ = {};
    rs_.rs_driveIdx = req.driveIdx;
    rs_.rs_numTracks = count;
    if (!valid || !any) {
        // A track beyond the disc, a data track, or nothing to rip.
        TraceF(" start ripping refused: selection does not fit the %d tracks", count);
        rs_.rs_status = TAVIKST_ERROR;
        return;
    }
    rs_.rs_status = TAVIKST_NOWTRACKRIPPING;
    bitRate_ = req.bitRate;
    ripPlaylist_ = e->playlist;
    ripMcdi_ = e->toc;
    ripLetter_ = e->specifier.empty() ? 0 : e->specifier[0];
    cancelRequested_ = false;
    busy_ = false;
    nextToReport_ = 0;
    files_.clear();
    fileTracks_.clear();
    waveFiles_.clear();
    nextFile_ = 0;
    // Must run before the rip starts, otherwise items left by earlier jobs would match this job's
    // disc and track numbers.
    ForgetOldRips();
    // All three stamps start here; later stages overwrite decodeStart_ and encodeStart_ when they
    // begin, so a skipped stage shows as about 0 ms.
    ripStart_ = decodeStart_ = encodeStart_ = Now();
    if (!start_ripping()) {
        // stop_ripping clears whatever start_ripping set up. NotifyFinishedRipping is not called
        // here, matching the fact that NotifyStartedRipping has not been called yet.
        stop_ripping();
        rs_.rs_status = TAVIKST_ERROR;
        return;
    }
    // Marked here, before the caller wakes: a job that ends at once must not leave the mark.
    thread_->NotifyStartedRipping();
    req.done = true;
}

// Library items of earlier jobs whose files lay in the work folder, emptied before this job:
// they must not count as this job's rips.
void CKRemoteDlgBase::ForgetOldRips() {
    std::vector<player::LibraryItem> items;
    // If the library cannot be listed, nothing is removed and the job goes on.
    if (player_->Library().Items(&items) != player::kLibraryOk)
        return;
    for (const auto& item : items) {
        if (IsInside(fs::path(item.Get(player::kAttrSourceUrl)), thread_->WorkFolder()))
            player_->Library().Remove(item.id);
    }
}

// --- Rip job -----------------------------------------------------------------------------------

void CKRemoteDlgBase::StartPollTimer() {
    // pollTimer_ records the timer, so StopPollTimer kills it only when it was set and can be
    // called any number of times.
    SetTimer(kRipPollTimer, thread_->Settings().pollMs);
    pollTimer_ = true;
}

void CKRemoteDlgBase::StopPollTimer() {
    if (pollTimer_)
        KillTimer(kRipPollTimer);
    pollTimer_ = false;
}

// Returns the index of the last track in the run from start whose rip is already in the library
// (matched by CD source, this disc's TOC and track number). Data tracks do not stop the run.
// Returns -1 when the first audio track at start is missing, and kLibraryFailed on a library
// error. Example: start 0, tracks 0 and 1 held, track 2 not held gives 1.
int CKRemoteDlgBase::compare_medium_of_cd_and_lib(int start) {
    if (!ripPlaylist_)
        return kLibraryFailed;
    std::vector<player::LibraryItem> items;
    if (player_->Library().Items(&items) != player::kLibraryOk)
        return kLibraryFailed;
    std::vector<std::string> held;
    for (const auto& item : items) {
        if (item.Get(player::kAttrSourceMedium) == player::kSourceMediumCd &&
            item.Get(player::kAttrSourceDisc) == ripMcdi_) {
            held.push_back(item.Get(player::kAttrLibTrackNumber));
        }
    }
    int last = -1;
    for (int i = std::max(start, 0); i < ripPlaylist_->Count(); ++i) {
        if (IsAudioTrack(*ripPlaylist_, i)) {
            const std::string number = ripPlaylist_->GetItemAttribute(i, player::kAttrTrackNumber);
            if (std::find(held.begin(), held.end(), number) == held.end())
                break;
        }
        last = i;
    }
    return last;
}

// Keeps only library items that have a track number, whose file name starts with that same number,
// whose track is selected, that come from this disc, and that lie in the work folder. For example,
// "03 Title.wma" with track number "3" needs selection bit 2. The map yields files in ascending
// track order. It returns true with empty lists when nothing matches.
bool CKRemoteDlgBase::BuildFileList(std::vector<fs::path>* files, std::vector<uint16_t>* tracks) {
    std::vector<player::LibraryItem> items;
    if (player_->Library().Items(&items) != player::kLibraryOk)
        return false;
    std::map<int, fs::path> byTrack;  // a later rip of a track replaces an earlier one
    for (const auto& item : items) {
        const std::string number = item.Get(player::kAttrLibTrackNumber);
        if (number.empty())
            continue;
        const fs::path source = item.Get(player::kAttrSourceUrl);
        const int n = LeadingNumber(source.filename().string());
        // n is 1-based, as in the file name, while IsSelected takes a 0-based index.
        if (n < 1 || n > TAVIK_MAX_TRACKS || n != std::atoi(number.c_str()) || !IsSelected(n - 1))
            continue;
        if (item.Get(player::kAttrSourceDisc) != ripMcdi_ ||
            !IsInside(source, thread_->WorkFolder()))
            continue;
        byTrack[n] = source;
    }
    files->clear();
    tracks->clear();
    for (const auto& [n, path] : byTrack) {
        files->push_back(path);
        tracks->push_back(static_cast<uint16_t>(n));
    }
    return true;
}

void CKRemoteDlgBase::start_wave_to_mavo2_thread(std::vector<fs::path> files,
                                                 std::vector<uint16_t> tracks) {
    // Status and time stamp are set before the thread exists, so its first report passes the check
    // in OnConvertReport.
    rs_.rs_status = TAVIKST_NOWWAVETOMAVO2;
    encodeStart_ = Now();
    convert_ = std::make_unique<CConvertThread>();
    convert_->SetPauseMs(thread_->Settings().convertPauseMs);
    // SetUp refuses lists that are empty, uneven or longer than 99 entries, and a bit rate of 0 or
    // less. Every refusal ends the job as an error, including an empty selection that was passed
    // on.
    if (!convert_->SetUp(std::move(files), std::move(tracks), GetSafeHwnd(), thread_->WorkFolder(),
                         bitRate_) ||
        !convert_->Start()) {
        Trace(" conversion thread refused");
        finish_ripping_as_error();
    }
}

void CKRemoteDlgBase::OnConvertReport(plat::WPARAM wp) {
    // Reports that arrive after the job has left the encoding stage are dropped.
    if (rs_.rs_status != TAVIKST_NOWWAVETOMAVO2)
        return;
    // wParam is (track << 16) | code. For example, 0x00030015 means code 21 (track done) for track
    // 3.
    const int code = plat::LOWORD(wp);
    const int track = plat::HIWORD(wp);
    switch (code) {
        case kConvertTrackBegin:
            rs_.rs_waveToMavo2Idx = track;
            RaiseStatusEvent(TAVIKEV_WAVETOMAVO2START, DriveValue(track));
            return;
        case kConvertTrackDone:
            rs_.rs_waveToMavo2Idx = track;
            RaiseStatusEvent(TAVIKEV_WAVETOMAVO2DONE, DriveValue(track));
            return;
        default:
            break;
    }
    // A pending cancel wins over every end code, so a job cancelled while its last track finishes
    // still ends as cancelled. Any end code not listed, such as kConvertFailed, ends as an error.
    if (cancelRequested_ || thread_->IsCancelRequested() || code == kConvertStopped)
        finish_ripping_as_cancel();
    else if (code == kConvertAllDone)
        finish_ripping();
    else
        finish_ripping_as_error();
    if (DebugFlags() & TAVIK_DEBUG_SHOWTIMES)
        ShowStageTimes();
}

void CKRemoteDlgBase::ShowStageTimes() {
    // Each figure is the difference between two tick counts, from the stamps set as each stage
    // began.
    const plat::DWORD end = Now();
    char text[256];
    std::snprintf(
        text, sizeof text, "Ripping: %u ms\nConversion: %u ms\nEncoding: %u ms\nTotal: %u ms",
        static_cast<unsigned>(decodeStart_ - ripStart_),
        static_cast<unsigned>(encodeStart_ - decodeStart_),
        static_cast<unsigned>(end - encodeStart_), static_cast<unsigned>(end - ripStart_));
    plat::MessageBox(nullptr, text, "Time measured.", plat::MB_OK | plat::MB_ICONINFORMATION);
}

void CKRemoteDlgBase::stop_ripping() {
    // The timer stops first, so no poll runs during teardown. Stop() waits for the encoder to
    // finish its current track before the player's rip is stopped.
    StopPollTimer();
    if (convert_) {
        convert_->Stop();
        convert_.reset();
    }
    // Stop the player's rip (also the lossless whole-disc copy when the job ends early); the
    // next job may start only once it has really ended.
    const int drive = rs_.rs_driveIdx;
    if (player_ && drive >= 0) {
        player_->StopRip(drive);
        // Waits at most 500 rounds of 10 ms, about five seconds, and then goes on even if the
        // drive still reports ripping.
        for (int i = 0; i < 500 && player_->GetRipState(drive) == player::RipState::wmprsRipping;
             ++i) {
            plat::RealSleep(10);
        }
    }
    ripPlaylist_.reset();
    busy_ = false;
}

void CKRemoteDlgBase::EndJob(int32_t status, uint32_t event, int32_t value) {
    // The final status is set before stop_ripping, so IsRipping is already false. During
    // WM_DESTROY no event is raised.
    rs_.rs_status = status;
    stop_ripping();
    thread_->NotifyFinishedRipping();
    if (!destroying_)
        RaiseStatusEvent(event, value);
}

void CKRemoteDlgBase::finish_ripping() {
    EndJob(TAVIKST_FINISHED, TAVIKEV_RIPPINGFINISHED, rs_.rs_driveIdx);
}

void CKRemoteDlgBase::finish_ripping_as_cancel() {
    EndJob(TAVIKST_CANCELLED, TAVIKEV_RIPPINGCANCELLED, rs_.rs_driveIdx);
}

void CKRemoteDlgBase::finish_ripping_as_error() {
    // The index is read from the stage reached, before EndJob overwrites the status.
    int32_t track = 0;
    if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING)
        track = rs_.rs_rippingTrackIdx;
    else if (rs_.rs_status == TAVIKST_NOWWMATOWAVE)
        track = rs_.rs_wmaToWaveIdx;
    else if (rs_.rs_status == TAVIKST_NOWWAVETOMAVO2)
        track = rs_.rs_waveToMavo2Idx;
    EndJob(TAVIKST_ERROR, TAVIKEV_RIPPINGERROR, DriveValue(track));
}

void CKRemoteDlgBase::RaiseStatusEvent(uint32_t code, int32_t value) {
    // The receiver gets a snapshot of rs_. Callers recheck rs_.rs_status after each raise, because
    // the job may have ended by the time it returns.
    const TAVIK_RIPPINGSTATUS copy = rs_;
    thread_->RaiseEvent(code, value, &copy);
}

// --- CD and drive changes ----------------------------------------------------------------------

void CKRemoteDlgBase::OnCdromMediaChangeMessage(int drive) {
    // The letter is taken before the refresh, which can drop or reorder entries. The ripping drive
    // is then matched by letter, not by index.
    const DriveEntry* e = Drive(drive);
    const char letter = e && !e->specifier.empty() ? e->specifier[0] : 0;
    update_wmp_cd_properties_cache();
    if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING && letter != 0 && letter == ripLetter_) {
        Trace(" the disc of the ripping drive changed");
        finish_ripping_as_error();
        return;
    }
    thread_->RaiseEvent(TAVIKEV_CDMEDIACHANGE, drive, nullptr);
}

void CKRemoteDlgBase::OnDeviceChangeMessage() {
    update_wmp_cd_properties_cache();
    if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING && ripLetter_ != 0 &&
        !(driveMask_ & (1u << (ripLetter_ - 'A')))) {
        Trace(" the ripping drive disappeared");
        finish_ripping_as_error();
        return;
    }
    thread_->RaiseEvent(TAVIKEV_CDMEDIACHANGE, TAVIK_DRIVESET_CHANGED, nullptr);
}

// --- Lossless host: the whole disc, decoded to WAV ---------------------------------------------

bool CKRemoteWmp10Dlg::start_ripping() {
    // For example, drive 1 gives "CopyFromCD?AutoCopy:1". Progress is then found by polling the
    // library and through rip-state messages.
    const std::string task = "CopyFromCD?AutoCopy:" + std::to_string(rs_.rs_driveIdx);
    const int rc = player_->ShowTaskPane(task);
    if (rc != player::kPlayerOk) {
        TraceF(" %s refused: %s", task.c_str(), player::PlayerResultName(rc));
        return false;
    }
    StartPollTimer();
    return true;
}

void CKRemoteWmp10Dlg::cancel_ripping() {
    // The copy of the disc always completes; the flag is honoured at the next step.
    if (rs_.rs_status == TAVIKST_NOWWAVETOMAVO2) {
        // While encoding, the thread finishes its current track and then reports kConvertStopped,
        // which OnConvertReport turns into a cancel.
        if (convert_)
            convert_->RequestStop();
        else
            finish_ripping_as_cancel();
    }
}

void CKRemoteWmp10Dlg::catch_cd_track_ripping_done() {
    if (busy_ || rs_.rs_status != TAVIKST_NOWTRACKRIPPING)
        return;
    // last >= rs_.rs_numTracks means the library matched more tracks than the disc had when the
    // job started.
    const int last = compare_medium_of_cd_and_lib(nextToReport_);
    if (last == kLibraryFailed || last >= rs_.rs_numTracks) {
        finish_ripping_as_error();
        return;
    }
    // Each index in the run is reported in order. The loop leaves as soon as a status event has
    // ended the job.
    for (int i = nextToReport_; i <= last; ++i) {
        rs_.rs_rippingTrackIdx = i;
        RaiseStatusEvent(TAVIKEV_TRACKRIPPINGDONE, DriveValue(i));
        nextToReport_ = i + 1;
        if (rs_.rs_status != TAVIKST_NOWTRACKRIPPING)
            return;
    }
    // Once every track index has been reported, the copy counts as complete.
    if (nextToReport_ < rs_.rs_numTracks)
        rs_.rs_rippingTrackIdx = nextToReport_;
    else
        CopyFinished();
}

void CKRemoteWmp10Dlg::CopyFinished() {
    rs_.rs_status = TAVIKST_NOWWMATOWAVE;
    StopPollTimer();
    decodeStart_ = Now();
    // This sleep blocks the window thread. Posting the next step afterwards, instead of calling
    // it, lets messages already queued, such as a cancel, be handled first.
    plat::Sleep(thread_->Settings().copySettleMs);
    if (cancelRequested_ || thread_->IsCancelRequested())
        finish_ripping_as_cancel();
    else
        PostMessage(WM_TAVIK_BEGINWMATOMAVO2);
}

void CKRemoteWmp10Dlg::OnRipStateMessage(player::RipState state, player::RipEnd end) {
    // Only a stop during track ripping matters here; every other state change is ignored.
    if (state != player::RipState::wmprsStopped || rs_.rs_status != TAVIKST_NOWTRACKRIPPING)
        return;
    // The copy ended: whatever it left out of the library will never come.
    catch_cd_track_ripping_done();
    // The final library check has not ended the job, so some tracks never arrived.
    if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING) {
        Trace(" the disc copy ended before every track was ripped");
        finish_ripping_as_error();
    }
}

void CKRemoteWmp10Dlg::OnBeginWmaToMavo2() {
    if (rs_.rs_status != TAVIKST_NOWWMATOWAVE)
        return;
    // An empty list ends the job here, before any decoding starts.
    if (!BuildFileList(&files_, &fileTracks_) || files_.empty()) {
        Trace(" no ripped files of the selected tracks");
        finish_ripping_as_error();
        return;
    }
    nextFile_ = 0;
    waveFiles_.clear();
    plat::Sleep(thread_->Settings().decodePauseMs);
    // Each file is decoded in its own posted message, so cancels and status queries are handled
    // between files.
    PostMessage(WM_TAVIK_NEXTWMATOMAVO2);
}

void CKRemoteWmp10Dlg::OnNextWmaToMavo2() {
    if (rs_.rs_status != TAVIKST_NOWWMATOWAVE)
        return;
    if (nextFile_ >= files_.size()) {
        start_wave_to_mavo2_thread(waveFiles_, fileTracks_);
        return;
    }
    const fs::path& source = files_[nextFile_];
    // Track numbers are 1-based; status events take the 0-based index.
    const int track = fileTracks_[nextFile_] - 1;
    rs_.rs_wmaToWaveIdx = track;
    RaiseStatusEvent(TAVIKEV_WMATOWAVESTART, DriveValue(track));
    if (rs_.rs_status != TAVIKST_NOWWMATOWAVE)
        return;
    fs::path wave = source;
    std::string extension = ".";
    // The WAV file sits next to the ripped file, with only the extension replaced.
    extension += res::LoadString(res::IDS_TAVIK_WAVEXT);
    wave.replace_extension(extension);

    // The decode blocks this thread for a whole file; the player's events wait meanwhile.
    player_->SetEventSink(nullptr);
    CWmaToWaveConverter converter;
    // A failed Open skips Convert, but Close always runs.
    int32_t rc = converter.Open(source);
    if (rc >= 0)
        rc = converter.Convert(
            wave, [this] { return thread_->IsCancelRequested(); }, [] { plat::Sleep(0); });
    converter.Close();
    player_->SetEventSink(this);

    // The cancelled code is checked before the negative-code test, so a cancelled decode never
    // ends the job as an error.
    if (rc == kConvCancelled || cancelRequested_ || thread_->IsCancelRequested()) {
        finish_ripping_as_cancel();
        return;
    }
    if (rc < 0) {
        TraceF(" %s not decoded (0x%08X)", source.c_str(), static_cast<unsigned>(rc));
        finish_ripping_as_error();
        return;
    }
    RaiseStatusEvent(TAVIKEV_WMATOWAVEDONE, DriveValue(track));
    if (rs_.rs_status != TAVIKST_NOWWMATOWAVE)
        return;
    // A WAV path is added only after a successful decode, so waveFiles_ stays aligned with
    // fileTracks_ when the list is handed to encoding.
    waveFiles_.push_back(wave);
    ++nextFile_;
    plat::Sleep(thread_->Settings().decodePauseMs);
    PostMessage(WM_TAVIK_NEXTWMATOMAVO2);
}

// --- WAV host: the selected tracks -------------------------------------------------------------

bool CKRemoteWmp11Dlg::start_ripping() {
    // Refuses a second start until stop_ripping has reset ripState_ to idle.
    if (ripState_ != RIPST_IDLE)
        return false;
    const int drive = rs_.rs_driveIdx;
    player_->StopRip(drive);
    // Only audio tracks are marked; tracks beyond TAVIK_MAX_TRACKS are left as they are.
    for (int i = 0; i < ripPlaylist_->Count() && i < TAVIK_MAX_TRACKS; ++i) {
        if (IsAudioTrack(*ripPlaylist_, i))
            ripPlaylist_->SetItemAttribute(i, player::kAttrSelectedForRip,
                                           IsSelected(i) ? player::kTrue : player::kFalse);
    }
    // Reporting starts at the first selected track, so earlier unselected tracks are never
    // reported.
    rs_.rs_rippingTrackIdx = FindNextTrack(0);
    nextToReport_ = rs_.rs_rippingTrackIdx;
    const int rc = player_->StartRip(drive);
    if (rc != player::kPlayerOk) {
        TraceF(" the rip of drive %d was refused: %s", drive, player::PlayerResultName(rc));
        return false;
    }
    StartPollTimer();
    ripState_ = RIPST_STARTED;
    return true;
}

void CKRemoteWmp11Dlg::cancel_ripping() {
    if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING) {
        // During track ripping the job ends at once; EndJob stops the player's rip.
        finish_ripping_as_cancel();
    } else if (rs_.rs_status == TAVIKST_NOWWAVETOMAVO2) {
        if (convert_)
            convert_->RequestStop();
        else
            finish_ripping_as_cancel();
    }
}

void CKRemoteWmp11Dlg::stop_ripping() {
    CKRemoteDlgBase::stop_ripping();
    // Returning to idle lets the next start_ripping through.
    ripState_ = RIPST_IDLE;
}

void CKRemoteWmp11Dlg::OnRipStateMessage(player::RipState state, player::RipEnd end) {
    // Only started → ripping → stopped counts. A stop event before the rip has begun is ignored;
    // for example, one caused by the StopRip call in start_ripping.
    if (state == player::RipState::wmprsRipping && ripState_ == RIPST_STARTED)
        ripState_ = RIPST_RIPPING;
    else if (state == player::RipState::wmprsStopped && ripState_ == RIPST_RIPPING)
        ripState_ = RIPST_STOPPED;
    else
        return;
    if (rs_.rs_status == TAVIKST_NOWTRACKRIPPING)
        catch_cd_track_ripping_done();
}

void CKRemoteWmp11Dlg::catch_cd_track_ripping_done() {
    if (rs_.rs_status != TAVIKST_NOWTRACKRIPPING)
        return;
    std::vector<player::LibraryItem> items;
    if (player_->Library().Items(&items) != player::kLibraryOk) {
        finish_ripping_as_error();
        return;
    }
    auto ripped = [&](int trackIdx) {
        const std::string number =
            ripPlaylist_->GetItemAttribute(trackIdx, player::kAttrTrackNumber);
        return std::any_of(items.begin(), items.end(), [&](const player::LibraryItem& item) {
            return item.Get(player::kAttrSourceMedium) == player::kSourceMediumCd &&
                   item.Get(player::kAttrSourceDisc) == ripMcdi_ &&
                   item.Get(player::kAttrLibTrackNumber) == number;
        });
    };
    // FindNextTrack skips unselected tracks. With selection {0, 2}, track 0 is reported, then 2,
    // and then nextToReport_ becomes rs_.rs_numTracks.
    while (nextToReport_ < rs_.rs_numTracks && ripped(nextToReport_)) {
        rs_.rs_rippingTrackIdx = nextToReport_;
        RaiseStatusEvent(TAVIKEV_TRACKRIPPINGDONE, DriveValue(nextToReport_));
        if (rs_.rs_status != TAVIKST_NOWTRACKRIPPING)
            return;
        nextToReport_ = FindNextTrack(nextToReport_ + 1);
        if (nextToReport_ < rs_.rs_numTracks)
            rs_.rs_rippingTrackIdx = nextToReport_;
    }
    // Completeness is judged only after the player has stopped; until then, tracks still missing
    // may yet arrive.
    if (ripState_ != RIPST_STOPPED)
        return;
    if (nextToReport_ < rs_.rs_numTracks) {
        // The player stopped without ripping every selected track (a read error): nothing
        // more will come.
        Trace(" the rip stopped before every selected track was ripped");
        finish_ripping_as_error();
        return;
    }
    ripState_ = RIPST_DONE;
    StopPollTimer();
    // This host has no decode stage, so the conversion time shown by ShowStageTimes is about 0 ms.
    decodeStart_ = Now();
    std::vector<fs::path> files;
    std::vector<uint16_t> tracks;
    if (!BuildFileList(&files, &tracks)) {
        finish_ripping_as_error();
        return;
    }
    start_wave_to_mavo2_thread(std::move(files), std::move(tracks));
}

}  // namespace tavik
