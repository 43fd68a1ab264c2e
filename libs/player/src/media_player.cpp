// The player: the drive list kept up to date by a watcher thread, the discs as playlists,
// and one rip worker per ripping drive.
#include <sys/stat.h>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "disc_source.h"
#include "drive_list.h"
#include "event_queue.h"
#include "platform/drives.h"
#include "player/player.h"
#include "playlist_impl.h"
#include "track_writer.h"

namespace player {
namespace internal {
namespace {

// A rip job of one drive: the worker thread and what it reports.
struct RipJob {
    std::shared_ptr<PlaylistImpl> playlist;
    // Indices of the playlist tracks to rip, in order; `StartJob` fills this and accepts only
    // audio tracks.
    std::vector<int> items;
    // Read once when the rip is requested, so preference changes during a rip do not reach it.
    Preferences prefs;
    // `stop` asks the worker to end at its next chunk or track. `Refresh` sets `mediaLost`
    // together with `stop`, which turns that end into a failure rather than a stop.
    std::atomic<bool> stop{false};
    std::atomic<bool> mediaLost{false};
    // Starts true; `RunRip` sets it false under `mutex_` as its last state change, after which
    // only the thread is left to join.
    std::atomic<bool> running{true};
    std::thread thread;
};

// State of one drive slot, shared by `drives_`, `Refresh`'s snapshots and a rip thread; `Refresh`
// and the rip code change its fields under `mutex_`.
struct Drive {
    DriveKind kind = DriveKind::kVirtual;
    std::filesystem::path source;
    std::shared_ptr<PlaylistImpl> playlist;
    // Sheet error text when the drive's image failed to load, empty otherwise.
    std::string discError;
    std::string stamp;  // what the watcher saw last: file times and sizes, or the disc's TOC
    RipState ripState = RipState::wmprsUnknown;
    RipProgress progress;
    std::shared_ptr<RipJob> job;
};

// Example: a 1000-byte file gives "1000@" then seconds "." nanoseconds ";", so any change in size
// or modification time changes the stamp. A file that `stat` cannot see gives "-;".
std::string FileStamp(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) {
        return "-;";
    }
    return std::to_string(st.st_size) + "@" + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + ";";
}

// An image changes when its sheet or one of the files the sheet names changes.
std::string ImageStamp(const std::filesystem::path& sheet, const PlaylistImpl* playlist) {
    if (sheet.empty()) {
        return {};
    }
    std::string stamp = sheet.string() + "|" + FileStamp(sheet);
    if (playlist != nullptr) {
        // The set stamps each file once and in path order, however many extents share it, so the
        // same files always give the same stamp.
        std::set<std::filesystem::path> files;
        for (const DiscExtent& e : playlist->Layout().extents) {
            if (!e.file.empty()) {
                files.insert(e.file);
            }
        }
        for (const auto& f : files) {
            stamp += FileStamp(f);
        }
    }
    return stamp;
}

class MediaPlayerImpl;

// Every started player, so the platform's drive-mask callback can ask the first one; guarded by
// `gLiveMutex`.
std::mutex gLiveMutex;
std::vector<MediaPlayerImpl*> gLive;

class MediaPlayerImpl : public MediaPlayer {
  public:
    explicit MediaPlayerImpl(const PlayerOptions& options)
        : options_(options),
          library_(options.libraryFile.empty() ? DefaultLibraryFile() : options.libraryFile) {}

    // The first `Refresh` runs before the player is listed in `gLive` or the watcher starts, so
    // the drive list is filled before another thread can see it.
    void Start() {
        Refresh();
        {
            std::lock_guard lock(gLiveMutex);
            gLive.push_back(this);
        }
        watcher_ = std::thread([this] { Watch(); });
    }

