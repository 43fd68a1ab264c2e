// The pure parts: names and paths from the PC, sound.inf records, the model record, options.
#include <gtest/gtest.h>

#include "catalogue.h"
#include "model_record.h"
#include "names.h"
#include "options.h"
#include "text.h"

namespace devsim {
namespace {

// Refused: empty names, dot names, either slash, control bytes and embedded NUL. High bytes are
// accepted.
TEST(Names, EntryNamesThatCouldLeaveTheFolderAreRefused) {
    struct Case {
        std::string name;
        bool valid;
    };
    const Case cases[] = {
        {"CD001", true},     {"trc00001.mv2", true},
        {"sound.inf", true}, {"\xCA\xC0\xBD\xE7", true},  // GB2312 bytes are plain name bytes
        {"", false},         {".", false},
        {"..", false},       {"a\\b", false},
        {"a/b", false},      {"/etc", false},
        {"\\x", false},      {"..\\x", false},
        {"a\nb", false},     {std::string("a\0b", 3), false},
    };
    // Printable keeps a failing name with control or NUL bytes readable in the message.
    for (const auto& c : cases)
        EXPECT_EQ(IsValidEntryName(c.name), c.valid) << Printable(c.name);
}

TEST(Names, FolderPaths) {
    auto p = ParseFolderPath("\\_INTERNAL_00\\SOUND\\CD001");
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->absolute);
    EXPECT_EQ(p->parts, (std::vector<std::string>{"_INTERNAL_00", "SOUND", "CD001"}));

    auto rel = ParseFolderPath("SOUND");
    ASSERT_TRUE(rel);
    EXPECT_FALSE(rel->absolute);

    auto root = ParseFolderPath("\\");
    ASSERT_TRUE(root);
    EXPECT_TRUE(root->absolute);
    EXPECT_TRUE(root->parts.empty());

    // Refused: dot segments, doubled or trailing backslashes, and forward slashes anywhere.
    for (const char* bad : {"\\_INTERNAL_00\\..", "..", "\\\\_INTERNAL_00", "\\_INTERNAL_00\\",
                            "\\_INTERNAL_00\\\\SOUND", "/_INTERNAL_00", "\\_INTERNAL_00/SOUND",
                            "\\_INTERNAL_00\\.\\SOUND"}) {
        EXPECT_FALSE(ParseFolderPath(bad)) << bad;
    }
    // The root formats as a lone backslash, so FormatDevicePath undoes ParseFolderPath.
    EXPECT_EQ(FormatDevicePath({}), "\\");
    EXPECT_EQ(FormatDevicePath({"_SD_00", "SOUND"}), "\\_SD_00\\SOUND");
}

TEST(Catalogue, RecordsAreFixed180ByteFieldsAndReadBack) {
    std::vector<ContentRecord> records = {{"CD001", "My CD"}, {"CD002", std::string(128, 'x')}};
    auto bytes = EncodeCatalogue(records);
    // Two records of 180 bytes each.
    ASSERT_EQ(bytes.size(), 360u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data()), 5), "CD001");
    EXPECT_EQ(bytes[5], 0);
    // The id field ends at offset 47 and the title starts at 48, so a 128-byte title ends at
    // offset 175 and the byte after it is still 0.
    EXPECT_EQ(bytes[47], 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data() + 48), 5), "My CD");
    EXPECT_EQ(bytes[180 + 48 + 127], 'x');
    EXPECT_EQ(bytes[180 + 48 + 128], 0);
    EXPECT_EQ(DecodeCatalogue(bytes), records);
    // A trailing part shorter than a record is not a record.
    bytes.resize(200);
    // 200 bytes hold one whole record plus 20 bytes, and those 20 are ignored.
    EXPECT_EQ(DecodeCatalogue(bytes).size(), 1u);
}

TEST(Catalogue, RecordsThePcCouldNotReadBackAreNotStorable) {
    // A title of 128 bytes is the longest accepted. Line breaks, an empty id and a 32-byte id are
    // refused.
    EXPECT_TRUE(IsStorableRecord({"CD001", std::string(128, 'a')}));
    EXPECT_FALSE(IsStorableRecord({"CD001", std::string(129, 'a')}));
    EXPECT_FALSE(IsStorableRecord({"CD001", "two\nlines"}));
    EXPECT_FALSE(IsStorableRecord({"", "title"}));
    EXPECT_FALSE(IsStorableRecord({std::string(32, 'C'), "title"}));
}

