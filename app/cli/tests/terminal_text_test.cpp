// Program texts on the terminal and in JSON.
#include "cli/terminal_text.h"

#include <gtest/gtest.h>

#include <clocale>

#include "platform/codepage.h"

namespace sonabrix::cli {
namespace {

TEST(JsonString, EscapesWhatJsonNeeds) {
    EXPECT_EQ(JsonString("plain"), "\"plain\"");
    EXPECT_EQ(JsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(JsonString("t\tn\nr\r"), "\"t\\tn\\nr\\r\"");
    EXPECT_EQ(JsonString(std::string("\x01\x1f", 2)), "\"\\u0001\\u001f\"");
    EXPECT_EQ(JsonString("中文/"), "\"中文/\"");
    EXPECT_EQ(JsonString(""), "\"\"");
}

class TerminalLocale : public ::testing::Test {
  protected:
    // Puts LC_CTYPE back to "C" after each test, so a locale that one test sets cannot decide
    // another test's result.
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }
};

TEST_F(TerminalLocale, Utf8AndPlainLocalesGetUtf8) {
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(ToTerminal(plat::Utf8ToAnsi("世界名曲")), "世界名曲");
    // setlocale returns null when this locale is not installed, and then only the "C" case is
    // checked.
    if (std::setlocale(LC_CTYPE, "C.UTF-8")) {
        EXPECT_EQ(ToTerminal(plat::Utf8ToAnsi("儿童故事（上）")), "儿童故事（上）");
    }
}

TEST_F(TerminalLocale, OtherEncodingsGetTheirOwnBytes) {
    if (!std::setlocale(LC_CTYPE, "en_US.ISO-8859-1") && !std::setlocale(LC_CTYPE, "en_US"))
        GTEST_SKIP() << "no ISO-8859-1 locale is installed on this machine";
    // Latin-1 holds "é" but no Chinese: those become '?'.
    EXPECT_EQ(ToTerminal(plat::Utf8ToAnsi("caf") + "\xA8\xA6"), "caf\xE9");
    EXPECT_EQ(ToTerminal(plat::Utf8ToAnsi("世界 x")), "?? x");
}

}  // namespace
}  // namespace sonabrix::cli
