// Names and folder paths as the dictionary takes them from the PC, checked before anything
// touches the emulator's storage.
//
// An entry name (Get, Put, "_Remove") is one 8-bit name: not empty, not "." or "..", without
// '\\' or '/', without control bytes. A folder path (SetPath) is a sequence of such names
// joined by '\\'; a leading '\\' makes it absolute (from the device root), an empty path or
// "\\" alone is the root. Nothing else is accepted: a name that fails here gets an error
// answer and is never looked up, so no client name can reach outside the storage root.
#ifndef DEVSIM_NAMES_H
#define DEVSIM_NAMES_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "obex/packet.h"

namespace devsim {

// The device root's two media and the audio folder each of them holds, as the packet codec
// names them for client and dictionary alike.
inline constexpr std::string_view kInternalRootName = obex::kInternalRootName;
inline constexpr std::string_view kCardRootName = obex::kCardRootName;
inline constexpr std::string_view kSoundFolderName = obex::kSoundFolderName;
inline constexpr std::string_view kContentInfoName = obex::kContentInfoName;

bool IsValidEntryName(std::string_view name);

struct FolderPath {
    bool absolute = false;
    std::vector<std::string> parts;
};

// Parses a SetPath name. nullopt for an empty component ("\\\\", a trailing '\\') or any
// component that IsValidEntryName refuses.
std::optional<FolderPath> ParseFolderPath(std::string_view text);

// "\\" for the root, else '\\' before every component.
std::string FormatDevicePath(const std::vector<std::string>& parts);

// Printable form of 8-bit client text for logs: bytes outside 0x20..0x7E as \xNN.
std::string Printable(std::string_view text);

}  // namespace devsim

#endif  // DEVSIM_NAMES_H
