/*
 * Runs a virtual disc drive from the shell's menu and from dropped files. The menu command either
 * ejects the inserted image or asks for a .cue or .toc sheet and inserts it. Dropped files either
 * insert a sheet directly or, when they are audio files or folders, build a new cue image in
 * imagesFolder_, insert it and then delete the images made before it. Every failure ends in one
 * error box, whose text comes from a resource format filled in by Format2 with UTF-8 names turned
 * into the ANSI code page.
 */
#include "shell/virtual_disc.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <optional>
#include <system_error>

#include "platform/codepage.h"
#include "platform/ui_port.h"
#include "player/make_disc.h"
#include "player/player.h"
#include "res/strings.h"

namespace sonabrix {
namespace fs = std::filesystem;

namespace {

// What libsndfile reads (the disc maker's reader), by extension.
constexpr const char* kAudioExtensions[] = {".wav", ".wave", ".flac", ".ogg", ".oga",
                                            ".opus", ".mp3", ".aif", ".aiff", ".aifc",
                                            ".au",  ".snd", ".caf",  ".w64", ".rf64"};
// Marks the images this class makes. MakeAndInsert deletes only files whose names begin with it,
// so anything else in the images folder is left alone.
constexpr char kMadeImagePrefix[] = "dropped-";

// Lowercases the extension with its dot so that every extension check ignores case, e.g.
// "Track.FLAC" gives ".flac". A name without an extension gives "", which matches nothing.
std::string LowerExtension(const fs::path& file) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

// A resource format with two %s filled in: texts in the ANSI code page.
std::string Format2(int id, const std::string& a, const std::string& b) {
    const std::string format = res::LoadString(id);
    // With a null buffer snprintf only measures the text. A negative result means the format could
    // not be applied, so the bare format is shown instead.
    const int n = std::snprintf(nullptr, 0, format.c_str(), a.c_str(), b.c_str());
    if (n < 0)
        return format;
    // The extra byte holds the terminator that snprintf writes; the resize then drops it.
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), format.c_str(), a.c_str(), b.c_str());
    out.resize(static_cast<size_t>(n));
    return out;
}

// A folder's files in name order (sub-folders are not entered).
std::vector<fs::path> FilesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    std::error_code ec;
    // Any error, a missing folder included, ends the walk with the files found so far, so an
    // unreadable folder yields an empty list.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec))
            files.push_back(it->path());
    }
    // Sorting the paths puts "01 ..." before "02 ...", which becomes the track order of a made
    // image.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

VirtualDiscCommands::VirtualDiscCommands(plat::HWND owner, fs::path imagesFolder)
    : owner_(owner), imagesFolder_(std::move(imagesFolder)) {}

bool VirtualDiscCommands::IsSheet(const fs::path& file) {
    const std::string ext = LowerExtension(file);
    return ext == ".cue" || ext == ".toc";
}

bool VirtualDiscCommands::IsAudioFile(const fs::path& file) {
    const std::string ext = LowerExtension(file);
    return std::find(std::begin(kAudioExtensions), std::end(kAudioExtensions), ext) !=
           std::end(kAudioExtensions);
}

bool VirtualDiscCommands::ImageInserted() {
    return !player::VirtualDriveImage().empty();
}

void VirtualDiscCommands::Error(const std::string& text) {
    plat::MessageBox(owner_, text, res::LoadString(res::IDS_DISC_IMAGE_CAPTION),
                     plat::MB_OK | plat::MB_ICONERROR);
}

void VirtualDiscCommands::OnMenuCommand() {
    const fs::path inserted = player::VirtualDriveImage();
    if (!inserted.empty()) {
        // Only a failed eject is reported, naming the image and the player's result; after a
        // successful eject the command ends without asking for a new sheet.
        const int rc = player::EjectVirtualDrive();
        if (rc != player::kPlayerOk)
            Error(Format2(res::IDS_BAD_DISC_IMAGE, plat::Utf8ToAnsi(inserted.filename().string()),
                          player::PlayerResultName(rc)));
        return;
    }
    plat::OpenFileRequest request;
    request.title = res::LoadString(res::IDS_CHOOSE_DISC_IMAGE);
    request.filterName = res::LoadString(res::IDS_DISC_IMAGE_FILTER);
    request.patterns = {"*.cue", "*.toc"};
    // A cancelled dialog yields no path, and nothing happens.
    if (std::optional<fs::path> sheet = plat::ChooseFileToOpen(owner_, request))
        InsertSheet(*sheet);
}

