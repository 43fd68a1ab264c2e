// The rules of user names.
#include "users/user_names.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

std::string A(const char* utf8) {
    return plat::Utf8ToAnsi(utf8);
}

TEST(UserNames, RuleTable) {
    const std::vector<std::string> others = {"anna", A("张伟")};
    struct Case {
        std::string name;  // already stripped
        int message;
    };
    const Case cases[] = {
        {A("一二三四五六七八"), 0},      // 8 Chinese characters = 16 bytes
        {A("一二三四五六七八九"), 201},  // 9 = 18 bytes
        {"abcdefghijklmnop", 0},         // 16 bytes
        {"abcdefghijklmnopq", 201},      // 17
        {"ANNA", 175},                   // another user's name in other case
        {A("张伟"), 175},
        {"", 202},
        {"a\\b", 202},
        {"a\"b", 202},
        {"a|b", 202},
        {"a*b", 202},
        {"a?b", 202},
        {"a>b", 202},
        {"a<b", 202},
        {"a:b", 202},
        {"a/b", 202},
        {"a.b", 202},
        {"a=b", 0},
        {"[x];y", 0},                       // escaped in the file, not forbidden
        {"\x81\x5C\x81\x7C", 0},            // second bytes '\' and '|' belong to their characters
        {"x" + std::string(16, 'y'), 201},  // length is checked before the characters
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckUserName(c.name, others), c.message) << plat::AnsiToUtf8(c.name);
}

TEST(UserNames, StripsAsciiAndFullWidthBlanks) {
    const std::string wide = A("\u3000");
    EXPECT_EQ(StripUserName("  anna\t "), "anna");
    EXPECT_EQ(StripUserName(wide + "anna" + wide + " "), "anna");
    EXPECT_EQ(StripUserName(wide + " " + wide), "");
    EXPECT_EQ(StripUserName("a b"), "a b");
    // A character ending in byte 0x20 is not a blank (0x81 0x20 is not valid GBK, but the cut
    // must still not take its second byte alone).
    EXPECT_EQ(StripUserName(A("名")), A("名"));
}

TEST(UserNames, CaseIsIgnoredOnlyForAsciiLetters) {
    EXPECT_TRUE(SameUserName("Anna", "aNNA"));
    EXPECT_FALSE(SameUserName("Anna", "Anne"));
    // 0x81 0x41 and 0x81 0x61 are two different two-byte characters.
    EXPECT_FALSE(SameUserName("\x81\x41", "\x81\x61"));
    // A name cut after a lead byte is still the same as itself, so it cannot be taken twice.
    EXPECT_TRUE(SameUserName("ab\xC4", "ab\xC4"));
    EXPECT_EQ(CheckUserName("ab\xC4", {"x", "AB\xC4"}), res::IDS_USER_NAME_EXISTS);
    EXPECT_EQ(AnsiCharCount(A("张伟ab")), 4u);
    EXPECT_EQ(AnsiFirstChars(A("张伟ab"), 3), A("张伟a"));
}

}  // namespace
}  // namespace sonabrix