    // Order matters. The player leaves `gLive` first, so the platform callback no longer reaches
    // it. The watcher is then stopped and joined, so no `Refresh` can retire more jobs. Only then
    // is every rip told to stop and joined outside `mutex_`, since a rip's last steps take that
    // lock.
    ~MediaPlayerImpl() override {
        {
            std::lock_guard lock(gLiveMutex);
            gLive.erase(std::remove(gLive.begin(), gLive.end(), this), gLive.end());
        }
        {
            std::lock_guard lock(watchMutex_);
            stopWatch_ = true;
        }
        watchCv_.notify_all();
        if (watcher_.joinable()) {
            watcher_.join();
        }
        std::vector<std::shared_ptr<RipJob>> jobs;
        {
            std::lock_guard lock(mutex_);
            for (auto& d : drives_) {
                if (d->job) {
                    d->job->stop = true;
                    jobs.push_back(d->job);
                }
            }
            for (auto& j : retired_) {
                jobs.push_back(j);
            }
        }
        for (auto& j : jobs) {
            if (j->thread.joinable()) {
                j->thread.join();
            }
        }
        events_.SetSink(nullptr);
    }

    void SetEventSink(PlayerEvents* sink) override { events_.SetSink(sink); }

    int DriveCount() const override {
        std::lock_guard lock(mutex_);
        return static_cast<int>(drives_.size());
    }

    // The letter is `kFirstDriveLetter` plus the index, so drive numbers follow position in
    // `drives_`, and a drive's letter can shift when the set changes.
    int GetDriveInfo(int drive, DriveInfo* out) const override {
        std::lock_guard lock(mutex_);
        const Drive* d = At(drive);
        if (d == nullptr) {
            return kPlayerNoDrive;
        }
        out->kind = d->kind;
        out->letter = static_cast<char>(kFirstDriveLetter + drive);
        out->specifier = std::string(1, out->letter) + ":";
        out->source = d->source;
        out->hasDisc = d->playlist != nullptr;
        out->discError = d->discError;
        return kPlayerOk;
    }

    std::string DriveSpecifier(int drive) const override {
        std::lock_guard lock(mutex_);
        return At(drive) ? std::string(1, static_cast<char>(kFirstDriveLetter + drive)) + ":"
                         : std::string();
    }

    // Built from the count alone, the same way `CdMaskForPlatform` builds it when no player is
    // live.
    uint32_t CdDriveMask() const override {
        std::lock_guard lock(mutex_);
        return MaskOfDriveCount(static_cast<int>(drives_.size()));
    }

    std::shared_ptr<Playlist> GetPlaylist(int drive) const override {
        std::lock_guard lock(mutex_);
        const Drive* d = At(drive);
        return d ? d->playlist : nullptr;
    }

    // The sheet is made absolute and loaded before anything changes, so a bad sheet leaves the
    // virtual drive as it was. The busy check looks at the last drive in `drives_`. `mutex_` is
    // released before `Refresh`, which takes it itself.
    int InsertImage(const std::filesystem::path& sheet, SheetError* error) override {
        SheetError scratch;
        DiscLayout layout;
        std::error_code ec;
        std::filesystem::path abs = std::filesystem::absolute(sheet, ec).lexically_normal();
        if (ec || !LoadDiscImage(abs, &layout, error ? error : &scratch)) {
            return kPlayerBadImage;
        }
        {
            std::lock_guard lock(mutex_);
            if (drives_.back()->job && drives_.back()->job->running) {
                return kPlayerBusy;
            }
        }
        if (!SetVirtualDiscImage(abs)) {
            return kPlayerIoError;
        }
        Refresh();
        return kPlayerOk;
    }

    // Kind and source are copied under the lock and used after it is released, because `Refresh`
    // at the end takes `mutex_`. The virtual drive is emptied by clearing its image, a real drive
    // is ejected through the platform, and an image drive is refused.
    int Eject(int drive) override {
        DriveKind kind;
        std::filesystem::path source;
        {
            std::lock_guard lock(mutex_);
            const Drive* d = At(drive);
            if (d == nullptr) {
                return kPlayerNoDrive;
            }
            if (d->job && d->job->running) {
                return kPlayerBusy;
            }
            kind = d->kind;
            source = d->source;
        }
        if (kind == DriveKind::kImage) {
            return kPlayerNotVirtual;
        }
        if (kind == DriveKind::kVirtual) {
            if (!SetVirtualDiscImage({})) {
                return kPlayerIoError;
            }
        } else if (!EjectDrive(source)) {
            return kPlayerIoError;
        }
        Refresh();
        return kPlayerOk;
    }

