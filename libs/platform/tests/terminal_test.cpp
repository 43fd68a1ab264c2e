// Text for the terminal: what a device, a disc or a file holds must not reach it as control
// characters.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/codepage.h"

namespace plat {
namespace {

TEST(Terminal, ControlCharactersBecomeQuestionMarks) {
    struct Case {
        std::string utf8;
        std::string shown;            // line breaks replaced
        std::string shownWithBreaks;  // line breaks kept
    };
    const Case cases[] = {
        {"世界名曲 No.9", "世界名曲 No.9", "世界名曲 No.9"},
        {"a\tb", "a?b", "a?b"},
        {"\x1b]0;owned\x07", "?]0;owned?", "?]0;owned?"},
        {"\x1b[31mred", "?[31mred", "?[31mred"},
        {"one\ntwo\r\n", "one?two??", "one\ntwo?\n"},
        {"\x7f", "?", "?"},
        {"\xc2\x9b"
         "2J",
         "?2J", "?2J"},                           // U+009B, the one-character CSI
        {"\xc2\xa0x", "\xc2\xa0x", "\xc2\xa0x"},  // U+00A0 is text
        {std::string("a\0b", 3), "a?b", "a?b"},
    };
    std::setlocale(LC_CTYPE, "C");
    for (const Case& c : cases) {
        EXPECT_EQ(WithoutControls(c.utf8), c.shown) << c.utf8;
        EXPECT_EQ(Utf8ToTerminal(c.utf8), c.shown) << c.utf8;
        EXPECT_EQ(Utf8ToTerminal(c.utf8, LineBreaks::kKeep), c.shownWithBreaks) << c.utf8;
        bool lossy = false;
        const std::string ansi = Utf8ToAnsi(c.utf8, &lossy);
        if (!lossy) {
            EXPECT_EQ(AnsiToTerminal(ansi), c.shown) << c.utf8;
        }
    }
}

TEST(Terminal, Utf8LocalesTakeTypedTextAsItIs) {
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(TerminalToUtf8("张伟"), "张伟");
    EXPECT_EQ(TerminalToAnsi("张伟"), Utf8ToAnsi("张伟"));
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_EQ(TerminalToUtf8("李娜"), "李娜");
    }
    std::setlocale(LC_CTYPE, "C");
}

}  // namespace
}  // namespace plat
