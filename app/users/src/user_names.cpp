#include "users/user_names.h"

#include "res/strings.h"

#include "platform/codepage.h"

namespace sonabrix {
namespace {

bool IsLead(char c) {
    return plat::IsDBCSLeadByte(static_cast<plat::BYTE>(c));
}

// The code page's full-width space (A1 A1 in code page 936).
std::string FullWidthSpace() {
    return plat::Utf8ToAnsi("\xE3\x80\x80");
}

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string StripUserName(std::string_view name) {
    const std::string wide = FullWidthSpace();
    // Leading blanks.
    std::size_t begin = 0;
    for (;;) {
        if (begin < name.size() && static_cast<unsigned char>(name[begin]) <= 0x20) {
            ++begin;
        } else if (wide.size() == 2 && name.substr(begin, 2) == wide) {
            begin += 2;
        } else {
            break;
        }
    }
    // Trailing blanks: walk by characters so a second byte is never taken for a blank.
    std::size_t end = begin;
    for (std::size_t i = begin; i < name.size();) {
        std::size_t width = IsLead(name[i]) && i + 1 < name.size() ? 2 : 1;
        std::string_view ch = name.substr(i, width);
        bool blank = (width == 1 && static_cast<unsigned char>(ch[0]) <= 0x20) || ch == wide;
        i += width;
        if (!blank)
            end = i;
    }
    return std::string(name.substr(begin, end - begin));
}

bool HasForbiddenUserNameChar(std::string_view name) {
    static constexpr std::string_view kForbidden = "\\\"|*?><:/.";
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (IsLead(name[i])) {
            ++i;  // a two-byte character; its second byte is part of it
            continue;
        }
        if (kForbidden.find(name[i]) != std::string_view::npos)
            return true;
    }
    return false;
}

bool SameUserName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (IsLead(a[i])) {
            // A lead byte that ends the name (a cut character) is compared as a byte.
            if (a[i] != b[i] || (i + 1 < a.size() && a[i + 1] != b[i + 1]))
                return false;
            ++i;
            continue;
        }
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    }
    return true;
}

bool HasControlCharacter(std::string_view name) {
    // No byte of a two-byte character is below 0x40, and none is DEL.
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

int CheckUserName(std::string_view stripped, const std::vector<std::string>& others) {
    if (stripped.size() > kUserNameMaxBytes)
        return res::IDS_USER_NAME_TOO_LONG;
    if (HasForbiddenUserNameChar(stripped) || stripped.empty())
        return res::IDS_USER_NAME_BAD_CHARACTER;
    for (const std::string& other : others) {
        if (SameUserName(stripped, other))
            return res::IDS_USER_NAME_EXISTS;
    }
    return 0;
}

std::size_t AnsiCharCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i, ++count) {
        if (IsLead(text[i]))
            ++i;
    }
    return count;
}

std::string AnsiFirstChars(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < text.size() && count < n; ++count)
        i += IsLead(text[i]) && i + 1 < text.size() ? 2 : 1;
    return std::string(text.substr(0, i));
}

}  // namespace sonabrix
