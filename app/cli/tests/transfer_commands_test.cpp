// `sonabrix send`, `sonabrix delete` and `sonabrix format-card` against the emulator: a
// prepared installation, a disc image made with sonabrix-mkdisc, and the emulator's storage
// compared with what the program shows and with the files the PC made.
#include "cli/transfer_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/app_paths.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli_test_support.h"
#include "emulator.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "res/strings.h"
#include "res/transfer_strings.h"
#include "session/catalogue.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// The first line of a program text: the terminal shows the line breaks of a message its own way.
std::string FirstLine(int id) {
    // When the text has no '\n', find returns npos and substr(0, npos) keeps the whole text;
    // "A\nB" gives "A".
    const std::string text = res::StringUtf8(id);
    return text.substr(0, text.find('\n'));
}

std::string Gbk(const char* utf8) {
    // Goes through UTF-16 to code page 936 bytes, the form in which the emulator's sound.inf and
    // the playlists hold titles; the tests compare against this.
    return plat::Utf16ToCodePage(936, plat::Utf8ToUtf16(utf8));
}

// The titles of a medium's sound.inf as the emulator keeps it: (folder, title) per record.
std::vector<std::pair<std::string, std::string>> SoundInf(const fs::path& medium) {
    const std::string bytes = ReadAll(medium / "SOUND" / "sound.inf");
    std::vector<std::pair<std::string, std::string>> out;
    // Each record holds a NUL-ended folder name at offset 0 and a NUL-ended title at offset 48,
    // and the string constructors stop at the first NUL. A trailing piece shorter than
    // kContentRecordSize is not read: 2.5 records' worth of bytes give 2 pairs.
    for (std::size_t at = 0; at + kContentRecordSize <= bytes.size(); at += kContentRecordSize)
        out.emplace_back(std::string(bytes.c_str() + at), std::string(bytes.c_str() + at + 48));
    return out;
}

// Every file below `dir` whose name matches `pred`.
template <class Pred>
std::vector<fs::path> FilesBelow(const fs::path& dir, Pred pred) {
    std::vector<fs::path> found;
    std::error_code ec;
    // The error_code forms never throw: a missing directory sets ec at construction, the loop does
    // not run, and the result is empty. The walk stops at the first error.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec) && pred(it->path().filename().string()))
            found.push_back(it->path());
    }
    return found;
}

class TransferCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        // Inside ASSERT_NO_FATAL_FAILURE, a failed preparation ends SetUp, and gtest then skips
        // the test body.
        ASSERT_NO_FATAL_FAILURE(PrepareProgram("transfer-env", &env_, &program_, &install_));

        disc_ = testsupport::ScratchDir("disc");
        WriteWav(disc_ / "第一首.wav", 300, 440);  // 4 s
        // At the same rate as the line above, 300 for 4 s, 450 gives 6 s, 75 per second.
        WriteWav(disc_ / "Second.wav", 450, 660);  // 6 s
        std::string out, err;
        // Builds disc.cue from the two WAVs with a Chinese album title. A nonzero exit stops SetUp
        // and shows the tool's stderr.
        ASSERT_EQ(RunProgram((testsupport::BinDir() / "sonabrix-mkdisc").string(),
                             {(disc_ / "disc.cue").string(), "--title", "测试唱片",
                              (disc_ / "第一首.wav").string(), (disc_ / "Second.wav").string()},
                             {}, &out, &err),
                  0)
            << err;
    }

    int Run(std::vector<std::string> args) {
        // Points the program at this emulator's endpoint. The 20 ms idle tick is set for every
        // run.
        std::vector<std::string> env = {"SONABRIX_DEVICE=" + emulator_.Endpoint(),
                                        "SONABRIX_OBEX_IDLE_TICK_MS=20"};
        return RunProgram((program_ / "sonabrix").string(), args, env, &out_, &err_, 120000);
    }
    int Send(std::vector<std::string> more = {}) {
        // Every send uses the disc image made in SetUp. Extra options follow the image, so each
        // test adds only what differs.
        std::vector<std::string> args = {"send", "--image", (disc_ / "disc.cue").string()};
        args.insert(args.end(), more.begin(), more.end());
        return Run(args);
    }
    fs::path Medium(bool card) const {
        return emulator_.Root() / (card ? "_SD_00" : "_INTERNAL_00");
    }
    std::string Log() const { return ReadAll(program_ / kLogFileName); }
    // The search restarts one byte after each hit, so overlapping hits count: "aa" occurs twice in
    // "aaa".
    int Count(const std::string& haystack, const std::string& needle) const {
        int n = 0;
        for (std::size_t at = haystack.find(needle); at != std::string::npos;
             at = haystack.find(needle, at + 1))
            ++n;
        return n;
    }
    // What a failed or finished run must never leave behind.
    void ExpectNothingLeft() {
        EXPECT_TRUE(FilesBelow(env_, [](const std::string& n) {
                        // The size check keeps substr in range: a file named just "DOP" would
                        // otherwise ask for a start past its end.
                        return n.rfind("DOP", 0) == 0 && n.size() > 4 &&
                               n.substr(n.size() - 4) == ".tmp";
                    }).empty());
        EXPECT_TRUE(FilesBelow(env_ / "data", [](const std::string& n) {
                        // Only below env_/data: ripped tracks and playlists must not stay there
                        // after the send.
                        return n == "playlist.htm" || n.find(".mv2") != std::string::npos;
                    }).empty());
    }
    // The program's view of the medium equals the emulator's sound.inf.
    void ExpectStatusMatchesEmulator(bool card) {
        // status --json lists both media, so each record of the chosen medium must appear as a
        // folder/title pair. The title is converted from the record's ANSI bytes to the UTF-8 that
        // the JSON holds.
        ASSERT_EQ(Run({"status", "--json"}), 0) << err_;
        for (const auto& [folder, title] : SoundInf(Medium(card)))
            EXPECT_NE(out_.find("\"folder\": \"" + folder + "\", \"title\": \"" +
                                plat::AnsiToUtf8(title) + "\""),
                      std::string::npos)
                << folder;
        // The count of "folder" keys must equal the records on both media together, so the program
        // shows no title that the emulator lacks.
        EXPECT_EQ(Count(out_, "\"folder\""),
                  static_cast<int>(SoundInf(Medium(false)).size() + SoundInf(Medium(true)).size()));
    }

    Emulator emulator_;
    fs::path env_;
    fs::path program_;
    fs::path install_;
    fs::path disc_;
    std::string out_;
    std::string err_;
};

