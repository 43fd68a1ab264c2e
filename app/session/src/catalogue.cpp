#include "session/catalogue.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text_cut.h"

namespace sonabrix {
namespace {

// Of a 180-byte record: the folder name's first 31 bytes, the title's first 128 from offset 48.
constexpr std::size_t kFolderBytes = 31;
constexpr std::size_t kTitleOffset = 48;
constexpr std::size_t kTitleBytes = 128;
constexpr std::size_t kSendToSdValue = 129;  // at most 128 characters compared

// The text of a zero-padded field of `size` bytes.
std::string ZeroEnded(const char* field, std::size_t size) {
    return std::string(field, std::find(field, field + size, '\0'));
}

}  // namespace

void TitleCatalogue::Clear() {
    folders.clear();
    titles.clear();
}

int TitleCatalogue::IndexOf(std::string_view folder) const {
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (folders[i] == folder)
            return static_cast<int>(i);
    }
    return -1;
}

bool TitleCatalogue::Append(std::string_view folder, std::string_view title) {
    if (Count() >= kCatalogueEntries)
        return false;
    folders.emplace_back(folder);
    titles.emplace_back(title);
    return true;
}

bool TitleCatalogue::SetTitle(std::string_view folder, std::string_view title) {
    int i = IndexOf(folder);
    if (i < 0)
        return Append(folder, title);
    titles[i] = std::string(title);
    return true;
}

void TitleCatalogue::Remove(std::string_view folder) {
    int i = IndexOf(folder);
    if (i < 0)
        return;
    folders.erase(folders.begin() + i);
    titles.erase(titles.begin() + i);
}

void DeviceCatalogue::Clear(Medium medium) {
    Titles(medium).Clear();
    slots_.Clear(medium);
}

bool DeviceCatalogue::ParseContentInfo(Medium medium, std::FILE* file) {
    Clear(medium);
    if (!file)
        return false;
    std::rewind(file);
    TitleCatalogue& catalogue = Titles(medium);
    // Record by record, by their length: a title may hold any byte, a newline too, and must
    // not shift the records after it.
    for (;;) {
        char record[kContentRecordSize];
        const std::size_t n = std::fread(record, 1, sizeof record, file);
        if (n == 0)
            return true;
        if (n <= kTitleOffset)
            return false;  // a folder name but no title
        const std::string folder = ZeroEnded(record, std::min(n, kFolderBytes));
        const std::string title =
            ZeroEnded(record + kTitleOffset, std::min(n - kTitleOffset, kTitleBytes));
        // A medium holds at most 100 CD folders; anything past the catalogue's room is
        // still checked for a complete record but not kept.
        if (catalogue.Append(folder, title))
            slots_.Add(medium, folder, title);
        if (n < sizeof record)
            return true;
    }
}

std::vector<std::string> DeviceCatalogue::TitleRows(Medium medium) const {
    const TitleCatalogue& catalogue = Titles(medium);
    std::size_t used = slots_.ListUsed(medium).size();
    std::size_t n = std::min(used, catalogue.folders.size());
    std::vector<std::string> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i)
        rows.push_back(DisplayCut(slots_.GetTitle(medium, catalogue.folders[i]), kTitleListCut));
    return rows;
}

void DeviceCatalogue::RebuildTitleList(Medium medium, MainWindow& window) const {
    window.SetTitleRows(medium, TitleRows(medium));
}

void MarkSentToCard(std::vector<PcContent>& contents, const std::string& user,
                    const std::string& settingsFile) {
    if (!SettingsFileExists(settingsFile))
        return;
    std::string section = UserSection(user, kSuffixSettings);
    for (const std::string& key : ReadSettingKeys(section, settingsFile)) {
        if (!StartsWithNoCase(key, "SendToSd"))
            continue;
        char value[kSendToSdValue] = {};
        if (ReadSetting(section.c_str(), key.c_str(), "", value, sizeof value, settingsFile) == 0)
            continue;
        for (PcContent& content : contents) {
            if (EqualsNoCase(content.cdTitle, value))
                content.sentToCard = true;
        }
    }
}

}  // namespace sonabrix