TEST(ModelRecord, DefaultRecordLayout) {
    auto r = BuildModelRecord(ModelSpec{});
    // 20 text bytes, then the exponent bytes 12 and 15, a 0 byte and the 2-byte suffix.
    ASSERT_EQ(r.size(), 25u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 20), "MV820 ON 0102 MV820 ");
    EXPECT_EQ(r[20], 12);
    EXPECT_EQ(r[21], 15);
    EXPECT_EQ(r[22], 0);
    EXPECT_EQ(std::string(r.begin() + 23, r.end()), "SW");
}

TEST(ModelRecord, CommandLineFormRoundTripsAndSetsRecordLength) {
    struct Case {
        const char* text;
        size_t recordSize;
    };
    // Each optional field lengthens the record: three fields give 14 bytes, the second name adds 6
    // (20), the exponents add 3 (23) and the suffix adds 2 (25). Formatting gives back the exact
    // input text, lowercase included.
    const Case cases[] = {
        {"MV904,OF,0102", 14},
        {"MV904,ON,0102,MV911", 20},
        {"MV904,ON,0102,MV911,12:-16", 23},
        {"mv301,XX,0000,MV301,32:0,st", 25},
    };
    for (const auto& c : cases) {
        std::string why;
        auto spec = ParseModelSpec(c.text, &why);
        ASSERT_TRUE(spec) << c.text << ": " << why;
        EXPECT_EQ(BuildModelRecord(*spec).size(), c.recordSize) << c.text;
        EXPECT_EQ(FormatModelSpec(*spec), c.text);
    }
    auto neg = ParseModelSpec("MV904,ON,0102,MV911,12:-16");
    // A negative exponent is stored as a two's-complement byte: -16 becomes 0xF0.
    EXPECT_EQ(static_cast<uint8_t>(BuildModelRecord(*neg)[21]), 0xF0);
    // Refused: short names, a three-letter flag, a three-digit number, an exponent pair without a
    // colon, 300 outside the byte range, a one-letter suffix and a trailing extra field.
    for (const char* bad :
         {"", "MV90,ON,0102", "MV904,ONN,0102", "MV904,ON,102", "MV904,ON,0102,MV9",
          "MV904,ON,0102,MV911,12", "MV904,ON,0102,MV911,300:1", "MV904,ON,0102,MV911,12:15,S",
          "MV904,ON,0102,MV911,12:15,SW,x"}) {
        EXPECT_FALSE(ParseModelSpec(bad)) << bad;
    }
}

TEST(ModelRecord, BlockSizesFollowThePcsReading) {
    auto spec = [](int8_t i, int8_t c) {
        ModelSpec s;
        s.internalExponent = i;
        s.cardExponent = c;
        return std::optional<ModelSpec>(s);
    };
    // The block size is 2 to the exponent: 12 gives 4096 and 15 gives 32768. A card exponent of 0
    // or 32 falls back to 0x4000, -16 gives 1, and no spec gives both defaults.
    EXPECT_EQ(InternalBlockSize(spec(12, 15)), 4096u);
    EXPECT_EQ(CardBlockSize(spec(12, 15)), 32768u);
    EXPECT_EQ(CardBlockSize(spec(12, 0)), 0x4000u);   // 0: the PC's default
    EXPECT_EQ(CardBlockSize(spec(12, 32)), 0x4000u);  // 32 stops the PC's parse
    EXPECT_EQ(CardBlockSize(spec(12, -16)), 1u);
    EXPECT_EQ(InternalBlockSize(std::nullopt), 4096u);
    EXPECT_EQ(CardBlockSize(std::nullopt), 0x4000u);
}