// Sends to internal memory first, then to the card, on the seeded sample. Later checks show the
// sample holds three internal titles and two card titles, so the new folders are CD004 and CD003.
TEST_F(TransferCommands, SendPutsTheRippedFilesIntoANewFolderOfEitherMedium) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    std::vector<std::pair<fs::path, std::string>> sentFiles;
    for (const bool card : {false, true}) {
        SCOPED_TRACE(card ? "card" : "internal memory");
        std::vector<std::string> more = {"--yes", "--title", card ? "卡上的歌" : "内存的歌"};
        if (card)
            more.push_back("--card");
        ASSERT_EQ(Send(more), 0) << err_;
        const std::string folder = card ? "CD003" : "CD004";  // after the sample's titles
        EXPECT_NE(out_.find("as " + folder), std::string::npos) << out_;
        const fs::path sent = Medium(card) / "SOUND" / folder;
        // Kept so that both media's sent tracks can be compared byte for byte with a PC rip at the
        // end.
        for (const char* name : {"trc00001.mv2", "trc00002.mv2"})
            sentFiles.emplace_back(sent / name, name);
        // The playlist names this title, so it differs from the rip's in its first line only.
        const std::string playlist = ReadAll(sent / "playlist.htm");
        EXPECT_EQ(playlist.substr(0, playlist.find("\r\n")), Gbk(card ? "卡上的歌" : "内存的歌"));
        // The new title is the last record, with its folder and the title in code page 936 bytes.
        EXPECT_EQ(SoundInf(Medium(card)).back(), (std::pair<std::string, std::string>{
                                                     folder, Gbk(card ? "卡上的歌" : "内存的歌")}));
        // One question (the medium's), and the end notice.
        EXPECT_EQ(Count(err_, res::StringUtf8(card ? res::IDS_SEND_CARD_QUESTION
                                                   : res::IDS_SEND_INTERNAL_QUESTION)),
                  1);
        EXPECT_NE(err_.find(res::StringUtf8(res::IDS_SEND_DONE)), std::string::npos);
        ExpectNothingLeft();
        ExpectStatusMatchesEmulator(card);
    }
    // The PC's files for the same disc, made by the same ripping front end.
    const std::string drive = [&] {
        EXPECT_EQ(Run({"drives", "--insert", (disc_ / "disc.cue").string()}), 0) << err_;
        const std::size_t at = out_.find(":  virtual disc");
        // The drive letter is the character just before ":  virtual disc", so "E:  virtual disc"
        // gives "E". When the text is missing or has nothing before it, the lambda falls back to
        // "Z".
        return at == std::string::npos || at == 0 ? std::string("Z") : out_.substr(at - 1, 1);
    }();
    ASSERT_EQ(Run({"rip", "--drive", drive, "--out", (disc_ / "pc").string()}), 0) << err_;
    // Each sent track must match the PC's rip of the same disc byte for byte.
    for (const auto& [file, name] : sentFiles)
        EXPECT_EQ(ReadAll(file), ReadAll(disc_ / "pc" / name)) << file;
}

// The ripping library's start empties the media player's data folder: a send puts it back.
TEST_F(TransferCommands, SendLeavesTheMediaPlayersDataAsItFoundIt) {
    ASSERT_TRUE(emulator_.Start());
    const fs::path playerData = plat::LocalAppDataFolder() / "Microsoft" / "Media Player";
    fs::create_directories(playerData);
    // A known file in the player's folder lets the test see whether the send restores the folder's
    // content as it was.
    std::ofstream(playerData / "users-library.dat", std::ios::binary) << "the user's library";
    ASSERT_EQ(Send({"--yes", "--tracks", "1"}), 0) << err_;
    EXPECT_EQ(ReadAll(playerData / "users-library.dat"), "the user's library");
    // A file named WMP_REG.BAK must not remain below the program's Sonabrix folder after the send.
    EXPECT_TRUE(FilesBelow(plat::LocalAppDataFolder() / "Sonabrix", [](const std::string& n) {
                    return n == "WMP_REG.BAK";
                }).empty());
}

// The first send has one track, the second both tracks under the same title. The replace question
// appears, the folder CD001 is reused and now holds track 2, no CD002 appears, and there is still
// one record.
TEST_F(TransferCommands, TheSameTitleAgainReplacesItsFolder) {
    ASSERT_TRUE(emulator_.Start());
    ASSERT_EQ(Send({"--yes", "--title", "同名", "--tracks", "1"}), 0) << err_;
    ASSERT_EQ(Send({"--yes", "--title", "同名"}), 0) << err_;
    EXPECT_NE(err_.find(FirstLine(res::IDS_REPLACE_QUESTION)), std::string::npos);
    EXPECT_NE(out_.find("as CD001"), std::string::npos) << out_;
    EXPECT_EQ(SoundInf(Medium(false)).size(), 1u);
    EXPECT_TRUE(fs::exists(Medium(false) / "SOUND" / "CD001" / "trc00002.mv2"));
    EXPECT_FALSE(fs::exists(Medium(false) / "SOUND" / "CD002"));
    ExpectStatusMatchesEmulator(false);
}

