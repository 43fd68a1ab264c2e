// A settings file of any content: the user list, each user's transfer entries and values,
// and lookups into exactly sized buffers (a write past the end is caught by ASan). Entries
// handed on are well formed and bounded whatever the file says. The file's bytes are read in
// memory, as the file calls read them from the file.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "platform/profile.h"
#include "testsupport/fuzz_support.h"
#include "users/user_profiles.h"

namespace {

using testsupport::Check;

// Lookups of one section into buffers of several sizes.
void ReadInto(const std::string& section, const char* key, const plat::ProfileText& file) {
    for (plat::DWORD size : {1u, 2u, 5u, 31u, 260u}) {
        std::vector<char> buffer(size);
        plat::DWORD n = sonabrix::ReadSetting(section.c_str(), key, "d", buffer.data(), size, file);
        Check(n < size);
    }
}

void CheckEntries(const std::string& user, sonabrix::SendToKind kind,
                  const plat::ProfileText& file) {
    auto entries = sonabrix::ReadSendToEntries(user, kind, file);
    Check(entries.size() <= sonabrix::kMaxSendToEntries);
    for (const sonabrix::SendToEntry& e : entries) {
        Check(sonabrix::IsContentName(e.contentName));
        if (kind == sonabrix::SendToKind::Sd)
            Check(sonabrix::IsContentName(e.value));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const plat::ProfileText file(std::string_view(reinterpret_cast<const char*>(data), size));
    ReadInto(sonabrix::kUsersSection, nullptr, file);
    std::vector<std::string> users = sonabrix::ReadUserList(file);
    if (users.size() > 3)
        users.resize(3);
    for (const std::string& user : users) {
        const std::string settings = sonabrix::UserSection(user, sonabrix::kSuffixSettings);
        ReadInto(settings, nullptr, file);
        for (const std::string& key : sonabrix::ReadSettingKeys(settings, file)) {
            ReadInto(settings, key.c_str(), file);
            break;
        }
        sonabrix::ReadSettingInt(sonabrix::UserSection(user, sonabrix::kSuffixBitRate).c_str(),
                                 "BitRate", 0, file);
        CheckEntries(user, sonabrix::SendToKind::Dic, file);
        CheckEntries(user, sonabrix::SendToKind::Sd, file);
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    sonabrix::UnescapeSettingText(sonabrix::EscapeSettingText(text));
    return 0;
}