    void Refresh() override;

    int StartRip(int drive) override { return Rip(drive, false); }
    int CopyWholeDisc(int drive) override { return Rip(drive, true); }

    // Only sets the flag; the worker sees it at its next chunk and reports `kStopped` through
    // `OnRipStateChange`. Returns `kPlayerOk` even when no rip is running.
    int StopRip(int drive) override {
        std::lock_guard lock(mutex_);
        Drive* d = At(drive);
        if (d == nullptr) {
            return kPlayerNoDrive;
        }
        if (d->job) {
            d->job->stop = true;
        }
        return kPlayerOk;
    }

    RipState GetRipState(int drive) const override {
        std::lock_guard lock(mutex_);
        const Drive* d = At(drive);
        return d ? d->ripState : RipState::wmprsUnknown;
    }

    int GetRipProgress(int drive, RipProgress* out) const override {
        std::lock_guard lock(mutex_);
        const Drive* d = At(drive);
        if (d == nullptr) {
            return kPlayerNoDrive;
        }
        *out = d->progress;
        return kPlayerOk;
    }

    // Example: "CopyFromCD?AutoCopy:2" copies the whole disc in drive 2. The limit of one to three
    // digits keeps `stoi` from overflowing, and the drive's range is checked later by `StartJob`.
    int ShowTaskPane(std::string_view task) override {
        constexpr std::string_view kCopy = "CopyFromCD?AutoCopy:";
        if (task.substr(0, kCopy.size()) != kCopy) {
            return kPlayerNotSupported;
        }
        std::string_view number = task.substr(kCopy.size());
        if (number.empty() || number.size() > 3 ||
            !std::all_of(number.begin(), number.end(),
                         [](char c) { return c >= '0' && c <= '9'; })) {
            return kPlayerBadArgument;
        }
        return CopyWholeDisc(std::stoi(std::string(number)));
    }

    MediaLibrary& Library() override { return library_; }

  private:
    Drive* At(int drive) const {
        if (drive < 0 || static_cast<size_t>(drive) >= drives_.size()) {
            return nullptr;
        }
        return drives_[static_cast<size_t>(drive)].get();
    }

