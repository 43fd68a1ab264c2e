#include "session/catalogue.h"

#include <algorithm>

#include "base/settings.h"
#include "base/text_cut.h"

namespace sonabrix {
namespace {

constexpr int kFolderLine = 32;              // fgets buffer: at most 31 bytes
constexpr long kFolderSkip = 17;             // to the title at offset 48
constexpr int kTitleLine = 129;              // at most 128 bytes
constexpr long kTitleSkip = 4;               // to the next record at offset 180
constexpr std::size_t kSendToSdValue = 129;  // at most 128 characters compared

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
    for (;;) {
        char folder[kFolderLine] = {};
        if (!std::fgets(folder, sizeof folder, file))
            return true;
        std::fseek(file, kFolderSkip, SEEK_CUR);
        char title[kTitleLine] = {};
        if (!std::fgets(title, sizeof title, file))
            return false;
        std::fseek(file, kTitleSkip, SEEK_CUR);
        // A medium holds at most 100 CD folders; anything past the catalogue's room is
        // still checked for a complete record but not kept.
        if (catalogue.Append(folder, title))
            slots_.Add(medium, folder, title);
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
