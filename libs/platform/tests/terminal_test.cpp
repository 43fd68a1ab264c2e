// Text for the terminal: what a device, a disc or a file holds must not reach it as control
// characters.
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "testsupport/temp_env.h"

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

// A terminal in another encoding than UTF-8 (GB18030, Latin-1...): what is shown is put into
// its bytes and what is typed is read from them. The locale is made from the system's locale
// sources into a private folder; a machine without them skips.
TEST(Terminal, OtherEncodingsAreShownAndTypedInTheirOwnBytes) {
    const std::filesystem::path dir = testsupport::ScratchDir("locales");
    const std::string made = "localedef -c -i POSIX -f ISO-8859-1 '" +
                             (dir / "latin.ISO-8859-1").string() + "' >/dev/null 2>&1";
    if (std::system(made.c_str()) == -1 || !std::filesystem::exists(dir / "latin.ISO-8859-1"))
        GTEST_SKIP() << "localedef or the locale sources (package locales) are missing";
    setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_CTYPE, "latin.ISO-8859-1")) {
        unsetenv("LOCPATH");
        GTEST_SKIP() << "the made locale does not load";
    }
    EXPECT_EQ(Utf8ToTerminal("café 世界\x1b[2J"), "caf\xE9 ???[2J");
    EXPECT_EQ(AnsiToTerminal(Utf8ToAnsi("café")), "caf\xE9");
    EXPECT_EQ(TerminalToUtf8("caf\xE9"), "café");
    EXPECT_EQ(TerminalToAnsi("caf\xE9"), Utf8ToAnsi("café"));
    std::setlocale(LC_CTYPE, "C");
    unsetenv("LOCPATH");
}

}  // namespace
}  // namespace plat
