/*
 * Checks and splits backslash-separated device paths and renders paths and raw bytes as text.
 * ParseFolderPath applies IsValidEntryName to every part, and FormatDevicePath joins parts back
 * with a leading backslash each, giving "\" for the root.
 */
#include "names.h"

#include <cstdio>

namespace devsim {

bool IsValidEntryName(std::string_view name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name) {
        auto b = static_cast<unsigned char>(c);
        if (b == '\\' || b == '/' || b < 0x20 || b == 0x7F)
            return false;
    }
    return true;
}

std::optional<FolderPath> ParseFolderPath(std::string_view text) {
    FolderPath path;
    // A leading backslash marks the path absolute; both "\" and "" yield no parts.
    if (!text.empty() && text.front() == '\\') {
        path.absolute = true;
        text.remove_prefix(1);
    }
    if (text.empty())
        return path;
    for (;;) {
        size_t sep = text.find('\\');
        std::string_view part = text.substr(0, sep);
        // Empty parts are refused, so a doubled or trailing backslash fails the whole path.
        if (!IsValidEntryName(part))
            return std::nullopt;
        path.parts.emplace_back(part);
        if (sep == std::string_view::npos)
            break;
        text.remove_prefix(sep + 1);
    }
    return path;
}

std::string FormatDevicePath(const std::vector<std::string>& parts) {
    if (parts.empty())
        return "\\";
    std::string out;
    for (const auto& p : parts) {
        out += '\\';
        out += p;
    }
    return out;
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        // Bytes outside printable ASCII become \xNN, e.g. a newline prints as \x0A.
        if (b >= 0x20 && b < 0x7F) {
            out += c;
        } else {
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            out += buf;
        }
    }
    return out;
}

}  // namespace devsim
