/*
 * Supplies audio sectors from either a disc image or a physical drive behind the common
 * SectorSource interface, and reads a drive's table of contents and CD-TEXT into a DiscLayout.
 * ImageSource turns sector numbers into frames and delegates to DiscReader. DriveSource opens the
 * drive in three stages through libcdio and reads through paranoia, counting the sectors paranoia
 * skipped or failed through a thread-local pointer set around each read. Every entry point that
 * touches libcdio first lowers its log level.
 */
#include "disc_source.h"

#include <cdio/cdio.h>
#include <cdio/cdtext.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstring>
#include <vector>

#include "disc_reader.h"
#include "platform/codepage.h"

namespace player::internal {

namespace {

// The watcher opens every drive once a second; libcdio's warnings about an empty drive would
// fill the terminal. Failures reach the user through our own results instead.
void QuietLibcdio() {
    // A function-local static is initialised once, even with several threads calling, so the
    // global log level is set on the first call only.
    static const bool quiet = [] {
        cdio_loglevel_default = CDIO_LOG_ASSERT;
        return true;
    }();
    (void)quiet;
}

class ImageSource : public SectorSource {
  public:
    // disc_ must stay declared before reader_: members initialise in declaration order, so reader_
    // receives a reference to the copy that is already built.
    explicit ImageSource(const DiscLayout& disc) : disc_(disc), reader_(disc_) {}
    bool Read(int32_t first, int32_t count, int16_t* out, std::string* reason) override {
        // Converts sectors to frames; with 588 frames per sector (1176 samples), sector 2 starts
        // at frame 1176.
        return reader_.Read(int64_t{first} * kFramesPerSector, int64_t{count} * kFramesPerSector,
                            out, reason);
    }

  private:
    DiscLayout disc_;  // own copy: the reader keeps a reference
    DiscReader reader_;
};

// Paranoia's callback has no context: the source reading on this thread counts its skips.
thread_local int64_t* tUncorrected = nullptr;

void ParanoiaCallback(long /*offset*/, paranoia_cb_mode_t mode) {
    // Only skips and read errors count as uncorrected; other callback modes are ignored, as is any
    // call while no DriveSource read runs on this thread.
    if (tUncorrected != nullptr && (mode == PARANOIA_CB_SKIP || mode == PARANOIA_CB_READERR)) {
        ++*tUncorrected;
    }
}

class DriveSource : public SectorSource {
  public:
    // Resources are released in reverse order of Open. The cddap close leaves the CdIo_t alone, so
    // that is destroyed separately, and pointers a failed Open never set stay null and are
    // skipped.
    ~DriveSource() override {
        if (paranoia_ != nullptr) {
            cdio_paranoia_free(paranoia_);
        }
        if (drive_ != nullptr) {
            cdio_cddap_close_no_free_cdio(drive_);
        }
        if (cdio_ != nullptr) {
            cdio_destroy(cdio_);
        }
    }

