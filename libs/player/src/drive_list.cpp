/*
 * Decides which drives the player shows and keeps the virtual drive's image in the registry. Image
 * paths come from an environment variable split on colons and from a registry value; each is made
 * absolute and repeats are dropped. CurrentDriveSlots lines up real drives, these images and the
 * virtual drive, which is always present. MaskOfDriveCount turns a slot count into drive-letter
 * bits. The public player functions at the end wrap the version lookup and inserting or ejecting
 * the virtual drive's image.
 */
#include "drive_list.h"

#include <cstdlib>

#include "disc_source.h"
#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/version.h"

namespace player::internal {

namespace {

// The registry holds paths in the ANSI code page; they are converted to UTF-8 before becoming a
// path.
std::filesystem::path PathFromRegistry(const std::string& ansi) {
    return std::filesystem::path(plat::AnsiToUtf8(ansi));
}

void AddUnique(std::vector<std::filesystem::path>* list, std::filesystem::path p) {
    if (p.empty()) {
        return;
    }
    std::error_code ec;
    // Relative entries resolve against the current directory and are normalised, so b.cue and
    // ./a/../b.cue compare equal; if absolute fails, the path is kept as given.
    std::filesystem::path abs = std::filesystem::absolute(p, ec);
    if (!ec) {
        p = abs.lexically_normal();
    }
    // Path equality is lexical, so two different spellings that reach one file through a link both
    // stay.
    for (const auto& q : *list) {
        if (q == p) {
            return;
        }
    }
    list->push_back(std::move(p));
}

}  // namespace

std::vector<std::filesystem::path> ListedImages() {
    std::vector<std::filesystem::path> images;
    if (const char* env = std::getenv(kImagesEnvironment)) {
        std::string_view rest(env);
        while (!rest.empty()) {
            // Empty pieces, such as the one in a::b, reach AddUnique and are dropped there; a
            // trailing colon ends the loop with nothing more added.
            const size_t colon = rest.find(':');
            AddUnique(&images, std::filesystem::path(std::string(rest.substr(0, colon))));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    plat::RegKey key;
    if (key.Open(plat::HKEY_CURRENT_USER, kPlayerSettingsKey) == plat::ERROR_SUCCESS) {
        plat::DWORD type = 0;
        std::string raw;
        if (key.QueryRaw(kPlayerImagesValue, &type, &raw) == plat::ERROR_SUCCESS) {
            std::vector<std::string> items;
            // A multi-string value gives one path per item and a plain or expandable string is
            // split on semicolons; values of other types add nothing.
            if (type == plat::REG_MULTI_SZ) {
                key.QueryMultiString(kPlayerImagesValue, &items);
            } else if (type == plat::REG_SZ || type == plat::REG_EXPAND_SZ) {
                std::string text;
                key.QueryString(kPlayerImagesValue, &text);
                std::string_view rest(text);
                while (!rest.empty()) {
                    const size_t semi = rest.find(';');
                    items.emplace_back(rest.substr(0, semi));
                    rest =
                        semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
                }
            }
            for (const std::string& item : items) {
                AddUnique(&images, PathFromRegistry(item));
            }
        }
    }
    return images;
}

std::filesystem::path VirtualDiscImage() {
    plat::RegKey key;
    std::string text;
    if (key.Open(plat::HKEY_CURRENT_USER, kPlayerSettingsKey) != plat::ERROR_SUCCESS ||
        key.QueryString(kPlayerVirtualDiscValue, &text) != plat::ERROR_SUCCESS) {
        return {};
    }
    return PathFromRegistry(text);
}

bool SetVirtualDiscImage(const std::filesystem::path& sheet) {
    plat::RegKey key;
    if (key.Create(plat::HKEY_CURRENT_USER, kPlayerSettingsKey) != plat::ERROR_SUCCESS) {
        return false;
    }
    if (sheet.empty()) {
        const auto rc = key.DeleteValue(kPlayerVirtualDiscValue);
        // A value that is already missing counts as success, since the drive is empty either way.
        return rc == plat::ERROR_SUCCESS || rc == plat::ERROR_FILE_NOT_FOUND;
    }
    return key.SetString(kPlayerVirtualDiscValue, plat::Utf8ToAnsi(sheet.string())) ==
           plat::ERROR_SUCCESS;
}

std::vector<DriveSlot> CurrentDriveSlots(bool realDrives) {
    std::vector<DriveSlot> slots;
    if (realDrives) {
        for (auto& device : FindRealDrives()) {
            slots.push_back({DriveKind::kReal, std::move(device)});
        }
    }
    for (auto& image : ListedImages()) {
        slots.push_back({DriveKind::kImage, std::move(image)});
    }
    // The virtual drive is always there, so it must keep a letter: the list is cut before it.
    if (slots.size() > static_cast<size_t>(kMaxDrives - 1)) {
        slots.resize(kMaxDrives - 1);
    }
    slots.push_back({DriveKind::kVirtual, VirtualDiscImage()});
    return slots;
}

uint32_t MaskOfDriveCount(int count) {
    uint32_t mask = 0;
    for (int i = 0; i < count && i < kMaxDrives; ++i) {
        // Bit 0 stands for A:, so the first drive, D:, is bit 3; a count of 2 sets bits 3 and 4,
        // giving 0x18.
        mask |= 1u << (kFirstDriveLetter - 'A' + i);
    }
    return mask;
}

}  // namespace player::internal

namespace player {

bool GetPlayerVersion(PlayerVersion* out) {
    std::string text;
    if (!plat::GetMediaPlayerVersion(&text) || text.empty()) {
        return false;
    }
    int parts[4] = {0, 0, 0, 0};
    // Fields the text lacks stay 0, so "12.3" gives 12, 3, 0, 0.
    std::sscanf(text.c_str(), "%d.%d.%d.%d", &parts[0], &parts[1], &parts[2], &parts[3]);
    *out = {parts[0], parts[1], parts[2], parts[3]};
    return true;
}

std::filesystem::path VirtualDriveImage() {
    return internal::VirtualDiscImage();
}

int InsertIntoVirtualDrive(const std::filesystem::path& sheet, SheetError* error) {
    SheetError scratch;
    DiscLayout layout;
    std::error_code ec;
    // The sheet is loaded before it is stored, so only a path that loads as a disc image reaches
    // the registry; scratch takes the details when the caller passes no error.
    const std::filesystem::path abs = std::filesystem::absolute(sheet, ec).lexically_normal();
    if (ec || !LoadDiscImage(abs, &layout, error ? error : &scratch)) {
        return kPlayerBadImage;
    }
    return internal::SetVirtualDiscImage(abs) ? kPlayerOk : kPlayerIoError;
}

int EjectVirtualDrive() {
    return internal::SetVirtualDiscImage({}) ? kPlayerOk : kPlayerIoError;
}

}  // namespace player
