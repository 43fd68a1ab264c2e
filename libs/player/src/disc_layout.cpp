// Placing a parsed sheet on the disc, measuring its files, the sheet texts and the disc's
// table-of-contents text.
#include <sndfile.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "disc_reader.h"
#include "platform/codepage.h"
#include "player/disc_image.h"

namespace player {

std::string SheetError::Text() const {
    if (line <= 0) {
        return message;
    }
    return "line " + std::to_string(line) + ": " + message;
}

namespace {

bool IsValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        if (c < 0x80) {
            n = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
        } else {
            return false;
        }
        // A sequence cut off by the end fails. For example, "\xE4\xB8" has size 2 with n = 2, and
        // 2 <= 2.
        if (s.size() - i <= n) {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n + 1;
    }
    return true;
}

bool Fail(SheetError* error, int line, std::string message) {
    error->line = line;
    error->message = std::move(message);
    return false;
}

// Rounds up, so one frame past a whole sector counts as two sectors.
int64_t CeilSectors(int64_t frames) {
    return (frames + kFramesPerSector - 1) / kFramesPerSector;
}

struct PlacedTrack {
    const SheetTrack* sheet = nullptr;
    int64_t startFrame = 0;  // absolute frame of INDEX 01
};

// Files are placed one after another from frame 0. Inside a file, each track's piece runs from its
// first index to the next track's first index, and the last piece runs to the file's end. PREGAP
// and POSTGAP add silent sectors through `shift`. This moves later pieces on the disc but not
// their offsets in the file.
bool ResolveCue(const DiscSheet& sheet, const FileLengthFn& fileLength, DiscLayout* out,
                std::vector<PlacedTrack>* placed, SheetError* error) {
    int64_t cursor = 0;  // absolute frame where the next file starts (whole sectors)
    for (const SheetFile& file : sheet.files) {
        if (file.tracks.empty()) {
            return Fail(error, file.line, "FILE without TRACK");
        }
        uint64_t length = 0;
        std::string reason;
        if (!fileLength(file.path, file.format, &length, &reason)) {
            return Fail(error, file.line, file.path.filename().string() + ": " + reason);
        }
        const bool raw = file.format != SampleFormat::kSoundFile;
        // Position in the file of each track's first index, in sectors, and in bytes/frames.
        int64_t shift = 0;             // sectors of generated silence placed so far in this file
        uint64_t fileUnitsBefore = 0;  // bytes (raw) or frames (sound file) of pieces so far
        int64_t fileSectorsUsed = 0;
        for (size_t k = 0; k < file.tracks.size(); ++k) {
            const SheetTrack& t = file.tracks[k];
            // A sheet from ParseCueSheet gives every track at least INDEX 01, so front() exists.
            const int64_t firstSector = t.indexes.front().frame / kFramesPerSector;
            // File positions count bytes for raw files (for example 2352 per AUDIO sector) and
            // frames for sound files.
            const int64_t unit = raw ? t.sectorBytes : kFramesPerSector;
            // The file up to the first track's first index is skipped as a piece. When that track
            // is audio, the skipped part is still put at the disc position `cursor`, from file
            // offset 0.
            if (k == 0) {
                fileUnitsBefore = static_cast<uint64_t>(firstSector * unit);
                fileSectorsUsed = firstSector;
                if (firstSector > 0 && t.audio) {
                    // Audio before the first index (hidden track audio) belongs to the disc.
                    DiscExtent e;
                    e.firstFrame = cursor;
                    e.frames = firstSector * kFramesPerSector;
                    e.file = file.path;
                    e.format = file.format;
                    e.offset = 0;
                    out->extents.push_back(e);
                }
            }
            // A piece may start exactly at the file's end (it is then empty) but not beyond it.
            if (fileUnitsBefore > length) {
                return Fail(error, t.line,
                            "TRACK " + std::to_string(t.number) + " starts past the file's end");
            }
            if (t.pregapFrames > 0) {
                shift += t.pregapFrames / kFramesPerSector;
            }
            // The last piece rounds the rest of the file up to sectors. For example, 10×2352+100
            // bytes with a unit of 2352 gives 11 sectors.
            int64_t pieceSectors;
            if (k + 1 < file.tracks.size()) {
                pieceSectors =
                    file.tracks[k + 1].indexes.front().frame / kFramesPerSector - firstSector;
            } else {
                pieceSectors = static_cast<int64_t>((length - fileUnitsBefore + unit - 1) / unit);
            }
            const int64_t pieceStart = cursor + (firstSector + shift) * kFramesPerSector;
            // Only audio pieces become extents; data pieces take disc sectors without one. Raw
            // bytes become frames at 4 bytes each. A file shorter than its pieces yields only the
            // frames it holds.
            if (t.audio && pieceSectors > 0) {
                DiscExtent e;
                e.firstFrame = pieceStart;
                const uint64_t available = length - fileUnitsBefore;
                const uint64_t wanted = static_cast<uint64_t>(pieceSectors * unit);
                const uint64_t units = std::min(available, wanted);
                e.frames = raw ? static_cast<int64_t>(units / 4) : static_cast<int64_t>(units);
                e.file = file.path;
                e.format = file.format;
                e.offset = fileUnitsBefore;
                if (e.frames > 0) {
                    out->extents.push_back(e);
                }
            }
            // A track starts at its INDEX 01, not at its first index. The span of an INDEX 00
            // therefore counts toward the previous track's length in ResolveDiscLayout.
            for (const SheetIndex& x : t.indexes) {
                if (x.number == 1) {
                    placed->push_back(
                        {&t, cursor + (x.frame / kFramesPerSector + shift) * kFramesPerSector});
                }
            }
            fileUnitsBefore += static_cast<uint64_t>(pieceSectors * unit);
            fileSectorsUsed = firstSector + pieceSectors;
            if (t.postgapFrames > 0) {
                shift += t.postgapFrames / kFramesPerSector;
            }
        }
        // The next file starts after every sector used here plus all silence added, so files
        // always start on a sector boundary.
        cursor += (fileSectorsUsed + shift) * kFramesPerSector;
    }
    out->leadOut = static_cast<int32_t>(cursor / kFramesPerSector);
    return true;
}

// Only the first file entry's tracks are read. Each track is a list of pieces: parts of files with
// an offset, where a negative length means "to the file's end", or silence when the file is empty.
// Each track is rounded up to whole sectors, so the next one starts on a sector boundary.
bool ResolveToc(const DiscSheet& sheet, const FileLengthFn& fileLength, DiscLayout* out,
                std::vector<PlacedTrack>* placed, SheetError* error) {
    int64_t cursor = 0;
    for (const SheetTrack& t : sheet.files.front().tracks) {
        int64_t trackFrames = 0;
        for (const SheetTrack::Piece& p : t.pieces) {
            int64_t frames = p.frames;
            if (!p.file.empty()) {
                uint64_t length = 0;
                std::string reason;
                if (!fileLength(p.file, p.format, &length, &reason)) {
                    return Fail(error, p.line, p.file.filename().string() + ": " + reason);
                }
                const bool raw = p.format != SampleFormat::kSoundFile;
                if (p.offset > length) {
                    return Fail(error, p.line, "the start lies past the file's end");
                }
                const uint64_t left = length - p.offset;
                // An audio frame is 4 bytes in a raw file and 1 unit in a sound file. A data track
                // counts whole sectors of sectorBytes, converted to frames.
                const uint64_t perFrame = t.audio ? (raw ? 4 : 1) : 0;
                int64_t available =
                    t.audio ? static_cast<int64_t>(left / perFrame)
                            : static_cast<int64_t>(left / t.sectorBytes) * kFramesPerSector;
                if (frames < 0) {
                    frames = available;
                } else if (frames > available) {
                    return Fail(error, p.line, "the length runs past the file's end");
                }
                if (t.audio && frames > 0) {
                    DiscExtent e;
                    e.firstFrame = cursor + trackFrames;
                    e.frames = frames;
                    e.file = p.file;
                    e.format = p.format;
                    e.offset = p.offset;
                    out->extents.push_back(e);
                }
            }
            // A piece with no file and a negative length adds nothing.
            if (frames < 0) {
                frames = 0;
            }
            trackFrames += frames;
            // At 44100 frames a second, a track over 100 minutes is refused.
            if (trackFrames > int64_t{100} * 60 * 44100) {
                return Fail(error, p.line, "the track is longer than a disc");
            }
        }
        const int64_t start = t.indexes.front().frame;
        // The track's first index must lie inside its rounded length. For example, 1000 frames
        // round up to CeilSectors(1000) sectors, and the index must start before that many sectors
        // end.
        if (start >= CeilSectors(trackFrames) * kFramesPerSector) {
            return Fail(error, t.line,
                        "TRACK " + std::to_string(t.number) + " starts after its own end");
        }
        placed->push_back({&t, cursor + start});
        cursor += CeilSectors(trackFrames) * kFramesPerSector;
    }
    out->leadOut = static_cast<int32_t>(cursor / kFramesPerSector);
    return true;
}

}  // namespace