TEST(Options, CommandLineAndControlOptions) {
    std::string why;
    // Mixes the "--opt value" and "--opt=value" forms, size suffixes and fault rules in one
    // command line.
    auto line = ParseCommandLine({"--endpoint",
                                  "tcp:127.0.0.1:5123",
                                  "--root=/x",
                                  "--no-card",
                                  "--capacity-internal",
                                  "1M",
                                  "--capacity-card",
                                  "8G",
                                  "--no-model",
                                  "--max-packet",
                                  "512",
                                  "--no-chunk",
                                  "-v",
                                  "--latency",
                                  "20",
                                  "--bandwidth",
                                  "64K",
                                  "--ng",
                                  "put:_Lock",
                                  "--silence-once",
                                  "get",
                                  "--drop-after",
                                  "5",
                                  "--card-removed-after",
                                  "3"},
                                 &why);
    ASSERT_TRUE(line) << why;
    EXPECT_EQ(line->command, Command::kServe);
    EXPECT_EQ(*line->endpoint, "tcp:127.0.0.1:5123");
    EXPECT_EQ(*line->root, "/x");
    EXPECT_TRUE(line->verbose);
    const Changes& c = line->changes;
    EXPECT_EQ(c.card, false);
    EXPECT_EQ(c.capacityInternal, 1u << 20);
    EXPECT_EQ(c.capacityCard, 8ull << 30);
    ASSERT_TRUE(c.model);
    EXPECT_FALSE(*c.model);
    EXPECT_EQ(c.maxPacket, 512);
    ASSERT_TRUE(c.chunk);
    EXPECT_FALSE(*c.chunk);
    EXPECT_EQ(c.latencyMs, 20u);
    EXPECT_EQ(c.bandwidth, 65536u);
    ASSERT_EQ(c.ng.size(), 1u);
    EXPECT_EQ(FormatFaultRule(c.ng[0]), "put:_Lock");
    ASSERT_EQ(c.silence.size(), 1u);
    // A rule given with --silence-once formats with "(once)".
    EXPECT_EQ(FormatFaultRule(c.silence[0]), "get (once)");
    EXPECT_EQ(c.dropAfter, 5u);
    EXPECT_EQ(c.cardRemovedAfter, 3u);

    auto ls = ParseCommandLine({"ls", "--root", "/r"}, &why);
    ASSERT_TRUE(ls);
    EXPECT_EQ(ls->command, Command::kList);
    // Subcommands accept only their own options: ls refuses --no-card, and ctl refuses --endpoint.
    EXPECT_FALSE(ParseCommandLine({"ls", "--no-card"}, &why));
    EXPECT_FALSE(ParseCommandLine({"ctl", "--endpoint", "unix:/x"}, &why));
    EXPECT_TRUE(ParseCommandLine({"ctl", "--root", "/r", "--ng-once", "any"}, &why));
    EXPECT_FALSE(ParseCommandLine({"--ng", "push:x"}, &why));
    EXPECT_NE(why.find("unknown operation"), std::string::npos);
    EXPECT_FALSE(ParseCommandLine({"--latency"}, &why));
    // Flag options take no value. 70000 is outside the packet sizes --max-packet accepts.
    EXPECT_FALSE(ParseCommandLine({"--no-card=1"}, &why));
    EXPECT_FALSE(ParseCommandLine({"--max-packet", "70000"}, &why));
    EXPECT_FALSE(ParseCommandLine({"frobnicate"}, &why));
    EXPECT_EQ(ParseCommandLine({"ctl", "--help"}, &why)->command, Command::kHelp);
    // --root alone is not enough for ParseControlArgs.
    EXPECT_FALSE(ParseControlArgs({"--root", "/r"}, &why));
}

