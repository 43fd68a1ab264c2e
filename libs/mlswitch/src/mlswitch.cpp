#include "mlswitch/mlswitch.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "player/media_library.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSwitchFolder = "MLSWITCH";
constexpr const char* kAsideFile = "library";  // the user's library, moved aside
constexpr const char* kNoneMark = "none";      // the player had no library
constexpr const char* kStateFile = "switched";  // written last by a change

fs::path FolderOf(const char16_t* folder) {
    if (!folder || !*folder)
        return {};
    std::string utf8 = plat::Utf16ToUtf8(std::u16string_view(folder));
    if (utf8.front() == '/')
        return fs::path(utf8);
    return plat::MapWindowsPath(utf8);
}

// Whether the player's library holds nothing but what ripping put there since the change:
// an item from another source means the user worked with the library meanwhile.
bool OnlyRippedItems(const fs::path& library) {
    std::error_code ec;
    if (!fs::exists(library, ec))
        return true;
    std::vector<player::LibraryItem> items;
    if (player::MediaLibrary(library).Items(&items) != player::kLibraryOk)
        return false;
    for (const auto& item : items) {
        if (item.Get(player::kAttrSourceMedium) != player::kSourceMediumCd)
            return false;
    }
    return true;
}

// Writes `text` into `file` through a temporary name, so the file is whole or absent.
bool WriteWhole(const fs::path& file, const std::string& text) {
    fs::path temp = file;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.flush();
        if (!out)
            return false;
    }
    std::error_code ec;
    fs::rename(temp, file, ec);
    return !ec;
}

// Moves a file, also to another file system (copied under a temporary name, then renamed).
bool MoveFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec)
        return true;
    if (ec != std::errc::cross_device_link)
        return false;
    fs::path temp = to;
    temp += ".tmp";
    if (!fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec))
        return false;
    fs::rename(temp, to, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    fs::remove(from, ec);
    return true;
}

// A library file's rollback journal, left by a change a crash cut short: it belongs with its
// library wherever that goes.
fs::path JournalOf(const fs::path& library) {
    fs::path journal = library;
    journal += "-journal";
    return journal;
}

bool MoveLibrary(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(JournalOf(from), ec)) &&
        !MoveFile(JournalOf(from), JournalOf(to)))
        return false;
    return MoveFile(from, to);
}

bool RemoveLibrary(const fs::path& library) {
    std::error_code ec;
    fs::remove(JournalOf(library), ec);
    fs::remove(library, ec);
    return !ec;
}

// The switch's folder inside the given one, and the player's library; false when either is
// unknown.
bool Resolve(const char16_t* folder, fs::path* dir, fs::path* library) {
    const fs::path base = FolderOf(folder);
    *library = player::DefaultLibraryFile();
    if (base.empty() || library->empty())
        return false;
    *dir = base / kSwitchFolder;
    return true;
}

}  // namespace

extern "C" int SHLibrary_Change(const char16_t* folder) {
    fs::path dir, library;
    if (!Resolve(folder, &dir, &library))
        return 0;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec))
        return 0;
    const bool switchedBefore =
        fs::exists(dir / kAsideFile, ec) || fs::exists(dir / kNoneMark, ec);
    if (!switchedBefore) {
        // The user's library (or the note that there was none) goes aside once; it is what
        // the restore puts back.
        if (fs::exists(fs::symlink_status(library, ec))) {
            if (!MoveLibrary(library, dir / kAsideFile))
                return 0;
        } else if (!WriteWhole(dir / kNoneMark, "")) {
            return 0;
        }
    } else {
        // Switched again: the library the player has made since is only the player's own
        // scratch library, which the restore replaces anyway.
        if (!RemoveLibrary(library))
            return 0;
    }
    return WriteWhole(dir / kStateFile, "") ? 1 : 0;
}

extern "C" int SHLibrary_Check(const char16_t* folder) {
    fs::path dir, library;
    if (!Resolve(folder, &dir, &library))
        return 0;
    std::error_code ec;
    if (!fs::exists(dir / kStateFile, ec))
        return 0;
    return OnlyRippedItems(library) ? 1 : 0;
}

extern "C" int SHLibrary_Restore(const char16_t* folder) {
    fs::path dir, library;
    if (!Resolve(folder, &dir, &library))
        return 0;
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return 1;  // nothing was switched into this folder
    if (fs::exists(dir / kAsideFile, ec)) {
        fs::create_directories(library.parent_path(), ec);
        RemoveLibrary(library);  // the scratch library's journal must not meet the user's
        if (!MoveLibrary(dir / kAsideFile, library))
            return 0;
    } else if (fs::exists(dir / kNoneMark, ec)) {
        if (!RemoveLibrary(library))
            return 0;
    }
    fs::remove_all(dir, ec);
    return ec ? 0 : 1;
}