// `out` is cleared first, and `error` may be null. After TOC or CUE placement, each DiscTrack runs
// in sectors from its start to the next track's start, or to the lead-out for the last one.
bool ResolveDiscLayout(const DiscSheet& sheet, const FileLengthFn& fileLength, DiscLayout* out,
                       SheetError* error) {
    SheetError scratch;
    if (error == nullptr) {
        error = &scratch;
    }
    *out = DiscLayout{};
    if (sheet.files.empty()) {
        return Fail(error, 0, "the sheet has no FILE");
    }
    std::vector<PlacedTrack> placed;
    bool ok = sheet.toc ? ResolveToc(sheet, fileLength, out, &placed, error)
                        : ResolveCue(sheet, fileLength, out, &placed, error);
    if (!ok) {
        return false;
    }
    if (placed.empty()) {
        return Fail(error, 0, "the sheet has no TRACK");
    }
    // About 100 minutes is more than any disc holds; longer sheets are not discs.
    if (out->leadOut > 100 * 60 * kSectorsPerSecond) {
        return Fail(error, placed.back().sheet->line, "the disc is longer than 100 minutes");
    }
    for (size_t i = 0; i < placed.size(); ++i) {
        const SheetTrack& s = *placed[i].sheet;
        DiscTrack t;
        t.number = s.number;
        t.audio = s.audio;
        t.start = static_cast<int32_t>(placed[i].startFrame / kFramesPerSector);
        const int64_t end =
            i + 1 < placed.size() ? placed[i + 1].startFrame / kFramesPerSector : out->leadOut;
        // Two tracks placed at the same sector make the first one empty, which fails.
        if (end <= t.start) {
            return Fail(error, s.line, "TRACK " + std::to_string(s.number) + " is empty");
        }
        t.length = static_cast<int32_t>(end - t.start);
        t.title = s.title;
        t.performer = s.performer;
        out->tracks.push_back(std::move(t));
    }
    out->title = sheet.title;
    out->performer = sheet.performer;
    return true;
}