TEST(FaultRules, MatchOnOperationAndNameOrLastPathPart) {
    auto rule = *ParseFaultRule("setpath:CD001", false);
    EXPECT_TRUE(RuleMatches(rule, OpKind::kSetPath, std::string("\\_INTERNAL_00\\SOUND\\CD001")));
    EXPECT_TRUE(RuleMatches(rule, OpKind::kSetPath, std::string("CD001")));
    // The name must equal the whole name or the last path part. A longer part such as CD0011 does
    // not match, and neither does an operation with no name.
    EXPECT_FALSE(RuleMatches(rule, OpKind::kSetPath, std::string("\\_INTERNAL_00\\CD0011")));
    EXPECT_FALSE(RuleMatches(rule, OpKind::kGet, std::string("CD001")));
    EXPECT_FALSE(RuleMatches(rule, OpKind::kSetPath, std::nullopt));
    auto any = *ParseFaultRule("any", true);
    EXPECT_TRUE(RuleMatches(any, OpKind::kConnect, std::nullopt));

    Faults f;
    f.ng.push_back(*ParseFaultRule("put:_Lock", true));
    f.silence.push_back(*ParseFaultRule("get:_Cap", false));
    // The second ParseFaultRule argument makes a rule fire once: the ng rule gives way to kNormal
    // on the next call, while the silence rule keeps firing.
    EXPECT_EQ(f.Judge(OpKind::kPut, std::string("_Lock")), Verdict::kNg);
    EXPECT_EQ(f.Judge(OpKind::kPut, std::string("_Lock")), Verdict::kNormal);  // once
    EXPECT_EQ(f.Judge(OpKind::kGet, std::string("_Cap")), Verdict::kSilence);
    EXPECT_EQ(f.Judge(OpKind::kGet, std::string("_Cap")), Verdict::kSilence);  // always
}

TEST(FaultRules, PacketFaultsNameAPacketAndFireOnce) {
    const struct {
        const char* text;
        bool ok;
        PacketFaultKind kind;
    } cases[] = {
        {"1:drop", true, PacketFaultKind::kDrop},   {"12:ng", true, PacketFaultKind::kNg},
        {"3:silence", true, PacketFaultKind::kSilence}, {"4:card", true, PacketFaultKind::kCard},
        {"5:kill", true, PacketFaultKind::kKill},   {"0:drop", false, {}},
        {"drop", false, {}},                        {"2:", false, {}},
        {"2:explode", false, {}},                   {"-1:ng", false, {}},
        {"x:ng", false, {}},                        {"99999999999:ng", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string why;
        auto f = ParsePacketFault(c.text, &why);
        ASSERT_EQ(f.has_value(), c.ok) << why;
        if (c.ok) {
            EXPECT_EQ(f->kind, c.kind);
            EXPECT_EQ(FormatPacketFault(*f), c.text);
        } else {
            EXPECT_FALSE(why.empty());
        }
    }

    Faults f;
    f.faultAt = *ParsePacketFault("3:ng");
    // Each call counts one packet. The third call returns the fault and clears faultAt.
    EXPECT_FALSE(f.TakePacketFault());
    EXPECT_FALSE(f.TakePacketFault());
    EXPECT_EQ(f.TakePacketFault(), PacketFaultKind::kNg);
    EXPECT_FALSE(f.faultAt);
    EXPECT_FALSE(f.TakePacketFault());  // fired once
}

TEST(Options, Sizes) {
    EXPECT_EQ(ParseSize("4096"), 4096u);
    // The k suffix is accepted in lowercase. Values that overflow, with or without a suffix, are
    // refused.
    EXPECT_EQ(ParseSize("64k"), 65536u);
    EXPECT_EQ(ParseSize("3M"), 3u << 20);
    EXPECT_EQ(ParseSize("2G"), 2ull << 30);
    EXPECT_FALSE(ParseSize(""));
    EXPECT_FALSE(ParseSize("M"));
    EXPECT_FALSE(ParseSize("-1"));
    EXPECT_FALSE(ParseSize("99999999999999999999"));
    EXPECT_FALSE(ParseSize("20000000000G"));
}

TEST(Text, SamplesAreGb2312AndTitlesShowInUtf8) {
    EXPECT_EQ(SampleText("世界"), "\xCA\xC0\xBD\xE7");
    // Titles stored as GB2312 are converted back to UTF-8, and an escape byte is shown as '?'.
    EXPECT_EQ(TitleForDisplay("\xCA\xC0\xBD\xE7"), "世界");
    // A control byte never reaches the terminal.
    EXPECT_EQ(TitleForDisplay("a\x1B[2J"), "a?[2J");
}

}  // namespace
}  // namespace devsim
