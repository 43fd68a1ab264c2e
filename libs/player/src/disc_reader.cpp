/*
 * Serves frame ranges of a disc layout by mapping each range onto the layout's extents and reading
 * the overlapping parts from their backing files. Read clips the request to each extent and hands
 * that piece to ReadExtent. ReadExtent opens a file on first use and keeps it in raw_ or sound_,
 * keyed by path, until the destructor closes it. Gaps between extents, and extents without a file,
 * stay as the zeroes Read writes first.
 */
#include "disc_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace player::internal {

DiscReader::~DiscReader() {
    for (auto& [name, f] : raw_) {
        std::fclose(f);
    }
    for (auto& [name, sf] : sound_) {
        sf_close(sf);
    }
}

bool DiscReader::Read(int64_t firstFrame, int64_t count, int16_t* out, std::string* reason) {
    // Zeroing first makes every frame no extent covers read as silence; out must hold 2 * count
    // samples.
    std::fill(out, out + 2 * count, int16_t{0});
    const int64_t end = firstFrame + count;
    // Extents are in disc order: find the first that ends after firstFrame.
    auto it = std::partition_point(
        disc_.extents.begin(), disc_.extents.end(),
        [&](const DiscExtent& e) { return e.firstFrame + e.frames <= firstFrame; });
    // Example: firstFrame 1000, count 500 and an extent at frame 1200 lasting 100 frames give from
    // 1200 and to 1300. That is 0 frames into the extent, written at output sample 2 * 200 = 400.
    for (; it != disc_.extents.end() && it->firstFrame < end; ++it) {
        const int64_t from = std::max(firstFrame, it->firstFrame);
        const int64_t to = std::min(end, it->firstFrame + it->frames);
        if (to <= from || it->file.empty()) {
            continue;
        }
        if (!ReadExtent(*it, from - it->firstFrame, to - from, out + 2 * (from - firstFrame),
                        reason)) {
            return false;
        }
    }
    return true;
}

bool DiscReader::ReadExtent(const DiscExtent& e, int64_t from, int64_t frames, int16_t* out,
                            std::string* reason) {
    const std::string name = e.file.string();
    if (e.format == SampleFormat::kSoundFile) {
        // operator[] inserts a null entry on a miss, so the failure paths erase it again and the
        // map keeps no null handle.
        SNDFILE* sf = sound_[name];
        if (sf == nullptr) {
            SF_INFO info{};
            sf = sf_open(name.c_str(), SFM_READ, &info);
            if (sf == nullptr || info.channels != 2) {
                if (sf != nullptr) {
                    sf_close(sf);
                }
                sound_.erase(name);
                *reason = e.file.filename().string() + ": cannot be read";
                return false;
            }
            sound_[name] = sf;
        }
        // For sound files the offset counts frames, not bytes, because sf_seek positions in
        // frames.
        const sf_count_t at = static_cast<sf_count_t>(e.offset) + from;
        if (sf_seek(sf, at, SEEK_SET) != at ||
            sf_readf_short(sf, out, frames) != static_cast<sf_count_t>(frames)) {
            *reason = e.file.filename().string() + ": ended early or cannot be read";
            return false;
        }
        return true;
    }
    std::FILE* f = raw_[name];
    if (f == nullptr) {
        f = std::fopen(name.c_str(), "rb");
        if (f == nullptr) {
            raw_.erase(name);
            *reason = e.file.filename().string() + ": " + std::strerror(errno);
            return false;
        }
        raw_[name] = f;
    }
    // For raw files the offset is a byte position and each stereo 16-bit frame is 4 bytes, so
    // offset 1000 and from 10 give byte 1040.
    const uint64_t at = e.offset + static_cast<uint64_t>(from) * 4;
    if (fseeko(f, static_cast<off_t>(at), SEEK_SET) != 0 ||
        std::fread(out, 4, static_cast<size_t>(frames), f) != static_cast<size_t>(frames)) {
        *reason = e.file.filename().string() + ": ended early or cannot be read";
        return false;
    }
    // Samples are read as stored; turn them into this machine's order (little-endian here).
    if (e.format == SampleFormat::kRawBigEndian) {
        for (int64_t i = 0; i < 2 * frames; ++i) {
            const uint16_t v = static_cast<uint16_t>(out[i]);
            // Swaps the two bytes of each sample, e.g. 0x1234 becomes 0x3412.
            out[i] = static_cast<int16_t>((v >> 8) | (v << 8));
        }
    }
    return true;
}

}  // namespace player::internal