bool VirtualDiscCommands::InsertSheet(const fs::path& sheet) {
    player::SheetError error;
    const int rc = player::InsertIntoVirtualDrive(sheet, &error);
    if (rc == player::kPlayerOk)
        return true;
    // Only a bad-image result carries the sheet reader's own text; other results are shown by
    // their name.
    const std::string why =
        rc == player::kPlayerBadImage ? error.Text() : player::PlayerResultName(rc);
    Error(Format2(res::IDS_BAD_DISC_IMAGE, plat::Utf8ToAnsi(sheet.filename().string()),
                  plat::Utf8ToAnsi(why)));
    return false;
}

bool VirtualDiscCommands::DropFiles(const std::vector<fs::path>& paths) {
    std::error_code ec;
    for (const fs::path& p : paths) {
        // The first dropped sheet wins and every other dropped path is ignored. A sheet path that
        // does not exist is not a directory, so InsertSheet reports it.
        if (IsSheet(p) && !fs::is_directory(p, ec))
            return InsertSheet(p);
    }
    std::vector<fs::path> audio;
    std::vector<fs::path> folderSheets;
    fs::path titleFolder;
    for (const fs::path& p : paths) {
        if (fs::is_directory(p, ec)) {
            for (const fs::path& f : FilesIn(p)) {
                if (IsAudioFile(f))
                    audio.push_back(f);
                else if (IsSheet(f))
                    folderSheets.push_back(f);
            }
            // The first dropped folder, or else the folder of the first loose audio file, gives
            // the title.
            if (titleFolder.empty())
                titleFolder = p;
        } else if (IsAudioFile(p)) {
            audio.push_back(p);
            if (titleFolder.empty())
                titleFolder = p.parent_path();
        }
    }
    // A folder holding a single sheet and no audio is inserted as that sheet; two or more such
    // sheets with no audio end in the error below.
    if (audio.empty() && folderSheets.size() == 1)
        return InsertSheet(folderSheets.front());
    if (audio.empty()) {
        Error(res::LoadString(res::IDS_NOTHING_TO_INSERT));
        return false;
    }
    // lexically_normal resolves "." and ".." before the last name is taken, e.g. "Music/A/../B"
    // gives the title "B".
    return MakeAndInsert(audio, titleFolder.lexically_normal().filename().string());
}

bool VirtualDiscCommands::MakeAndInsert(const std::vector<fs::path>& audio,
                                        const std::string& title) {
    std::error_code ec;
    // A failure here is not checked; MakeDiscImage then fails and its error is shown.
    fs::create_directories(imagesFolder_, ec);
    // The millisecond stamp gives each made image its own name, so the new cue never overwrites
    // the one still in the drive.
    const auto stamp = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    const fs::path cue =
        imagesFolder_ / (std::string(kMadeImagePrefix) + std::to_string(stamp) + ".cue");
    player::MakeDiscOptions options;
    options.title = title;
    std::string error;
    bool made = false;
    {
        // The wait cursor lasts only for the build, not for the error box that may follow.
        plat::WaitCursor wait;
        made = player::MakeDiscImage(cue, audio, options, &error);
    }
    if (!made) {
        // IDS_BAD_AUDIO_FILES gets an empty second argument.
        Error(Format2(res::IDS_BAD_AUDIO_FILES, plat::Utf8ToAnsi(error), ""));
        return false;
    }
    // When the insert fails, the earlier images are kept and the new one stays on disk.
    if (!InsertSheet(cue))
        return false;
    // Only the image in the drive is kept: the ones made before it are of no further use.
    for (const fs::path& f : FilesIn(imagesFolder_)) {
        // Files sharing the new cue's stem are kept; every other file with the prefix is removed,
        // and a file that cannot be removed is skipped.
        if (f.stem() != cue.stem() && f.filename().string().rfind(kMadeImagePrefix, 0) == 0)
            fs::remove(f, ec);
    }
    return true;
}

}  // namespace sonabrix
