// Code pages: Chinese text through CP936, lead bytes, replacement of what cannot be mapped,
// the Shift-JIS log text and the choice of the ANSI code page.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace plat {
namespace {

using testing::ScopedEnv;

TEST(CodePage, ChineseTextRoundTripsThroughCp936) {
    // With the variable held at null for this scope, the ANSI code page must be 936, which the
    // round trip below depends on.
    ScopedEnv acp("SONABRIX_ACP", nullptr);
    ASSERT_EQ(GetACP(), 936u);
    const std::string utf8 = "中文音乐 CD001 《标题》€";
    const std::string gbk =
        "\xD6\xD0\xCE\xC4\xD2\xF4\xC0\xD6 CD001 \xA1\xB6\xB1\xEA\xCC\xE2\xA1\xB7\x80";
    // Starts as true so the assertion sees the call clear it.
    bool usedDefault = true;
    EXPECT_EQ(Utf8ToAnsi(utf8, &usedDefault), gbk);
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(AnsiToUtf8(gbk), utf8);
    EXPECT_EQ(AnsiToUtf16(gbk), u"中文音乐 CD001 《标题》€");
    EXPECT_EQ(Utf16ToAnsi(u"中文音乐 CD001 《标题》€"), gbk);
}

TEST(CodePage, LeadBytesFollowTheAnsiCodePage) {
    {
        ScopedEnv acp("SONABRIX_ACP", nullptr);
        for (int b = 0; b < 256; ++b) {
            // CP936 treats every byte from 0x81 to 0xFE as a lead byte.
            EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)), b >= 0x81 && b <= 0xFE) << b;
        }
    }
    {
        ScopedEnv acp("SONABRIX_ACP", "932");
        for (int b = 0; b < 256; ++b) {
            // Code page 932 has two separate lead-byte ranges.
            bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
            EXPECT_EQ(IsDBCSLeadByte(static_cast<BYTE>(b)), lead) << b;
        }
    }
    {
        ScopedEnv acp("SONABRIX_ACP", "1252");
        for (int b = 0; b < 256; ++b)
            EXPECT_FALSE(IsDBCSLeadByte(static_cast<BYTE>(b))) << b;
    }
    // The Ex form takes its code page explicitly and does not consult the ANSI code page.
    EXPECT_TRUE(IsDBCSLeadByteEx(949, 0xB0));
    EXPECT_FALSE(IsDBCSLeadByteEx(950, 0x80));
}

TEST(CodePage, WhatCannotBeMappedIsReplaced) {
    ScopedEnv acp("SONABRIX_ACP", nullptr);
    struct ToAnsi {
        std::u16string text;
        std::string ansi;
        bool usedDefault;
    };
    const ToAnsi toAnsi[] = {
        {u"a\U0001F600b", "a?b", true},              // a surrogate pair is one character
        {u"\u0E01", "?", true},                      // Thai is not in GBK
        {std::u16string(u"x\xD800y"), "x?y", true},  // lone high surrogate
        {std::u16string(u"\xDC00"), "?", true},      // lone low surrogate
        {u"plain", "plain", false},
    };
    for (const ToAnsi& c : toAnsi) {
        // Preset to the opposite of the expected flag, so each row proves the function wrote it.
        bool usedDefault = !c.usedDefault;
        EXPECT_EQ(Utf16ToAnsi(c.text, &usedDefault), c.ansi);
        EXPECT_EQ(usedDefault, c.usedDefault);
    }

    struct FromAnsi {
        std::string ansi;
        std::u16string text;
    };
    // Bytes that form no character each become U+FFFD and decoding goes on. A lead byte before a
    // space does not swallow the space, and an embedded NUL stays, as the length 3 shows.
    const FromAnsi fromAnsi[] = {
        {"\x81", u"\xFFFD"},         // a lead byte cut off at the end
        {"\x81\x20z", u"\xFFFD z"},  // a lead byte without a trail byte
        {"a\xFF"
         "b",
         u"a\xFFFD"
         "b"},  // not a character in CP936
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const FromAnsi& c : fromAnsi)
        EXPECT_EQ(AnsiToUtf16(c.ansi), c.text);

    struct FromUtf8 {
        std::string utf8;
        std::u16string text;
    };
    // Each malformed UTF-8 sequence is replaced, an over-long form giving one U+FFFD per byte,
    // while a valid four-byte sequence becomes a surrogate pair.
    const FromUtf8 fromUtf8[] = {
        {"\xC3", u"\xFFFD"},
        {"\xC0\x80", u"\xFFFD\xFFFD"},  // over-long
        {"\xED\xA0\x80!", u"\xFFFD!"},  // an encoded surrogate
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x90\x80\x80", u"\xFFFD"},  // beyond U+10FFFF
    };
    for (const FromUtf8& c : fromUtf8)
        EXPECT_EQ(Utf8ToUtf16(c.utf8), c.text) << c.utf8;
    // A lone high surrogate at the end is replaced in the UTF-8 output, not dropped.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xD800")), "a\xEF\xBF\xBD");
}

TEST(CodePage, Utf8ToShiftJisWhateverTheAnsiCodePage) {
    // Shift-JIS output ignores the ANSI code page, which stays 936 here.
    ScopedEnv acp("SONABRIX_ACP", nullptr);
    bool usedDefault = true;
    EXPECT_EQ(Utf8ToShiftJis("辞書側からの応答無し", &usedDefault),
              "\x8E\xAB\x8F\x91\x91\xA4\x82\xA9\x82\xE7\x82\xCC\x89\x9E\x93\x9A\x96\xB3\x82\xB5");
    EXPECT_FALSE(usedDefault);
    EXPECT_EQ(Utf8ToShiftJis("表\\~"), "\x95\x5C\\~");  // backslash and tilde stay ASCII
    EXPECT_EQ(Utf8ToShiftJis("2013年01月02日"),
              "2013\x94\x4E"
              "01\x8C\x8E"
              "02\x93\xFA");
    EXPECT_EQ(Utf8ToShiftJis("们", &usedDefault), "?");  // a simplified character JIS lacks
    EXPECT_TRUE(usedDefault);
}

TEST(CodePage, AnsiCodePageComesFromTheEnvironment) {
    {
        ScopedEnv acp("SONABRIX_ACP", "932");
        EXPECT_EQ(GetACP(), 932u);
        EXPECT_EQ(AnsiToUtf8("\x95\x5C"), "表");
        EXPECT_EQ(CodePageToUtf16(CP_ACP, "\xB1"), u"\xFF71");  // half-width katakana
    }
    {
        ScopedEnv acp("SONABRIX_ACP", "1252");
        EXPECT_EQ(AnsiToUtf8("caf\xE9"), "café");
    }
    // Non-numbers, an unknown code page, zero, an empty value and trailing characters all fall
    // back to 936.
    for (const char* bad : {"abc", "12345", "0", "", "936x"}) {
        ScopedEnv acp("SONABRIX_ACP", bad);
        EXPECT_EQ(GetACP(), 936u) << bad;
    }
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    EXPECT_TRUE(IsValidCodePage(950));
    EXPECT_FALSE(IsValidCodePage(12345));
    // An explicit code page works even while the ANSI code page is something else.
    EXPECT_EQ(Utf16ToCodePage(950, u"中文"), "\xA4\xA4\xA4\xE5");
}

}  // namespace
}  // namespace plat
