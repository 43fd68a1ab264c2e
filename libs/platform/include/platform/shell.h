// Shell file operations as the system uses them (SHFileOperation with "no confirmation, no
// progress, no error display"), file attributes and wildcard matching of names.
//
// Paths are Linux paths; MapWindowsPath (folders.h) turns Windows-style ones into them.
// Symbolic links are never followed when deleting or copying: a link is removed or copied as
// a link.
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "platform/win_types.h"

namespace plat {

inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x2;
inline constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x4;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x20;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD FILE_ATTRIBUTE_TEMPORARY = 0x100;
inline constexpr DWORD FILE_ATTRIBUTE_ENCRYPTED = 0x4000;
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;

// GetFileAttributes, following symbolic links: DIRECTORY for a folder; SYSTEM for what is
// neither a folder nor a regular file (device, pipe, socket); READONLY when the owner may not
// write it; HIDDEN for a name that starts with '.'; NORMAL for a regular file with none of
// these. TEMPORARY and ENCRYPTED have no Linux counterpart and never occur.
// INVALID_FILE_ATTRIBUTES when the path cannot be examined.
DWORD GetFileAttributes(const std::filesystem::path& path);

// SetFileAttributes: READONLY takes away every write permission; without it the owner gets
// write permission back (FILE_ATTRIBUTE_NORMAL clears read-only). Other bits are ignored.
DWORD SetFileAttributes(const std::filesystem::path& path, DWORD attributes);

// True when the attributes can be read and the path is neither a folder nor marked system,
// temporary or encrypted: an existing regular file (or a link to one).
bool IsPlainFile(const std::filesystem::path& path);

// Deletes a file, or a folder with everything in it, without asking; read-only entries and
// folders are deleted too. Returns ERROR_FILE_NOT_FOUND when nothing is there, else the first
// failure (deleting goes on with the other entries).
DWORD DeleteTree(const std::filesystem::path& path);

// Deletes everything inside `folder` and keeps the folder itself. ERROR_PATH_NOT_FOUND when
// it is not a folder.
DWORD DeleteFolderContents(const std::filesystem::path& folder);

// Called before each entry is copied - every file, folder and link inside a source folder, or
// the source file itself - with its source path; returning false cancels the copy.
using CopyCallback = std::function<bool(const std::filesystem::path& source)>;

// Copies the file or folder `source` to `target`: a folder's entries are copied recursively
// into `target` (created when missing, merged when present) in the order the file system
// lists them; files overwrite files of the same name, read-only ones included, and keep their
// permissions and modification time. Stops at the first failure and returns it;
// ERROR_CANCELLED when `beforeEach` returned false; ERROR_INVALID_PARAMETER when `target`
// lies inside `source`.
DWORD CopyTree(const std::filesystem::path& source, const std::filesystem::path& target,
               const CopyCallback& beforeEach = {});

// PathMatchSpec: whether `name` matches the wildcard `spec` ('*' any run of characters, '?'
// one character, without regard to case; several patterns may be separated by ';'; "*.*"
// matches every name, also one without a dot).
bool PathMatchSpec(std::string_view name, std::string_view spec);

}  // namespace plat
