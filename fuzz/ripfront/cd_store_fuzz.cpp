// The CD store reading files of any content. The first byte chooses which file of the disc
// the rest is: its TOC file (then no title file exists yet) or its title file (then the TOC
// file is a good one). Whatever the files hold, the load stays inside them, and what it
// applies keeps the limits of a title and a track name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/app_paths.h"
#include "ripfront/play_list.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

namespace {

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 65536)
        return 0;
    static testsupport::FuzzFolder folder;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);

    std::string parsed;
    if (sonabrix::DeserializeString(rest, &parsed))
        Check(parsed.size() <= rest.size());

    static const std::string kToc = "1 5 150 18000 36000 54000 72000 90000";
    char id[9];
    std::snprintf(id, sizeof id, "%08X", sonabrix::Crc32(kToc));
    std::error_code ec;
    const std::filesystem::path store = folder.Path() / "CDDB";
    std::filesystem::remove_all(store, ec);
    std::filesystem::create_directories(store / "TOC", ec);
    if (data[0] & 1) {
        WriteFile(store / "TOC" / (std::string(id) + ".toc"), sonabrix::SerializeString(kToc));
        WriteFile(store / (std::string(id) + ".cdl"), rest);
    } else {
        WriteFile(store / "TOC" / (std::string(id) + ".toc"), rest);
    }

    sonabrix::CPlayList list;
    Check(list.InitStore(sonabrix::PathText(folder.Path())));
    list.SetTrackCount(99);
    list.SetTocText(kToc);
    list.LoadStored();
    Check(list.Title().size() <= sonabrix::kTitleBytes);
    for (int i = 0; i < list.TrackCount(); ++i)
        Check(list.Track(i).name.size() <= sonabrix::kTrackNameBytes);
    return 0;
}
