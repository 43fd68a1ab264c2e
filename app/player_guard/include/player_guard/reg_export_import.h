// Export of a registry key tree into a text file and import of such a file, the form in which
// the media player's settings are kept in a backup ("WMP_REG.BAK", "SKIN_REG.BAK").
//
// The file is UTF-16 little-endian with a byte-order mark; every line ends with a single LF:
//
//   Windows Registry Editor Version 5.00          ("REGEDIT4" on a non-NT platform)
//   <empty line>
//   [HKEY_CURRENT_USER\Software\Key]              one section per key, the key before its
//   @ = "default value"                           sub-keys, depth first
//   "Name" = "C:\\Folder"                         string: backslashes doubled
//   "Count" = dword:0000002a                      32-bit number
//   "Blob" = hex:01,02,ff                         binary
//   "Path" = hex(2):25,00,...                     REG_EXPAND_SZ, REG_MULTI_SZ and types 8-10:
//                                                 the UTF-16LE bytes of texts, else the bytes
//
// Types the form has no notation for (REG_NONE, REG_DWORD_BIG_ENDIAN, REG_LINK, REG_QWORD and
// any other number) are written as "hex(<type>):" with their bytes, which the import reads
// back with the same type. Value names are written as they are between the quotes (quotes and
// backslashes in them are not escaped).
//
// The import reads the file with the private-profile reader (profile.h): for every section the
// key is created, every value of the section is written and every value the key holds that
// the section does not list is deleted. Sub-keys that are not in the file are left alone.
//
// What the form cannot carry: string data that contains a double quote, or whose text before
// its first colon is "dword" or contains "hex", comes back differently; two value names of a
// key that agree up to an equals sign in them come back as one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace plat {
class ProfileText;
}

namespace sonabrix {

class CRegExportImport {
  public:
    // Writes the key `keyPath` under the root named `rootName` ("HKEY_CURRENT_USER"...) with
    // all its sub-keys into `file`. Sub-keys that cannot be opened are skipped; a `keyPath`
    // that does not exist is written as a section without values (so that its import removes
    // what was set since). False when the file cannot be written.
    static bool Export(const std::string& rootName, const std::string& keyPath,
                       const std::filesystem::path& file);

    // Restores the keys and values of `file`. Sections whose key cannot be created are
    // skipped. False when the file cannot be read.
    static bool Import(const std::filesystem::path& file);

    // One section of a backup file as the import applies it: the key (root name, backslash,
    // path, as the section names it) and its values in file order, decoded.
    struct Value {
        std::string name;
        plat::DWORD type = 0;
        std::string bytes;  // as the registry stores them (texts in ANSI, zero-terminated)
    };
    struct Section {
        std::string key;
        std::vector<Value> values;
    };
    // What Import applies, read from the file's bytes in memory; nothing is written.
    static std::vector<Section> Parse(const plat::ProfileText& text);
};

}  // namespace sonabrix
