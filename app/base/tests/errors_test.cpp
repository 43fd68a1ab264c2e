// Error codes to message texts.
#include "base/errors.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

// Several codes share one string id, and 0x12345678, which appears nowhere else in the table, is
// expected to get 299, the same id as several listed codes.
TEST(ErrorTexts, CodesMapToTheirStrings) {
    const std::pair<std::uint32_t, int> cases[] = {
        {0xE0010001, 303}, {0xE0010003, 303}, {0xE0010004, 299}, {0xE0010007, 304},
        {0xE0010008, 297}, {0xE0020001, 307}, {0xE0020002, 306}, {0xE0020003, 227},
        {0xE0020004, 228}, {0xE0020023, 228}, {0xE0020005, 313}, {0xE002001C, 312},
        {0xE002001E, 309}, {0xE0020014, 311}, {0xE002001D, 314}, {0xE0020029, 305},
        {0xE002002C, 310}, {0xE002002E, 299}, {0xE002002F, 310}, {0xE0020038, 310},
        {0xE0020039, 299}, {0xE002004C, 310}, {0xE002004A, 308}, {0x12345678, 299},
    };
    // Streaming the code in hex puts the failing code into the failure message, so one bad row
    // among the many is easy to find.
    for (const auto& [code, id] : cases)
        EXPECT_EQ(ErrorTextFor(code), res::LoadString(id)) << std::hex << code;
}

TEST(ErrorTexts, NegativeCodesGetTheirNumberAppended) {
    // ErrorMessageFor returns ANSI text, so it is converted to UTF-8 to compare with the literal;
    // the code follows after CR LF as eight hex digits.
    EXPECT_EQ(plat::AnsiToUtf8(ErrorMessageFor(0xE0010007)),
              "抓轨处理操作文件夹没有制作成功。\r\n（错误代码: E0010007）");
    std::string text = "x";
    AppendErrorCode(text, kCopyCancelled);  // not negative: nothing appended
    EXPECT_EQ(text, "x");
    // 0x80000000 is the first value with the top bit set, so it is the smallest code that counts
    // as negative and gets its number appended.
    AppendErrorCode(text, 0x80000000);
    EXPECT_EQ(plat::AnsiToUtf8(text), "x\r\n（错误代码: 80000000）");
}

}  // namespace
}  // namespace sonabrix
