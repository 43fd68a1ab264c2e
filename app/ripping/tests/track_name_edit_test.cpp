// The track-name editor counts bytes against its limit and never stores half a character.
#include "ripfront/track_name_edit.h"

#include <gtest/gtest.h>

namespace sonabrix {
namespace {

const std::string kHan = "\xC7\xFA";  // one GBK character

TEST(TrackNameEdit, TypingAtTheLimit) {
    const struct {
        std::size_t startBytes;
        std::string typed;
        bool accepted;
    } cases[] = {
        {199, "a", true},   {200, "a", false},
        {198, kHan, true},  {199, kHan, false},  // a lead byte needs two free bytes
        {0, "\xC7", false},                      // a lead byte without its trail byte
    };
    for (const auto& c : cases) {
        CTrackNameEdit edit(200, std::string(c.startBytes, 'x'));
        EXPECT_EQ(edit.TypeChar(c.typed), c.accepted) << c.startBytes << " + " << c.typed.size();
        EXPECT_LE(edit.Text().size(), 200u);
    }
}

TEST(TrackNameEdit, BackspaceAlwaysPassesAndRemovesWholeCharacters) {
    CTrackNameEdit edit(200, std::string(198, 'x') + kHan);
    edit.Backspace();
    EXPECT_EQ(edit.Text(), std::string(198, 'x'));
    EXPECT_TRUE(edit.TypeChar(kHan));
    edit.SetCaret(199);  // inside the character: moves to its start
    EXPECT_EQ(edit.Caret(), 198u);
}

TEST(TrackNameEdit, PasteAndCompositionAreCutToTheFreeRoom) {
    CTrackNameEdit edit(200, std::string(197, 'x'));
    EXPECT_EQ(edit.Paste(kHan + kHan), 2u);  // the second character would need byte 201
    EXPECT_EQ(edit.Text().size(), 199u);
    EXPECT_EQ(edit.Compose("ab"), 1u);
    EXPECT_EQ(edit.Text(), std::string(197, 'x') + kHan + "a");
    edit.SetCaret(0);
    EXPECT_EQ(edit.Paste("zz"), 0u);
}

}  // namespace
}  // namespace sonabrix
