// The string table as the program loads it: ANSI (code page 936) bytes, exactly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/codepage.h"
#include "platform/dialog.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace {

using sonabrix::res::LoadString;

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

TEST(StringTable, EveryTextIsRepresentableInTheAnsiCodePage) {
    for (int id : sonabrix::res::StringIds()) {
        bool lossy = false;
        plat::Utf8ToAnsi(sonabrix::res::StringUtf8(id), &lossy);
        EXPECT_FALSE(lossy) << "string " << id << " has characters code page 936 lacks";
    }
}

TEST(StringTable, TrickyTextsLoadByteForByte) {
    struct Case {
        int id;
        std::string hex;  // code page 936 bytes
    };
    const Case cases[] = {
        // "\r\n（错误代码: %08X）": CR LF, full-width parentheses, ASCII colon and space.
        {315, "0D0AA3A8B4EDCEF3B4FAC2EB3A20253038 58A3A9"},
        // "CD驱动器(:)": the drive letter goes in at byte 9, right after the ASCII bracket.
        {232, "4344C7FDB6AFC6F7283A29"},
        // "用户名无法使用以下的文字。\n\\\"|*?><:/.": the forbidden characters after a LF.
        {202, "D3C3BBA7C3FBCEDEB7A8CAB9D3C3D2D4CFC2B5C4CEC4D7D6A1A30A5C227C2A3F3E3C3A2F2E"},
        // "传输中的文件为%d/%d   现在的文件为 %d%%": three blanks and a literal percent.
        {204, "B4ABCAE4D6D0B5C4CEC4BCFECEAA25642F2564202020CFD6D4DAB5C4CEC4BCFECEAA2025642525"},
    };
    for (const Case& c : cases) {
        std::string expected;
        for (char ch : c.hex)
            if (ch != ' ')
                expected += ch;
        EXPECT_EQ(Hex(LoadString(c.id)), expected) << "string " << c.id;
    }
}

TEST(StringTable, PlayerVersionTextKeepsItsLayout) {
    std::string text = LoadString(228);
    // Four table lines, each after a LF and starting with an ideographic space (A1A1).
    std::size_t lines = 0;
    for (std::size_t at = text.find("\n\xA1\xA1"); at != std::string::npos;
         at = text.find("\n\xA1\xA1", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u);
    EXPECT_NE(text.find("\n\n"), std::string::npos);  // an empty line before the table
    EXPECT_NE(text.find("10\xA1\xAB"
                        "11"),
              std::string::npos);  // "10～11", full-width tilde
    EXPECT_NE(text.find("Windows 7        \xA3\xBA"), std::string::npos);  // 8 blanks, "："
}

TEST(StringTable, TitleRegistryKeysAndMissingIds) {
    EXPECT_EQ(LoadString(159), LoadString(167));
    EXPECT_EQ(LoadString(167), plat::Utf8ToAnsi("Vantelo 语音Sonabrix"));
    EXPECT_EQ(LoadString(168), "SOFTWARE\\Norva\\Sonabrix\\V1.00");
    EXPECT_EQ(LoadString(180), LoadString(168) + "\\Retry");
    EXPECT_EQ(LoadString(169), LoadString(168) + "\\Timeout");
    EXPECT_EQ(LoadString(181),
              "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Sonabrix_Cn.exe");
    EXPECT_EQ(LoadString(316).find("\r\n"),
              plat::Utf8ToAnsi("已编辑的CD标题、曲目名称将无效。").size());
    EXPECT_TRUE(sonabrix::res::HasString(102));  // present, though empty
    EXPECT_FALSE(sonabrix::res::HasString(101));
    EXPECT_EQ(LoadString(101), "");
}

TEST(DialogTemplates, CarryTheirControlsAndAnsiTexts) {
    const plat::DialogTemplate* login = sonabrix::res::DialogTemplateFor(148);
    ASSERT_NE(login, nullptr);
    EXPECT_EQ(login->caption, LoadString(178));
    const plat::DialogTemplate* rename = sonabrix::res::DialogTemplateFor(252);
    ASSERT_NE(rename, nullptr);
    bool editFound = false;
    for (const plat::ControlSpec& c : rename->controls) {
        if (c.id == 1071) {
            editFound = true;
            EXPECT_EQ(c.limit, 32u);  // 16 two-byte characters
        }
        if (c.id == plat::IDCANCEL) {
            EXPECT_EQ(c.text, plat::Utf8ToAnsi("取消"));
        }
    }
    EXPECT_TRUE(editFound);
    EXPECT_EQ(sonabrix::res::DialogTemplateFor(4711), nullptr);
    auto menu = sonabrix::res::FunctionMenu();
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu.front().command, 32771);
    EXPECT_EQ(menu.front().text, plat::Utf8ToAnsi("更改用户名(&U)"));
}

}  // namespace
