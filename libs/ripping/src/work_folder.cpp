/*
 * Turns the text a caller gives into a folder path and decides whether the library may use that
 * folder and empty it. WorkFolderPath maps drive-letter text through the platform's drive folders.
 * ValidateWorkFolder checks that the folder exists and that its normalised form exists, then
 * resolves it to a canonical path. It refuses drive roots and the system and Windows folders, and,
 * unless any folder is allowed, anything not strictly below the local application-data folder. The
 * checks run in a fixed order, and the first one that fails gives the returned code.
 */
#include "work_folder.h"

#include <cctype>

#include "platform/folders.h"
#include "ripping/tavik.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

bool IsTrimmed(char c) {
    return c == ' ' || c == '.' || c == '\t' || c == '/' || c == '\\';
}

bool SameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

// True when `inner` is a folder strictly below `outer` (both canonical).
bool StrictlyInside(const fs::path& inner, const fs::path& outer) {
    auto i = inner.begin();
    // Walks outer's components and inner's in step, skipping only empty components of outer. For
    // example, inner "/a/b/c" against outer "/a/b" leaves i at "c".
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty())
            continue;
        if (i == inner.end() || *i != *o)
            return false;
    }
    // Only a non-empty leftover component counts, so "/a/b/" against "/a/b" leaves just "" and is
    // not inside.
    for (; i != inner.end(); ++i) {
        if (!i->empty())
            return true;
    }
    return false;
}

}  // namespace

fs::path WorkFolderPath(std::string_view text) {
    if (text.empty())
        return {};
    // A letter followed by a colon marks a Windows-style path, as in "C:\Music". A one-character
    // text, or one without the colon, is taken as a plain path.
    if (text.size() >= 2 && std::isalpha(static_cast<unsigned char>(text[0])) && text[1] == ':')
        return plat::MapWindowsPath(text);
    return fs::path(std::string(text));
}

fs::path NormaliseFolder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    // When the absolute form cannot be made, the given path is trimmed as it is.
    if (ec)
        absolute = folder;
    std::string s = absolute.string();
    size_t end = s.size();
    // Keep the leading "/" of an absolute path: on Linux it is the root, not a separator.
    while (end > 1 && IsTrimmed(s[end - 1]))
        --end;
    s.resize(end);
    // Appends exactly one "/". For example, "/tmp/wf. /" trims to "/tmp/wf" and returns
    // "/tmp/wf/", while "/" stays "/".
    if (s.empty() || s.back() != '/')
        s += '/';
    return fs::path(s);
}

uint32_t ValidateWorkFolder(const fs::path& folder, bool anyFolder) {
    if (folder.empty())
        return TAVIK_ERR_WF_NONE;
    std::error_code ec;
    if (!fs::is_directory(folder, ec))
        return TAVIK_ERR_WF_MISSING;
    const fs::path normal = NormaliseFolder(folder);
    // The folder may exist while its trimmed form does not, for example a folder whose name ends
    // in a dot. That case gets the long-path code.
    if (!fs::is_directory(normal, ec))
        return TAVIK_ERR_WF_LONGPATH;
    const fs::path canonical = fs::canonical(normal, ec);
    if (ec)
        return TAVIK_ERR_WF_LONGPATH;
    if (canonical == canonical.root_path())
        return TAVIK_ERR_WF_DRIVEROOT;
    // Compares against every drive letter's mapped folder, so a drive folder that is not the
    // filesystem root is refused too. SameFolder is false for a drive folder that does not exist.
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        if (SameFolder(canonical, plat::DriveFolder(letter)))
            return TAVIK_ERR_WF_DRIVEROOT;
    }
    if (SameFolder(canonical, plat::GetSystemDirectory()))
        return TAVIK_ERR_WF_SYSTEM;
    if (SameFolder(canonical, plat::GetWindowsDirectory()))
        return TAVIK_ERR_WF_WINDOWS;
    if (anyFolder)
        return 0;
    const fs::path appData = plat::LocalAppDataFolder();
    if (appData.empty())
        return TAVIK_ERR_WF_NOAPPDATA;
    if (!fs::is_directory(appData, ec))
        return TAVIK_ERR_WF_APPDATAMISSING;
    const fs::path appCanonical = fs::canonical(appData, ec);
    // The folder is emptied: the application-data folder itself must never be taken.
    if (ec || !StrictlyInside(canonical, appCanonical))
        return TAVIK_ERR_WF_OUTSIDEAPPDATA;
    return 0;
}

}  // namespace tavik
