#include "mlswitch/mlswitch.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "platform/codepage.h"
#include "platform/folders.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kSwitchFolder = "MLSWITCH";
constexpr const char* kAsideFile = "library";  // the user's library, moved aside
constexpr const char* kNoneMark = "none";      // the player had no library
constexpr const char* kStateFile = "switched";  // how the change left the player's library
constexpr const char* kLibraryFile = "CurrentDatabase_372.wmdb";

fs::path FolderOf(const char16_t* folder) {
    if (!folder || !*folder)
        return {};
    std::string utf8 = plat::Utf16ToUtf8(std::u16string_view(folder));
    if (utf8.front() == '/')
        return fs::path(utf8);
    return plat::MapWindowsPath(utf8);
}

// The player's library file in its data folder.
fs::path PlayerLibrary() {
    fs::path appData = plat::LocalAppDataFolder();
    if (appData.empty())
        return {};
    return appData / "Microsoft" / "Media Player" / kLibraryFile;
}

std::string ReadAll(const fs::path& file, bool* ok = nullptr) {
    std::ifstream in(file, std::ios::binary);
    if (ok)
        *ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), {}};
}

// What the library looks like: absent, or its length and a hash of its bytes.
std::string Fingerprint(const fs::path& library) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(library, ec)))
        return "absent";
    bool ok = false;
    std::string bytes = ReadAll(library, &ok);
    if (!ok)
        return "unreadable";
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes)
        hash = (hash ^ c) * 1099511628211ull;
    return "size " + std::to_string(bytes.size()) + " hash " + std::to_string(hash);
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

}  // namespace

extern "C" int SHLibrary_Change(const char16_t* folder) {
    const fs::path base = FolderOf(folder);
    const fs::path library = PlayerLibrary();
    if (base.empty() || library.empty())
        return 0;
    const fs::path dir = base / kSwitchFolder;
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
            if (!MoveFile(library, dir / kAsideFile))
                return 0;
        } else if (!WriteWhole(dir / kNoneMark, "")) {
            return 0;
        }
    } else {
        // Switched again: the library the player has made since is only the player's own
        // scratch library, which the restore replaces anyway.
        fs::remove(library, ec);
        if (ec)
            return 0;
    }
    return WriteWhole(dir / kStateFile, Fingerprint(library)) ? 1 : 0;
}

extern "C" int SHLibrary_Check(const char16_t* folder) {
    const fs::path base = FolderOf(folder);
    const fs::path library = PlayerLibrary();
    if (base.empty() || library.empty())
        return 0;
    bool ok = false;
    std::string state = ReadAll(base / kSwitchFolder / kStateFile, &ok);
    return ok && state == Fingerprint(library) ? 1 : 0;
}

extern "C" int SHLibrary_Restore(const char16_t* folder) {
    const fs::path base = FolderOf(folder);
    const fs::path library = PlayerLibrary();
    if (base.empty() || library.empty())
        return 0;
    const fs::path dir = base / kSwitchFolder;
    std::error_code ec;
    if (!fs::exists(dir, ec))
        return 1;  // nothing was switched into this folder
    if (fs::exists(dir / kAsideFile, ec)) {
        fs::create_directories(library.parent_path(), ec);
        if (!MoveFile(dir / kAsideFile, library))
            return 0;
    } else if (fs::exists(dir / kNoneMark, ec)) {
        fs::remove(library, ec);
        if (ec)
            return 0;
    }
    fs::remove_all(dir, ec);
    return ec ? 0 : 1;
}
