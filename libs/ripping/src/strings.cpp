/*
 * Maps resource numbers to fixed texts, held in a table sorted by number and found by binary
 * search. LoadString converts the found text from UTF-8 to the ANSI code page; StringUtf8 returns
 * the table's own text.
 */
#include "ripping/strings.h"

#include <algorithm>
#include <iterator>

#include "platform/codepage.h"

namespace tavik::res {
namespace {

struct Entry {
    int id;
    const char* text;
};

// Sorted by number.
constexpr Entry kStrings[] = {
    {IDS_TAVIK_APPNAME, "TAVIK"},
    {IDS_TAVIK_PLAYERDATA, "Microsoft\\Media Player\\"},
    {IDS_TAVIK_WAVEXT, "tavikwav"},
    {IDS_TAVIK_TRACKFILE, "%strc%05d.mv2"},
    {IDS_TAVIK_FILEDETAIL, "*TrackNumber;SongTitle;Artist;Album;Genre;Bitrate"},
    {IDS_TAVIK_SKINHOST, "WMP Skin Host"},
};

// lower_bound only works while kStrings stays in ascending id order; an id that is absent, or out
// of order, gives null.
const Entry* Find(int id) {
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, int key) { return e.id < key; });
    return it != std::end(kStrings) && it->id == id ? it : nullptr;
}

}  // namespace

std::string LoadString(int id) {
    const Entry* e = Find(id);
    return e ? plat::Utf8ToAnsi(e->text) : std::string();
}

const char* StringUtf8(int id) {
    const Entry* e = Find(id);
    return e ? e->text : nullptr;
}

}  // namespace tavik::res
