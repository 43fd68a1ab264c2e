/*
 * Sizes the ripped track files found in a folder and writes the playlist file for the ticked
 * tracks of a CPlayList. MeasureTrackFiles fills each ticked track's size text and replaces the
 * list's two totals, each file rounded up to the internal and the card block size. WritePlaylist
 * then puts the title box text into the list, writes the playlist and adds its own rounded size to
 * the totals already in the list, so those totals are the ones MeasureTrackFiles left.
 */
#include "ripfront/cd_folder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "base/app_paths.h"
#include "base/text_cut.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Only ASCII A to Z are folded; every other byte, also those of two-byte characters, stays as it
// is, so names compare case-blind only in ASCII.
std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return out;
}

// One line per field: the separators of the file never come from user text.
std::string LineSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c == '\t' || c == '\r' || c == '\n')
            c = ' ';
    }
    return out;
}

// Trailing slashes and backslashes are stripped first, so a folder given with or without its
// ending separator names the same path.
fs::path FolderPath(const std::string& folder) {
    std::string f = folder;
    while (!f.empty() && (f.back() == '\\' || f.back() == '/'))
        f.pop_back();
    return HostPath(f);
}

}  // namespace

// Example: 5000 bytes with 4096-byte blocks take (1 + 1) * 4096 = 8192; an exact multiple, and any
// size with a block size of 0, come back unchanged.
std::uint64_t RoundUpToBlocks(std::uint64_t bytes, std::uint32_t block) {
    if (block == 0 || bytes % block == 0)
        return bytes;
    return (bytes / block + 1) * block;
}

void MeasureTrackFiles(CPlayList& list, const std::string& folder, const BlockSizes& blocks) {
    std::map<std::string, std::uint64_t> sizes;  // lower-case name -> size of the first match
    std::error_code ec;
    // An error opening or stepping through the folder just ends the scan, leaving fewer sizes to
    // match.
    for (fs::directory_iterator it(FolderPath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        if (!it->is_regular_file(ec))
            continue;
        // emplace keeps the first file met when two names differ only in case.
        sizes.emplace(Lower(PathText(it->path().filename())), it->file_size(ec));
    }
    double internal = 0, card = 0;
    for (int i = 0; i < list.TrackCount(); ++i) {
        const TrackInfo& t = list.Track(i);
        if (!t.ticked)
            continue;
        auto found = sizes.find(Lower(t.fileName));
        // A ticked track without its file adds nothing to the totals and keeps its earlier size
        // text.
        if (found == sizes.end())
            continue;
        const std::uint64_t n = found->second;
        internal += static_cast<double>(RoundUpToBlocks(n, blocks.internal));
        card += static_cast<double>(RoundUpToBlocks(n, blocks.card));
        char text[32];
        std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(n));
        list.SetSizeText(i, text, 10);
    }
    // The totals are replaced here, not added to.
    list.SetTotals(internal, card);
}

std::string PlaylistText(const CPlayList& list) {
    std::string out = LineSafe(list.Title());
    out += "\r\n";
    for (int i = 0; i < list.TrackCount(); ++i) {
        const TrackInfo& t = list.Track(i);
        if (!t.ticked)
            continue;
        out += LineSafe(t.name);
        out += '\t';
        out += t.fileName;
        out += '\t';
        out += t.durationText;
        out += '\t';
        out += t.sizeText;
        out += "\r\n";
    }
    return out;
}

bool WritePlaylist(CPlayList& list, const std::string& folder, const std::string& titleBoxText,
                   const BlockSizes& blocks) {
    const fs::path dir = FolderPath(folder);
    std::error_code ec;
    if (dir.empty())
        return false;
    if (!fs::is_directory(dir, ec)) {
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec))
            return false;
    }
    // The title box text, cut to kTitleBytes, becomes the list's title while its stored flag stays
    // as it was.
    list.SetTitle(ByteCut(titleBoxText, kTitleBytes), list.TitleStored());
    const std::string text = PlaylistText(list);
    const fs::path file = dir / kPlaylistName;
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        out.close();
        if (!out)
            return false;
    }
    const std::uintmax_t size = fs::file_size(file, ec);
    if (ec)
        return false;
    list.SetTotals(
        list.InternalTotal() + static_cast<double>(RoundUpToBlocks(size, blocks.internal)),
        list.CardTotal() + static_cast<double>(RoundUpToBlocks(size, blocks.card)));
    // A playlist over kPlaylistLimit stays written and counted in the totals; only the result is
    // false.
    return size <= kPlaylistLimit;
}

}  // namespace sonabrix