// For raw formats the length is the file's size in bytes. For sound files it is libsndfile's frame
// count, and only 44100 Hz stereo is accepted.
bool MeasureSheetFile(const std::filesystem::path& file, SampleFormat format, uint64_t* length,
                      std::string* reason) {
    std::error_code ec;
    if (format != SampleFormat::kSoundFile) {
        if (!std::filesystem::is_regular_file(file, ec)) {
            *reason = "no such file";
            return false;
        }
        *length = std::filesystem::file_size(file, ec);
        if (ec) {
            *reason = ec.message();
            return false;
        }
        return true;
    }
    SF_INFO info{};
    SNDFILE* sf = sf_open(file.c_str(), SFM_READ, &info);
    if (sf == nullptr) {
        *reason = std::filesystem::exists(file, ec) ? sf_strerror(nullptr) : "no such file";
        return false;
    }
    sf_close(sf);
    if (info.samplerate != 44100 || info.channels != 2) {
        *reason = "not 44.1 kHz stereo (" + std::to_string(info.samplerate) + " Hz, " +
                  std::to_string(info.channels) + " channels)";
        return false;
    }
    *length = static_cast<uint64_t>(info.frames);
    return true;
}

// The sheet's folder is the base for the file names it names. A ".toc" extension in any case picks
// the TOC parser; every other extension is parsed as CUE.
bool LoadDiscImage(const std::filesystem::path& sheetPath, DiscLayout* out, SheetError* error) {
    SheetError scratch;
    if (error == nullptr) {
        error = &scratch;
    }
    std::ifstream in(sheetPath, std::ios::binary);
    if (!in) {
        return Fail(error, 0, sheetPath.string() + ": cannot be opened");
    }
    // Sheets are small; a big file is not one.
    std::string text;
    // Only a sheet shorter than 1 MiB passes, because eof is set only when the read runs out
    // before filling the buffer.
    text.resize(1 << 20);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (!in.eof()) {
        return Fail(error, 0, sheetPath.string() + ": too big for a sheet");
    }
    std::string ext = sheetPath.extension().string();
    for (char& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    DiscSheet sheet;
    const std::filesystem::path folder = sheetPath.parent_path();
    bool ok = ext == ".toc" ? ParseTocFile(text, folder, &sheet, error)
                            : ParseCueSheet(text, folder, &sheet, error);
    return ok && ResolveDiscLayout(sheet, MeasureSheetFile, out, error);
}

// ASCII is kept as it is, and valid UTF-8 is converted to ANSI. Other bytes are taken as the
// default ANSI code page: they are kept when that is the current code page, and converted through
// UTF-16 otherwise.
std::string RepairSheetText(std::string_view bytes) {
    bool ascii = true;
    for (char c : bytes) {
        ascii &= static_cast<unsigned char>(c) < 0x80;
    }
    if (ascii) {
        return std::string(bytes);
    }
    if (IsValidUtf8(bytes)) {
        return plat::Utf8ToAnsi(bytes);
    }
    if (plat::GetACP() == plat::kDefaultAnsiCodePage) {
        return std::string(bytes);
    }
    return plat::Utf16ToAnsi(plat::CodePageToUtf16(plat::kDefaultAnsiCodePage, bytes));
}

// Each call builds its own DiscReader over `disc`.
bool ReadDiscFrames(const DiscLayout& disc, int64_t firstFrame, int64_t count, int16_t* out,
                    std::string* reason) {
    internal::DiscReader reader(disc);
    return reader.Read(firstFrame, count, out, reason);
}

// Gives uppercase hex without padding: the track count, then "+" and each track's start plus
// kLeadInSectors, then "+" and the lead-out plus kLeadInSectors. With L for kLeadInSectors, two
// tracks at 0 and 1000 with lead-out 2000 give "2+hex(L)+hex(1000+L)+hex(2000+L)".
std::string McdiText(const DiscLayout& disc) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(disc.tracks.size()));
    std::string text = buf;
    for (const DiscTrack& t : disc.tracks) {
        std::snprintf(buf, sizeof buf, "+%X", static_cast<unsigned>(t.start + kLeadInSectors));
        text += buf;
    }
    std::snprintf(buf, sizeof buf, "+%X", static_cast<unsigned>(disc.leadOut + kLeadInSectors));
    text += buf;
    return text;
}

}  // namespace player