    // Index of the drive now, -1 when it is gone. Caller holds mutex_.
    int IndexOf(const Drive* d) const {
        for (size_t i = 0; i < drives_.size(); ++i) {
            if (drives_[i].get() == d) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Waits `pollMilliseconds` between refreshes, or less when the destructor notifies.
    // `watchMutex_` is released around `Refresh` so the destructor can set `stopWatch_` without
    // waiting out a slow disc read, and the flag is checked again after each wait.
    void Watch() {
        std::unique_lock lock(watchMutex_);
        while (!stopWatch_) {
            watchCv_.wait_for(lock, std::chrono::milliseconds(options_.pollMilliseconds));
            if (stopWatch_) {
                break;
            }
            lock.unlock();
            Refresh();
            lock.lock();
        }
    }

    int Rip(int drive, bool wholeDisc);
    int StartJob(int drive, bool wholeDisc, const std::shared_ptr<RipJob>& job,
                 std::vector<std::shared_ptr<RipJob>>* finished);
    void RunRip(std::shared_ptr<Drive> drive, std::shared_ptr<RipJob> job);
    bool RipTrack(Drive* drive, RipJob& job, SectorSource& source, int item, int ordinal,
                  RipEnd* end, std::string* error, int* code);
    // The index is looked up under `mutex_` when the event is posted, not when the rip began, so
    // it names the drive's position at that moment, or -1 once the drive has left `drives_`.
    void PostForDrive(const Drive* d, std::function<void(PlayerEvents&, int)> event) {
        int index;
        {
            std::lock_guard lock(mutex_);
            index = IndexOf(d);
        }
        events_.Post([event = std::move(event), index](PlayerEvents& sink) { event(sink, index); });
    }

    PlayerOptions options_;
    MediaLibrary library_;
    // Guards `drives_`, `retired_` and the fields that `Refresh` and the rip code change in each
    // `Drive`.
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Drive>> drives_;
    std::vector<std::shared_ptr<RipJob>> retired_;  // finished jobs of drives that went away
    // Only one `Refresh` at a time; `Start`, the watcher, `InsertImage`, `Eject` and an
    // auto-ejecting rip thread can all call it.
    std::mutex refreshMutex_;
    std::mutex watchMutex_;
    std::condition_variable watchCv_;
    bool stopWatch_ = false;
    std::thread watcher_;
    EventQueue events_;
};

// What one `Refresh` pass found in a drive, gathered without the lock and applied under it.
struct Seen {
    std::shared_ptr<PlaylistImpl> playlist;
    std::string error;
    std::string stamp;
};

// Works in phases. It snapshots `drives_` under the lock, looks at each slot without it, then
// applies the findings and swaps in the new list under the lock, and posts events only after
// releasing it. A `Drive` keeps its identity across passes, so its job and progress survive a
// refresh.
void MediaPlayerImpl::Refresh() {
    std::lock_guard refreshing(refreshMutex_);
    const std::vector<DriveSlot> slots = CurrentDriveSlots(options_.realDrives);

    // What the drives held before, by identity.
    std::vector<std::shared_ptr<Drive>> before;
    {
        std::lock_guard lock(mutex_);
        before = drives_;
    }
    auto find = [&](const DriveSlot& s) -> std::shared_ptr<Drive> {
        for (auto& d : before) {
            // Any virtual drive matches the virtual slot whatever its image path, so loading a new
            // image keeps the same `Drive`; other kinds must also keep their source.
            if (d->kind == s.kind && (s.kind == DriveKind::kVirtual || d->source == s.source)) {
                return d;
            }
        }
        return nullptr;
    };

    // Look at every drive without the lock: reading a disc takes time.
    std::vector<std::shared_ptr<Drive>> after;
    std::vector<std::pair<std::shared_ptr<Drive>, Seen>> changed;
    for (const DriveSlot& s : slots) {
        std::shared_ptr<Drive> d = find(s);
        const bool isNew = d == nullptr;
        if (isNew) {
            d = std::make_shared<Drive>();
            d->kind = s.kind;
            d->source = s.source;
        }
        after.push_back(d);
        std::shared_ptr<PlaylistImpl> current;
        std::string stamp;
        bool ripping;
        {
            std::lock_guard lock(mutex_);
            current = d->playlist;
            stamp = d->stamp;
            ripping = d->job && d->job->running;
        }
        Seen seen;
        if (s.kind == DriveKind::kReal) {
            if (ripping) {
                continue;  // the rip owns the drive; a lost disc shows as a read error
            }
            DiscLayout layout;
            std::string reason;
            // A readable disc is stamped from its layout, and a new playlist is built only when
            // that stamp differs. When the read fails, `seen.stamp` stays empty, so a drive that
            // had a disc counts as changed and loses its playlist.
            if (ReadDriveDisc(s.source, &layout, &reason)) {
                seen.stamp = McdiText(layout);
                if (seen.stamp != stamp) {
                    seen.playlist = std::make_shared<PlaylistImpl>(std::move(layout), s.source);
                }
            }
        } else {
            // When the virtual drive's image path has moved, the old playlist's files are left out
            // of the stamp, since they belong to the previous image.
            const bool sourceMoved = d->kind == DriveKind::kVirtual && d->source != s.source;
            seen.stamp = ImageStamp(s.source, sourceMoved ? nullptr : current.get());
            if (seen.stamp != stamp || isNew) {
                // An empty source means no image is inserted: `seen` stays empty, which clears the
                // drive if its old stamp was not empty.
                if (!s.source.empty()) {
                    DiscLayout layout;
                    SheetError error;
                    if (LoadDiscImage(s.source, &layout, &error)) {
                        seen.playlist = std::make_shared<PlaylistImpl>(std::move(layout),
                                                                       std::filesystem::path());
                        // Stamped again with the new playlist so the stamp covers the files the
                        // sheet names, as the next pass will compute it from `current`.
                        seen.stamp = ImageStamp(s.source, seen.playlist.get());
                    } else {
                        seen.error = error.Text();
                    }
                }
            }
        }
        // A new drive is always recorded, so its playlist and stamp get set even when both are
        // empty.
        if (seen.stamp != stamp || isNew) {
            changed.emplace_back(d, std::move(seen));
        }
    }

    bool setChanged = false;
    std::vector<const Drive*> mediaChanged;
    std::vector<std::pair<const Drive*, std::string>> badImages;
    {
        std::lock_guard lock(mutex_);
        // The first pass starts from an empty `drives_` and posts neither drive-set nor
        // media-change events.
        setChanged = after != drives_ && !(drives_.empty());
        for (auto& d : drives_) {
            // A drive that left the set has its job flagged as stopped by a lost medium. The job
            // moves to `retired_` so its thread can still be joined by `StartJob` or the
            // destructor.
            if (std::find(after.begin(), after.end(), d) == after.end() && d->job) {
                d->job->mediaLost = true;
                d->job->stop = true;
                retired_.push_back(d->job);
            }
        }
        for (auto& [d, seen] : changed) {
            const bool hadDisc = d->playlist != nullptr;
            if (d->kind == DriveKind::kVirtual) {
                for (const DriveSlot& s : slots) {
                    if (s.kind == DriveKind::kVirtual) {
                        d->source = s.source;
                    }
                }
            }
            d->playlist = seen.playlist;
            d->discError = seen.error;
            d->stamp = seen.stamp;
            // A rip whose disc changed under it is stopped and will end as a failure.
            if (d->job && d->job->running) {
                d->job->mediaLost = true;
                d->job->stop = true;
            }
            // Only a drive that had a disc, has one now, or failed to load one reports a media
            // change, so an empty drive staying empty is silent.
            if (!drives_.empty() && (hadDisc || d->playlist || !seen.error.empty())) {
                mediaChanged.push_back(d.get());
            }
            if (!seen.error.empty()) {
                badImages.emplace_back(d.get(), seen.error);
            }
        }
        drives_ = after;
    }
    // Posted after the lock is released, because `PostForDrive` takes `mutex_` again to find each
    // drive's current index.
    if (setChanged) {
        events_.Post([](PlayerEvents& sink) { sink.OnDriveSetChange(); });
    }
    for (const Drive* d : mediaChanged) {
        PostForDrive(d, [](PlayerEvents& sink, int index) { sink.OnCdromMediaChange(index); });
    }
    for (auto& [d, text] : badImages) {
        PostForDrive(d, [text = text](PlayerEvents& sink, int index) {
            sink.OnError(index, kPlayerBadImage, text);
        });
    }
}

int MediaPlayerImpl::Rip(int drive, bool wholeDisc) {
    std::shared_ptr<RipJob> job = std::make_shared<RipJob>();
    // Preferences are checked before any drive state: only WAVE and lossless modes pass, and the
    // record folder is created if missing and must then be a directory.
    job->prefs = ReadPreferences();
    if (job->prefs.recordMode != kRecordModeWave && job->prefs.recordMode != kRecordModeLossless) {
        return kPlayerNotSupported;
    }
    std::error_code ec;
    if (job->prefs.recordPath.empty()) {
        return kPlayerIoError;
    }
    std::filesystem::create_directories(job->prefs.recordPath, ec);
    if (ec || !std::filesystem::is_directory(job->prefs.recordPath, ec)) {
        return kPlayerIoError;
    }
    std::vector<std::shared_ptr<RipJob>> finished;
    const int rc = StartJob(drive, wholeDisc, job, &finished);
    // Threads of rips that have ended are joined without the lock: their last steps take it.
    for (auto& j : finished) {
        j->thread.join();
    }
    return rc;
}

// Runs entirely under `mutex_`. Retired jobs with `running` false are handed back to `Rip` for
// joining; then the drive, its disc and the selection are checked, in that order.
int MediaPlayerImpl::StartJob(int drive, bool wholeDisc, const std::shared_ptr<RipJob>& job,
                              std::vector<std::shared_ptr<RipJob>>* finished) {
    std::shared_ptr<Drive> d;
    std::lock_guard lock(mutex_);
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (!(*it)->running) {
            finished->push_back(*it);
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
    if (drive < 0 || static_cast<size_t>(drive) >= drives_.size()) {
        return kPlayerNoDrive;
    }
    d = drives_[static_cast<size_t>(drive)];
    if (d->job && d->job->running) {
        return kPlayerBusy;
    }
    if (d->playlist == nullptr) {
        return kPlayerNoDisc;
    }
    job->playlist = d->playlist;
    // Example: copying a whole disc whose tracks are audio, data, audio gives items 0 and 2. For a
    // normal rip, any selected data track fails the whole request with `kPlayerNotAudio`.
    for (int i = 0; i < job->playlist->Count(); ++i) {
        const bool audio = job->playlist->Layout().tracks[static_cast<size_t>(i)].audio;
        if (wholeDisc ? audio : job->playlist->Selected(i)) {
            if (!audio) {
                return kPlayerNotAudio;
            }
            job->items.push_back(i);
        }
    }
    if (job->items.empty()) {
        return kPlayerNothingSelected;
    }
    if (d->job) {
        retired_.push_back(d->job);  // the previous rip has ended; only its thread is left
    }
    d->job = job;
    d->ripState = RipState::wmprsRipping;
    d->progress = RipProgress{};
    // Progress starts at the first item, so a caller polling before the worker's first read sees
    // which track comes next.
    d->progress.currentTrackIndex = job->items.front();
    const int index = drive;
    events_.Post([index](PlayerEvents& sink) {
        sink.OnRipStateChange(index, RipState::wmprsRipping, RipEnd::kCompleted);
    });
    // The thread holds its own shared pointers to the `Drive` and the job, so both stay alive even
    // after `Refresh` drops the drive from `drives_`.
    job->thread = std::thread([this, d, job] { RunRip(d, job); });
    return kPlayerOk;
}

void MediaPlayerImpl::RunRip(std::shared_ptr<Drive> drive, std::shared_ptr<RipJob> job) {
    RipEnd end = RipEnd::kCompleted;
    std::string error;
    int code = kPlayerOk;
    std::unique_ptr<SectorSource> source;
    // A playlist with no device comes from an image and reads its layout's files; a drive playlist
    // opens the device and fails at once if that fails.
    if (job->playlist->Device().empty()) {
        source = OpenImageSource(job->playlist->Layout());
    } else {
        source = OpenDriveSource(job->playlist->Device(), &error);
        if (!source) {
            end = RipEnd::kFailed;
            code = kPlayerIoError;
        }
    }
    for (size_t n = 0; source && n < job->items.size() && end == RipEnd::kCompleted; ++n) {
        if (!RipTrack(drive.get(), *job, *source, job->items[n], static_cast<int>(n), &end, &error,
                      &code)) {
            break;
        }
    }
    // A stop that lands after a track's last check leaves `end` as `kCompleted`, so the flags are
    // read again here.
    if (end == RipEnd::kCompleted && job->stop) {
        end = job->mediaLost ? RipEnd::kFailed : RipEnd::kStopped;
    }
    // A lost medium turns any end other than completed into a failure, with a no-disc message
    // unless both a code and an error text were already set.
    if (job->mediaLost && end != RipEnd::kCompleted) {
        end = RipEnd::kFailed;
        if (code == kPlayerOk || error.empty()) {
            code = kPlayerNoDisc;
            error = "the disc was removed while ripping";
        }
    }
    if (end == RipEnd::kFailed) {
        PostForDrive(drive.get(), [code, error](PlayerEvents& sink, int index) {
            sink.OnError(index, code, error);
        });
    }
    {
        // The state goes to stopped and `running` to false before the stop event is posted, so a
        // caller reacting to the event can start a new rip on this drive.
        std::lock_guard lock(mutex_);
        drive->ripState = RipState::wmprsStopped;
        drive->progress.currentTrackIndex = -1;
        job->running = false;
    }
    PostForDrive(drive.get(), [end](PlayerEvents& sink, int index) {
        sink.OnRipStateChange(index, RipState::wmprsStopped, end);
    });
    // Auto-eject uses the drive's current index and is skipped once the drive has left the set; it
    // runs on the rip thread and goes through `Refresh`.
    if (end == RipEnd::kCompleted && job->prefs.autoEject) {
        int index;
        {
            std::lock_guard lock(mutex_);
            index = IndexOf(drive.get());
        }
        if (index >= 0) {
            Eject(index);
        }
    }
}

// Reads the track one chunk at a time into a writer, commits the writer, then records the file in
// the library. Returns false with `end`, `error` and `code` set on a failure or stop.
bool MediaPlayerImpl::RipTrack(Drive* drive, RipJob& job, SectorSource& source, int item,
                               int ordinal, RipEnd* end, std::string* error, int* code) {
    const PlaylistImpl& pl = *job.playlist;
    const DiscTrack& track = pl.Layout().tracks[static_cast<size_t>(item)];
    const bool lossless = job.prefs.recordMode == kRecordModeLossless;
    TrackNaming naming{track.number, pl.TrackTitle(item), pl.TrackArtist(item), pl.DiscTitle()};
    const std::filesystem::path target =
        job.prefs.recordPath /
        (TrackFileBaseName(job.prefs.fileDetail, naming) + (lossless ? ".flac" : ".wav"));
    const int64_t totalFrames = int64_t{track.length} * kFramesPerSector;
    std::unique_ptr<TrackWriter> writer = CreateTrackWriter(target, lossless, totalFrames, error);
    if (!writer) {
        *end = RipEnd::kFailed;
        *code = kPlayerIoError;
        return false;
    }
    const int64_t uncorrectedBefore = source.UncorrectedSectors();
    constexpr int32_t kChunk = kSectorsPerSecond;  // one second per read
    // Room for `kChunk` sectors at two `int16` values per frame.
    std::vector<int16_t> buffer(static_cast<size_t>(kChunk) * kFramesPerSector * 2);
    int lastTenth = -1;
    const size_t tracks = job.items.size();
    for (int32_t done = 0; done < track.length;) {
        if (job.stop) {
            *end = job.mediaLost ? RipEnd::kFailed : RipEnd::kStopped;
            return false;
        }
        const int32_t n = std::min(kChunk, track.length - done);
        if (!source.Read(track.start + done, n, buffer.data(), error)) {
            *end = RipEnd::kFailed;
            *code = job.mediaLost ? kPlayerNoDisc : kPlayerIoError;
            return false;
        }
        if (!writer->Write(buffer.data(), int64_t{n} * kFramesPerSector)) {
            *error = writer->Error();
            *end = RipEnd::kFailed;
            *code = kPlayerIoError;
            return false;
        }
        done += n;
        // Example: in a three-track rip, 50% through its second track (ordinal 1) gives an overall
        // percent of (100 + 50) / 3 = 50.
        const int percent = static_cast<int>(int64_t{done} * 100 / track.length);
        {
            std::lock_guard lock(mutex_);
            drive->progress.currentTrackIndex = item;
            drive->progress.trackPercent = percent;
            drive->progress.percent =
                static_cast<int>((ordinal * 100 + percent) / static_cast<int>(tracks));
        }
        // Events go out only when the percent enters a new tenth, at most eleven per track, while
        // the polled progress is updated every chunk.
        if (percent / 10 != lastTenth) {
            lastTenth = percent / 10;
            PostForDrive(drive, [item, percent](PlayerEvents& sink, int index) {
                sink.OnRipProgress(index, item, percent);
            });
        }
    }
    // Checked before `Commit`, so a stop during the last chunk leaves the writer uncommitted.
    if (job.stop) {
        *end = job.mediaLost ? RipEnd::kFailed : RipEnd::kStopped;
        return false;
    }
    if (!writer->Commit()) {
        *error = writer->Error();
        *end = RipEnd::kFailed;
        *code = kPlayerIoError;
        return false;
    }
    LibraryItem entry;
    // The source URL is the written file's path, so ripping to the same file name again replaces
    // that library item.
    entry.attributes[kAttrSourceUrl] = target.string();
    entry.attributes[kAttrLibTrackNumber] = std::to_string(track.number);
    entry.attributes[kAttrLibTitle] = naming.title;
    entry.attributes[kAttrLibArtist] = naming.artist;
    entry.attributes[kAttrAlbumTitle] = naming.album;
    entry.attributes[kAttrLibDuration] = std::to_string(SecondsOf(track.length));
    entry.attributes[kAttrSourceDisc] = McdiText(pl.Layout());
    entry.attributes[kAttrSourceMedium] = kSourceMediumCd;
    entry.attributes[kAttrFileType] = lossless ? "flac" : "wav";
    entry.attributes[kAttrUncorrectedSectors] =
        std::to_string(source.UncorrectedSectors() - uncorrectedBefore);
    // `Add` fills `entry.id`, so the `OnTrackRipped` event carries the library id.
    if (library_.Add(entry, &entry.id) != kLibraryOk) {
        *error = library_.File().string() + ": the media library cannot be written";
        *end = RipEnd::kFailed;
        *code = kPlayerLibraryError;
        return false;
    }
    {
        std::lock_guard lock(mutex_);
        drive->progress.tracksDone = ordinal + 1;
    }
    PostForDrive(drive, [item, entry](PlayerEvents& sink, int index) {
        sink.OnTrackRipped(index, item, entry);
    });
    return true;
}

uint32_t CdMaskForPlatform() {
    {
        std::lock_guard lock(gLiveMutex);
        if (!gLive.empty()) {
            return gLive.front()->CdDriveMask();
        }
    }
    // With no live player, the mask is counted from the current slots, real drives included.
    return MaskOfDriveCount(static_cast<int>(CurrentDriveSlots(true).size()));
}

// While this library is loaded the platform's drive calls see the player's drives.
const bool kMaskSourceInstalled = [] {
    plat::SetCdDriveMaskSource(CdMaskForPlatform);
    return true;
}();

}  // namespace
}  // namespace internal

std::unique_ptr<MediaPlayer> MediaPlayer::Create(const PlayerOptions& options) {
    auto player = std::make_unique<internal::MediaPlayerImpl>(options);
    // `Start` runs only after construction completes, so the watcher thread sees a fully built
    // player.
    player->Start();
    return player;
}

std::vector<DriveInfo> ListDrives(bool realDrives) {
    // Reads every drive afresh, with no player needed: real drives by reading their disc, the
    // virtual drive by loading its sheet. A real drive's error text is cleared when its read
    // succeeds.
    std::vector<DriveInfo> out;
    const auto slots = internal::CurrentDriveSlots(realDrives);
    for (size_t i = 0; i < slots.size(); ++i) {
        DriveInfo info;
        info.kind = slots[i].kind;
        info.letter = static_cast<char>(internal::kFirstDriveLetter + i);
        info.specifier = std::string(1, info.letter) + ":";
        info.source = slots[i].source;
        if (info.kind == DriveKind::kReal) {
            DiscLayout layout;
            info.hasDisc = internal::ReadDriveDisc(info.source, &layout, &info.discError);
            if (info.hasDisc) {
                info.discError.clear();
            }
        } else if (!info.source.empty()) {
            DiscLayout layout;
            SheetError error;
            info.hasDisc = LoadDiscImage(info.source, &layout, &error);
            if (!info.hasDisc) {
                info.discError = error.Text();
            }
        }
        out.push_back(std::move(info));
    }
    return out;
}

}  // namespace player