// Without --yes and without a terminal the question counts as declined. The exit code is
// kExitDeclined, the message names --yes, sound.inf is unchanged, and no _Unlock reaches the
// emulator.
TEST_F(TransferCommands, QuestionsWithoutATerminalAreDeclinedAndNothingChanges) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    const auto before = SoundInf(Medium(false));
    EXPECT_EQ(Send(), cli::kExitDeclined) << err_;
    EXPECT_NE(err_.find("--yes"), std::string::npos) << err_;
    EXPECT_EQ(SoundInf(Medium(false)), before);
    EXPECT_EQ(Count(emulator_.Log(), "_Unlock"), 0);
}

TEST_F(TransferCommands, ChecksBeforeTheTransferStopItWithTheProgramsMessage) {
    // The emulator's sound.inf with 100 titles: every CD folder is in use.
    std::string full;
    for (int i = 1; i <= 100; ++i) {
        // Zero-initialised, so the bytes after each snprintf stay NUL. The whole record is
        // appended, giving CD001 to CD100 with titles T1 to T100.
        char record[kContentRecordSize] = {};
        std::snprintf(record, 48, "CD%03d", i);
        std::snprintf(record + 48, 132, "T%d", i);
        full.append(record, sizeof record);
    }
    // "汉" is 3 bytes in UTF-8 but 2 in code page 936: 64 of them are 192 UTF-8 bytes and exactly
    // 128 bytes in the title's code page. With the extra "x" the title is 129 bytes and is
    // refused.
    std::string chinese128;
    for (int i = 0; i < 64; ++i)
        chinese128 += "汉";
    // Per case: emulator start options, whether internal memory is prefilled with 100 titles, the
    // send's options, the expected exit code and the string whose first line must be printed.
    const struct {
        const char* name;
        std::vector<std::string> emulator;
        bool fullInternal;
        std::vector<std::string> args;
        int code;
        int message;
    } cases[] = {
        {"TitleTooLong",
         {},
         false,
         {"--title", chinese128 + "x"},
         cli::kExitRefused,
         res::IDS_TITLE_TOO_LONG},
        {"NoRoom", {"--capacity-internal", "40K"}, false, {}, cli::kExitNoRoom, res::IDS_NO_ROOM},
        {"HundredTitles",
         {},
         true,
         {"--title", "新的"},
         cli::kExitTooManyTitles,
         res::IDS_TOO_MANY_TITLES},
        {"NoCard", {"--no-card"}, false, {"--card"}, cli::kExitNoCard, res::IDS_NO_CARD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emulator_.Stop();
        // Each case starts from empty emulator storage, so folders or records from an earlier case
        // cannot change its outcome.
        fs::remove_all(emulator_.Root());
        if (c.fullInternal) {
            fs::create_directories(Medium(false) / "SOUND");
            // The folders and sound.inf are written before Start, so the emulator starts with
            // every CD folder in use.
            for (int i = 1; i <= 100; ++i) {
                char name[8];
                std::snprintf(name, sizeof name, "CD%03d", i);
                fs::create_directories(Medium(false) / "SOUND" / name);
            }
            std::ofstream(Medium(false) / "SOUND" / "sound.inf", std::ios::binary) << full;
        }
        ASSERT_TRUE(emulator_.Start(c.emulator));
        std::vector<std::string> args = c.args;
        // --yes is added so that the refusal comes from the check itself, not from an unanswered
        // question.
        args.push_back("--yes");
        EXPECT_EQ(Send(args), c.code) << err_;
        EXPECT_NE(err_.find(FirstLine(c.message)), std::string::npos) << err_;
        // Nothing was opened on the dictionary.
        EXPECT_EQ(Count(emulator_.Log(), "_Unlock"), 0);
        ExpectNothingLeft();
    }
    // A title of exactly 128 bytes goes through.
    emulator_.Stop();
    fs::remove_all(emulator_.Root());
    ASSERT_TRUE(emulator_.Start());
    // 128 bytes in code page 936 is the largest title accepted, and it is stored byte for byte in
    // that code page.
    ASSERT_EQ(Send({"--yes", "--tracks", "1", "--title", chinese128}), 0) << err_;
    EXPECT_EQ(SoundInf(Medium(false)).at(0).second, Gbk(chinese128.c_str()));
}

TEST_F(TransferCommands, FaultsDuringTheTransferEndTheSessionAndLeaveNothingBehind) {
    const struct {
        const char* name;
        std::vector<std::string> fault;
        int code;
    } cases[] = {
        {"StartRefused", {"--ng-once", "put:_Unlock"}, cli::kExitNg},
        {"FileRefused", {"--ng-once", "put:trc00001.mv2"}, cli::kExitNg},
        {"LastFileRefused", {"--ng-once", "put:trc00002.mv2"}, cli::kExitNg},
        {"EndRefused", {"--ng-once", "put:_Lock"}, cli::kExitNg},
        {"SilentOnAFile", {"--silence-once", "put:trc00002.mv2"}, cli::kExitTimeout},
        {"CardPulled", {"--card-removed-after", "12"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        emulator_.Stop();
        fs::remove_all(emulator_.Root());
        ASSERT_TRUE(emulator_.Start(c.fault));
        const bool card = std::string(c.name) == "CardPulled";
        std::vector<std::string> args = {"--yes", "--title", "故障"};
        if (card)
            args.push_back("--card");
        const int rc = Send(args);
        // A 0 in the table means any failing exit is accepted for that case.
        if (c.code != 0)
            EXPECT_EQ(rc, c.code) << err_;
        else
            EXPECT_NE(rc, 0) << err_;
        // No title half there: the content was not closed, so the dictionary dropped it.
        EXPECT_TRUE(SoundInf(Medium(card)).empty()) << SoundInf(Medium(card)).size();
        ExpectNothingLeft();
        // The faults are cleared before the status run, so a fault still set cannot fail that run.
        emulator_.Control({"--clear-faults"});
        if (!card)
            ExpectStatusMatchesEmulator(false);
    }
}

TEST_F(TransferCommands, DeleteAsksOnceAndRemovesEveryTitleNamed) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    // Titles are named by folder or by title, mixed. The three are deleted after one question, and
    // the card is not touched.
    ASSERT_EQ(Run({"delete", "CD001", "英语听力 第一册", "CD003", "--yes"}), 0) << err_;
    EXPECT_EQ(Count(err_, res::StringUtf8(res::IDS_DELETE_INTERNAL_QUESTION)), 1);
    EXPECT_NE(out_.find("Deleted 3 titles"), std::string::npos);
    EXPECT_TRUE(SoundInf(Medium(false)).empty());
    EXPECT_FALSE(fs::exists(Medium(false) / "SOUND" / "CD002"));
    // The operation log is written in Shift JIS, so the phrase is converted before counting: one
    // entry per deleted title.
    EXPECT_EQ(Count(Log(), plat::Utf8ToShiftJis("本体メモリから「")), 3);
    EXPECT_EQ(SoundInf(Medium(true)).size(), 2u);  // the card kept its titles

    // An unknown title gives kExitNoSuchTitle. Without --yes the delete is declined, and the card
    // keeps both titles.
    EXPECT_EQ(Run({"delete", "--card", "没有这个", "--yes"}), cli::kExitNoSuchTitle);
    EXPECT_EQ(Run({"delete", "--card", "CD001"}), cli::kExitDeclined);
    EXPECT_EQ(SoundInf(Medium(true)).size(), 2u);
    ExpectStatusMatchesEmulator(true);
}

TEST_F(TransferCommands, FormatConnectsFormatsAndDisconnectsWithoutTheReconnectNotice) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));
    ASSERT_EQ(Run({"format-card", "--yes"}), 0) << err_;
    EXPECT_NE(err_.find(res::StringUtf8(res::IDS_FORMAT_QUESTION)), std::string::npos);
    EXPECT_NE(err_.find(FirstLine(res::IDS_FORMAT_LOSS_QUESTION)), std::string::npos);
    // A successful format ends without printing the card-formatted notice.
    EXPECT_EQ(err_.find(FirstLine(res::IDS_CARD_FORMATTED)), std::string::npos);
    EXPECT_TRUE(SoundInf(Medium(true)).empty());
    EXPECT_EQ(SoundInf(Medium(false)).size(), 3u);
    EXPECT_EQ(Count(emulator_.Log(), "_SdFormat"), 1);

    emulator_.Stop();
    ASSERT_TRUE(emulator_.Start({"--no-card"}));
    // With no card the format stops before any _SdFormat. The 0 after the restart shows that the
    // emulator's log starts anew with each Start.
    EXPECT_EQ(Run({"format-card", "--yes"}), cli::kExitNoCard) << err_;
    EXPECT_NE(err_.find(res::StringUtf8(res::IDS_NO_CARD)), std::string::npos);
    EXPECT_EQ(Count(emulator_.Log(), "_SdFormat"), 0);
}