    bool Open(const std::filesystem::path& device, std::string* reason) {
        QuietLibcdio();
        cdio_ = cdio_open(device.c_str(), DRIVER_DEVICE);
        if (cdio_ == nullptr) {
            *reason = device.string() + ": cannot be opened";
            return false;
        }
        drive_ = cdio_cddap_identify_cdio(cdio_, CDDA_MESSAGE_FORGETIT, nullptr);
        if (drive_ == nullptr) {
            *reason = device.string() + ": not an audio CD drive";
            return false;
        }
        // Some drives are taken for big-endian and rip byte-swapped noise without a word;
        // audio CDs are little-endian.
        drive_->bigendianp = 0;
        if (cdio_cddap_open(drive_) != 0) {
            *reason = device.string() + ": the disc cannot be read";
            return false;
        }
        paranoia_ = cdio_paranoia_init(drive_);
        if (paranoia_ == nullptr) {
            *reason = device.string() + ": cannot start error correction";
            return false;
        }
        // Full checking without the never-skip flag lets paranoia give up on a bad sector instead
        // of retrying forever; the callback then counts that sector.
        cdio_paranoia_modeset(paranoia_, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
        return true;
    }

    bool Read(int32_t first, int32_t count, int16_t* out, std::string* reason) override {
        tUncorrected = &uncorrected_;
        // next_ is the sector just after the previous read, so sequential reads continue without a
        // seek; its starting value of -1 forces a seek on the first read.
        if (first != next_) {
            cdio_paranoia_seek(paranoia_, first, SEEK_SET);
        }
        for (int32_t i = 0; i < count; ++i) {
            int16_t* sector = cdio_paranoia_read(paranoia_, ParanoiaCallback);
            if (sector == nullptr) {
                // The pointer is cleared on both exits so the callback never writes through a
                // pointer to this source after the read returns.
                tUncorrected = nullptr;
                *reason = "the drive cannot read sector " + std::to_string(first + i);
                return false;
            }
            // Sector i lands at sample i * 588 * 2, one whole sector of interleaved stereo per
            // step.
            std::memcpy(out + static_cast<size_t>(i) * kFramesPerSector * 2, sector, kSectorBytes);
        }
        tUncorrected = nullptr;
        next_ = first + count;
        return true;
    }

    int64_t UncorrectedSectors() const override { return uncorrected_; }

  private:
    CdIo_t* cdio_ = nullptr;
    cdrom_drive_t* drive_ = nullptr;
    cdrom_paranoia_t* paranoia_ = nullptr;
    int32_t next_ = -1;
    int64_t uncorrected_ = 0;
};

std::string CdText(cdtext_t* text, cdtext_field_t field, track_t track) {
    if (text == nullptr) {
        return {};
    }
    // libcdio hands CD-TEXT over as UTF-8 whatever its character code on the disc.
    const char* s = cdtext_get_const(text, field, track);
    return s ? plat::Utf8ToAnsi(s) : std::string();
}

}  // namespace

std::unique_ptr<SectorSource> OpenImageSource(const DiscLayout& disc) {
    return std::make_unique<ImageSource>(disc);
}

std::unique_ptr<SectorSource> OpenDriveSource(const std::filesystem::path& device,
                                              std::string* reason) {
    auto source = std::make_unique<DriveSource>();
    if (!source->Open(device, reason)) {
        return nullptr;
    }
    return source;
}

bool ReadDriveDisc(const std::filesystem::path& device, DiscLayout* out, std::string* reason) {
    QuietLibcdio();
    CdIo_t* cdio = cdio_open(device.c_str(), DRIVER_DEVICE);
    if (cdio == nullptr) {
        *reason = "cannot be opened";
        return false;
    }
    *out = DiscLayout{};
    const track_t first = cdio_get_first_track_num(cdio);
    const track_t count = cdio_get_num_tracks(cdio);
    // Rejects a drive for which libcdio reports CDIO_INVALID_TRACK or no tracks, and any track
    // count beyond kMaxTracks.
    bool ok = first != CDIO_INVALID_TRACK && count != CDIO_INVALID_TRACK && count > 0 &&
              count <= kMaxTracks;
    if (!ok) {
        *reason = "no disc";
    }
    cdtext_t* text = ok ? cdio_get_cdtext(cdio) : nullptr;
    // Track numbers run from first to first + count - 1; the loop does nothing when ok is already
    // false.
    for (track_t t = first; ok && t < first + count; ++t) {
        DiscTrack track;
        track.number = t;
        track.audio = cdio_get_track_format(cdio, t) == TRACK_FORMAT_AUDIO;
        track.start = cdio_get_track_lsn(cdio, t);
        track.title = CdText(text, CDTEXT_FIELD_TITLE, t);
        track.performer = CdText(text, CDTEXT_FIELD_PERFORMER, t);
        out->tracks.push_back(std::move(track));
    }
    if (ok) {
        out->leadOut = cdio_get_track_lsn(cdio, CDIO_CDROM_LEADOUT_TRACK);
        out->title = CdText(text, CDTEXT_FIELD_TITLE, 0);
        out->performer = CdText(text, CDTEXT_FIELD_PERFORMER, 0);
        for (size_t i = 0; i < out->tracks.size(); ++i) {
            // Each length is the distance to the next track's start, and the last track's is the
            // distance to the lead-out. Starts 0 and 15000 with a lead-out at 30000 give 15000
            // each. A zero or negative length marks the table as unusable.
            const int32_t end =
                i + 1 < out->tracks.size() ? out->tracks[i + 1].start : out->leadOut;
            out->tracks[i].length = end - out->tracks[i].start;
            if (out->tracks[i].length <= 0) {
                ok = false;
                *reason = "unreadable table of contents";
            }
        }
    }
    // Every path after a successful open reaches this line, failures included.
    cdio_destroy(cdio);
    return ok;
}

std::vector<std::filesystem::path> FindRealDrives() {
    QuietLibcdio();
    std::vector<std::filesystem::path> drives;
    char** devices = cdio_get_devices(DRIVER_DEVICE);
    if (devices == nullptr) {
        return drives;
    }
    // The device list ends with a null entry and is copied before libcdio frees it.
    for (char** d = devices; *d != nullptr; ++d) {
        drives.emplace_back(*d);
    }
    cdio_free_device_list(devices);
    return drives;
}

bool EjectDrive(const std::filesystem::path& device) {
    QuietLibcdio();
    return cdio_eject_media_drive(device.c_str()) == DRIVER_OP_SUCCESS;
}

}  // namespace player::internal
