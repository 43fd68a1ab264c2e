/*
 * Writes the sample catalogue into media that list no titles, and renders the storage report.
 * SeedSample takes each medium in turn and skips it when its catalogue already has titles or when
 * its free space is below SampleFootprint's estimate. Otherwise SeedMedium writes each title's CD
 * folder with placeholder track files and a playlist, then the medium's catalogue through
 * Storage::WriteCatalogue. Sample texts are converted with SampleText before they reach storage.
 * DescribeStorage reads the device state, capacities, catalogue and audio-folder listing into
 * text.
 */
#include "sample.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "names.h"
#include "text.h"

namespace devsim {

namespace fs = std::filesystem;

namespace {

// One track of the sample: a playlist line and one placeholder file.
struct SampleTrack {
    const char* name;  // UTF-8 here, CP936 on the device
    const char* duration;
    // The placeholder file's length, also written as the size column of the playlist line.
    uint32_t bytes;
};

struct SampleTitle {
    const char* title;  // UTF-8 here, CP936 on the device
    std::vector<SampleTrack> tracks;
};

// Built on first call and kept for the program's lifetime.
const std::vector<SampleTitle>& InternalSample() {
    static const std::vector<SampleTitle> kTitles = {
        {"世界名曲精选", {{"欢乐颂", "3:58", 61440}, {"蓝色多瑙河", "4:12", 65536}}},
        {"英语听力 第一册", {{"第一课 问候", "2:05", 32768}, {"第二课 购物", "2:31", 38912}}},
        {"Beethoven Symphony No.9", {{"Ode to Joy", "5:02", 77824}}},
    };
    return kTitles;
}

const std::vector<SampleTitle>& CardSample() {
    static const std::vector<SampleTitle> kTitles = {
        {"中国民乐合集", {{"春江花月夜", "6:40", 102400}, {"二泉映月", "5:48", 90112}}},
        {"儿童故事（上）", {{"小红帽", "3:10", 49152}}},
    };
    return kTitles;
}

// The room the sample needs, estimated through Storage::Footprint: the catalogue with one record
// per title, one block per title folder, a 4096-byte allowance for each playlist, and every track
// file. SeedSample compares it with the free space.
uint64_t SampleFootprint(const Storage& s, Medium m, const std::vector<SampleTitle>& titles) {
    uint64_t total = s.Footprint(m, titles.size() * kRecordSize);
    for (const auto& t : titles) {
        total += s.BlockSize(m) + s.Footprint(m, 4096);  // folder and playlist
        for (const auto& tr : t.tracks)
            total += s.Footprint(m, tr.bytes);
    }
    return total;
}

// Truncates any existing file. False when opening or writing failed, read from the stream state
// after the write.
bool WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool SeedMedium(Storage& storage, Medium m, const std::vector<SampleTitle>& titles) {
    std::vector<ContentRecord> records;
    for (size_t i = 0; i < titles.size(); ++i) {
        char folder[16];
        // Folders are named from the title's position: CD001, CD002 and so on. The modulo keeps
        // three digits.
        std::snprintf(folder, sizeof folder, "CD%03u", static_cast<unsigned>(i + 1) % 1000);
        DevicePath path{MediumName(m), std::string(kSoundFolderName), folder};
        fs::path host = storage.HostPath(path);
        std::error_code ec;
        // A folder of the same name left from before is removed first, so its old files do not mix
        // with the sample's.
        fs::remove_all(host, ec);
        fs::create_directories(host, ec);
        if (ec)
            return false;
        // The same converted bytes go into the playlist's first line and the catalogue record, so
        // both agree.
        std::string title = SampleText(titles[i].title);
        // The playlist as the PC writes it: title line, then name TAB file TAB time TAB size.
        std::string playlist = title + "\r\n";
        int n = 0;
        for (const auto& tr : titles[i].tracks) {
            char file[32];
            // Track files are numbered per title from 1: trc00001.mv2, trc00002.mv2.
            std::snprintf(file, sizeof file, "trc%05d.mv2", ++n);
            playlist += SampleText(tr.name) + "\t" + file + "\t" + tr.duration + "\t" +
                        std::to_string(tr.bytes) + "\r\n";
            std::string data(tr.bytes, '\0');
            for (size_t k = 0; k < data.size(); ++k)
                data[k] = static_cast<char>(k * 31 + n);
            if (!WriteFile(host / file, data))
                return false;
        }
        if (!WriteFile(host / "playlist.htm", playlist))
            return false;
        // The record's folder field is the folder's own name, as the emulated dictionary expects.
        records.push_back({folder, title});
    }
    // The catalogue is written only after every folder. An earlier failure returns before it,
    // leaving written folders that no record names.
    return storage.WriteCatalogue(m, records);
}

}  // namespace

// Each medium adds one note ending in "; ", and the final substr drops the last separator. A
// failing medium stops the walk, so the internal memory may already be seeded when the card fails.
bool SeedSample(Storage& storage, std::string* note) {
    std::string done;
    for (Medium m : {Medium::kInternal, Medium::kCard}) {
        std::string label = m == Medium::kInternal ? "internal memory" : "memory card";
        const auto& titles = m == Medium::kInternal ? InternalSample() : CardSample();
        if (!storage.ReadCatalogue(m).empty()) {
            done += label + " already holds titles; ";
            continue;
        }
        // The card's space only counts while it is in; seed it as if it were.
        uint64_t used = storage.Used(m);
        uint64_t total = storage.Total(m);
        // When contents exceed the capacity (e.g. after a lower --capacity-card), free is 0 rather
        // than wrapping around.
        uint64_t free = used >= total ? 0 : total - used;
        if (SampleFootprint(storage, m, titles) > free) {
            done += label + " too small for the sample; ";
            continue;
        }
        if (!SeedMedium(storage, m, titles)) {
            if (note)
                *note = "cannot write the sample into the " + label;
            return false;
        }
        done += label + ": " + std::to_string(titles.size()) + " sample titles; ";
    }
    if (note)
        *note = "sample catalogue: " + done.substr(0, done.size() - 2);
    return true;
}

// An absent card prints only "not inserted", with no sizes or titles.
std::string DescribeStorage(const Storage& storage) {
    std::ostringstream o;
    const DeviceState& s = storage.state();
    for (Medium m : {Medium::kInternal, Medium::kCard}) {
        bool card = m == Medium::kCard;
        o << (card ? "Memory card" : "Internal memory") << " \\" << MediumName(m) << ": ";
        if (card && !s.cardInserted) {
            o << "not inserted\n";
            continue;
        }
        o << "total " << storage.Total(m) << " bytes, free " << storage.Free(m)
          << " bytes (blocks of " << storage.BlockSize(m) << " bytes)\n";
        auto records = storage.ReadCatalogue(m);
        if (records.empty())
            o << "  (no titles)\n";
        for (const auto& r : records)
            o << "  " << Printable(r.folder) << "  " << TitleForDisplay(r.title) << "\n";
        // Only folders in the audio folder are checked against the records; loose files there are
        // not reported.
        for (const auto& e : storage.List({MediumName(m), std::string(kSoundFolderName)})) {
            bool listed = std::any_of(records.begin(), records.end(),
                                      [&](const ContentRecord& r) { return r.folder == e.name; });
            if (e.folder && !listed)
                o << "  " << Printable(e.name) << "  (folder without a record)\n";
        }
    }
    o << "Model record: " << (s.model ? FormatModelSpec(*s.model) : "none") << "\n";
    return o.str();
}

}  // namespace devsim
