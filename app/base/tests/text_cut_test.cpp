// Byte cut and display cut of two-byte ANSI text.
#include "base/text_cut.h"

#include <gtest/gtest.h>

namespace sonabrix {
namespace {

TEST(TextCuts, NeverSplitATwoByteCharacter) {
    const std::string a36(36, 'a');
    const std::string zh = "\xD6\xD0";  // one two-byte character
    struct Case {
        std::string text;
        std::size_t n;
        std::string byteCut;
        std::string displayCut;
    };
    const Case cases[] = {
        {a36, 36, a36, a36},
        {a36 + "b", 36, a36, std::string(35, 'a') + "~"},
        {std::string(35, 'a') + zh, 36, std::string(35, 'a'), std::string(34, 'a') + "~"},
        {std::string(34, 'a') + zh + "c", 36, std::string(34, 'a') + zh,
         std::string(34, 'a') + "~"},
        {std::string(200, 'x'), 200, std::string(200, 'x'), std::string(200, 'x')},
        {std::string(199, 'x') + zh, 200, std::string(199, 'x'), std::string(198, 'x') + "~"},
        {zh + zh, 3, zh, "~"},
        {"", 0, "", ""},
        {"ab", 0, "", "~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ByteCut(c.text, c.n), c.byteCut) << c.text.size() << " / " << c.n;
        EXPECT_EQ(DisplayCut(c.text, c.n), c.displayCut) << c.text.size() << " / " << c.n;
    }
}

TEST(TextCuts, LeadBytesAreTheTwoByteRange) {
    EXPECT_FALSE(IsCutLeadByte(0x80));
    EXPECT_TRUE(IsCutLeadByte(0x81));
    EXPECT_TRUE(IsCutLeadByte(0xF7));
    EXPECT_FALSE(IsCutLeadByte(0xF8));
    // A 0xF8 byte counts as one character.
    EXPECT_EQ(ByteCut("a\xF8\xF8", 2), "a\xF8");
}

}  // namespace
}  // namespace sonabrix

namespace sonabrix {
namespace {

TEST(NameComparisons, IgnoreTheCaseOfAsciiLettersOnly) {
    EXPECT_TRUE(StartsWithNoCase("wmp_back_1301", "WMP_BACK"));
    EXPECT_TRUE(EqualsNoCase("Ripping2/", "RIPPING2/"));
    EXPECT_FALSE(EqualsNoCase("Ripping2", "Ripping2/"));
    EXPECT_FALSE(StartsWithNoCase("WMP", "WMP_BACK"));
    // '@' and '`' differ only in bit 0x20, as do '[' and '{': they are no letters.
    EXPECT_FALSE(EqualsNoCase("@", "`"));
    EXPECT_FALSE(EqualsNoCase("[", "{"));
    EXPECT_FALSE(EqualsNoCase("\xC1", "\xE1"));
}

}  // namespace
}  // namespace sonabrix