// The user's records of the titles the card held go with the format; records of anything else
// stay, and a declined format keeps them all.
TEST_F(TransferCommands, AFormatForgetsTheRecordsOfTheCardsTitles) {
    ASSERT_TRUE(emulator_.Start({"--seed-sample"}));  // the card holds CD001 and CD002
    const fs::path settings = install_ / kSettingsFileName;
    std::ofstream(settings, std::ios::binary | std::ios::app)
        << "[" << UserSection("anna", kSuffixSettings) << "]\r\n"
        << "SendToSdXY001=CD001\r\n"   // names a folder on the card
        << "SendToSdCD002=ZZ123\r\n"   // named by a folder on the card
        << "SendToSdXY009=CD009\r\n"   // a folder the card does not hold
        << "SendToDicCD001=" << Gbk("英语听力") << "\r\n";  // internal memory
    // Lists contentName, the part of each key after its prefix, for anna's entries of one kind.
    auto names = [&](SendToKind kind) {
        std::vector<std::string> out;
        for (const SendToEntry& e : ReadSendToEntries("anna", kind, PathText(settings)))
            out.push_back(e.contentName);
        return out;
    };
    const std::vector<std::string> before = {"XY001", "CD002", "XY009"};
    ASSERT_EQ(names(SendToKind::Sd), before);

    EXPECT_EQ(Run({"format-card"}), cli::kExitDeclined) << err_;
    EXPECT_EQ(names(SendToKind::Sd), before);

    ASSERT_EQ(Run({"format-card", "--yes"}), 0) << err_;
    EXPECT_TRUE(SoundInf(Medium(true)).empty());
    // XY001 goes because its value names CD001 on the card, CD002 because its own name is a card
    // folder. XY009 stays, since the card has no CD009.
    EXPECT_EQ(names(SendToKind::Sd), std::vector<std::string>{"XY009"});
    // The internal-memory entry stays even though its name, CD001, matches a card folder.
    EXPECT_EQ(names(SendToKind::Dic), std::vector<std::string>{"CD001"});
}

TEST_F(TransferCommands, HelpAndWrongCommandLines) {
    for (const char* command : {"send", "delete", "format-card"}) {
        EXPECT_EQ(Run({command, "--help"}), 0);
        EXPECT_NE(out_.find("Exit codes"), std::string::npos) << command;
    }
    // Each must exit with 2: an unknown option, both --drive and --image, --files or --title
    // without a value, delete with no title, and format-card with --card.
    const std::vector<std::vector<std::string>> wrong = {
        {"send", "--bogus"},
        {"send", "--drive", "E", "--image", "x.cue"},
        {"send", "--files"},
        {"send", "--title"},
        {"delete"},
        {"delete", "--bogus"},
        {"format-card", "--card"},
    };
    for (const auto& args : wrong)
        EXPECT_EQ(Run(args), 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
}

}  // namespace
}  // namespace sonabrix::testing
