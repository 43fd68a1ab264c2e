// The library's own texts and the names of its codes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "ripping/strings.h"
#include "ripping/tavik.h"

namespace {

TEST(LibraryTexts, ByNumberAsTheLibraryUsesThem) {
    const struct {
        int id;
        const char* text;
    } cases[] = {
        {2000, "TAVIK"},         {2005, "Microsoft\\Media Player\\"},
        {2044, "tavikwav"},      {2045, "%strc%05d.mv2"},
        {2049, "WMP Skin Host"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(tavik::res::StringUtf8(c.id), nullptr) << c.id;
        EXPECT_STREQ(tavik::res::StringUtf8(c.id), c.text) << c.id;
        EXPECT_EQ(tavik::res::LoadString(c.id), c.text) << c.id;
    }
    EXPECT_EQ(tavik::res::StringUtf8(2001), nullptr);
    EXPECT_EQ(tavik::res::LoadString(2001), "");
}

TEST(CodeNames, EveryErrorCodeHasAText) {
    for (uint32_t code = TAVIK_ERR_FIRST; code <= TAVIK_ERR_LAST; ++code)
        EXPECT_NE(tavik::ErrorText(code), nullptr) << std::hex << code;
    EXPECT_EQ(tavik::ErrorText(0xE0020000), nullptr);
    EXPECT_EQ(tavik::ErrorText(0xE002004F), nullptr);
    EXPECT_EQ(tavik::ErrorText(0xE0010001), nullptr);
}

TEST(CodeNames, ResultsEventsAndStatesAreNamed) {
    std::set<std::string> names;
    for (int32_t r : {0, -1, -110, -120, -130, -210, -220, -230})
        EXPECT_TRUE(names.insert(tavik::ResultName(r)).second) << r;
    for (uint32_t e : {110u, 120u, 210u, 220u, 230u, 240u, 250u, 260u, 270u, 280u, 290u})
        EXPECT_TRUE(names.insert(tavik::EventName(e)).second) << e;
    for (int32_t s : {0, 110, 120, 130, 210, 310, 320})
        EXPECT_TRUE(names.insert(tavik::StatusName(s)).second) << s;
    EXPECT_EQ(names.count("?"), 0u);
    EXPECT_STREQ(tavik::ResultName(-2), "?");
    EXPECT_STREQ(tavik::EventName(130), "?");
}

}  // namespace
