// The fault soak of `sonabrix send`: a small disc sent to the emulator again and again, with one
// fault placed on each packet of the transfer in turn (the link cut, an error answer, no answer,
// the card pulled, the emulator killed and started again on the same storage). After every
// fault the dictionary holds the whole title or nothing of it, the PC keeps no work files, and
// the next send goes through.
//
// By default a sample of packets is tried (the first, a few in the middle, the last); with
// SONABRIX_SOAK=full every packet is (scripts/soak), and a summary line gives the count.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/app_paths.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/transfer_commands.h"
#include "cli_test_support.h"
#include "emulator.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "session/catalogue.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// A content folder as the dictionary keeps it: file name -> bytes.
using FolderFiles = std::map<std::string, std::string>;

FolderFiles FilesOf(const fs::path& dir) {
    FolderFiles files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        files[it->path().filename().string()] = ReadAll(it->path());
    return files;
}

// The (folder, title) records of a medium's sound.inf.
std::vector<std::pair<std::string, std::string>> Records(const fs::path& medium) {
    const std::string bytes = ReadAll(medium / "SOUND" / "sound.inf");
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = 0; at + kContentRecordSize <= bytes.size(); at += kContentRecordSize)
        out.emplace_back(std::string(bytes.c_str() + at), std::string(bytes.c_str() + at + 48));
    return out;
}

// The content folders of a medium (every folder below SOUND).
std::set<std::string> ContentFolders(const fs::path& medium) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(medium / "SOUND", ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            out.insert(it->path().filename().string());
    return out;
}

enum class Kind { kDrop, kNg, kSilence, kCard, kKill };

struct KindInfo {
    Kind kind;
    const char* name;  // as --fault-at takes it
    bool card;         // sent to the card
};

constexpr KindInfo kKinds[] = {
    {Kind::kDrop, "drop", false},       {Kind::kNg, "ng", false},
    {Kind::kSilence, "silence", false}, {Kind::kCard, "card", true},
    {Kind::kKill, "kill", false},
};

// Failures recorded so far in the running test: a point passed when it added none.
int FailuresSoFar() {
    const ::testing::TestResult* r =
        ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int n = 0;
    for (int i = 0; i < r->total_part_count(); ++i)
        n += r->GetTestPartResult(i).failed();
    return n;
}

bool FullSoak() {
    const char* v = std::getenv("SONABRIX_SOAK");
    return v && std::string(v) == "full";
}

// SONABRIX_SOAK_POINTS="drop:23,ng:5" tries those points only (to look at one again).
std::optional<std::set<std::string>> ChosenPoints() {
    const char* v = std::getenv("SONABRIX_SOAK_POINTS");
    if (!v)
        return std::nullopt;
    std::set<std::string> out;
    std::string text = v;
    for (std::size_t at = 0; at <= text.size();) {
        std::size_t comma = text.find(',', at);
        if (comma == std::string::npos)
            comma = text.size();
        if (comma > at)
            out.insert(text.substr(at, comma - at));
        at = comma + 1;
    }
    return out;
}

class TransferSoak : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PrepareProgram("soak-env", &env_, &program_, &install_));

        // Two short tracks: a handful of packets each.
        disc_ = testsupport::ScratchDir("disc");
        WriteWav(disc_ / "one.wav", 75, 440);
        WriteWav(disc_ / "two.wav", 90, 660);
        std::string out, err;
        ASSERT_EQ(RunProgram("sonabrix-mkdisc",
                             {(disc_ / "disc.cue").string(), "--title", "Soak",
                              (disc_ / "one.wav").string(), (disc_ / "two.wav").string()},
                             {}, &out, &err),
                  0)
            << err;
    }

    int Send(bool card) {
        std::vector<std::string> args = {"send",  "--image", (disc_ / "disc.cue").string(),
                                         "--yes", "--title", "Soak"};
        if (card)
            args.push_back("--card");
        std::vector<std::string> env = {"SONABRIX_DEVICE=" + emulator_.Endpoint(),
                                        "SONABRIX_OBEX_IDLE_TICK_MS=20",
                                        // The ripping library without the player's waits.
                                        "SONABRIX_TAVIK_QUICK=1"};
        return RunProgram((program_ / "sonabrix").string(), args, env, &out_, &err_, 120000);
    }
    fs::path Medium(bool card) const {
        return emulator_.Root() / (card ? "_SD_00" : "_INTERNAL_00");
    }
    // Packets the emulator answered or took so far (one log line each), and the number of the
    // first one whose line holds `what` (0 when none does).
    int PacketsLogged(const std::string& what = {}, int* found = nullptr) const {
        int n = 0;
        std::istringstream in(emulator_.Log());
        std::string line;
        while (std::getline(in, line)) {
            if (line.find(" -> ") == std::string::npos)
                continue;
            ++n;
            if (found && !*found && !what.empty() && line.find(what) != std::string::npos)
                *found = n;
        }
        return n;
    }
    void FreshEmulator(const std::vector<std::string>& args) {
        emulator_.Stop();
        fs::remove_all(emulator_.Root());
        ASSERT_TRUE(emulator_.Start(args));
    }

    // A clean send to either medium: how many packets it takes and the folder it leaves.
    void Baseline(bool card) {
        FreshEmulator({});
        ASSERT_EQ(Send(card), 0) << err_;
        packets_[card] = PacketsLogged();
        firstFile_[card] = lock_[card] = unlock_[card] = 0;
        PacketsLogged("put \"_Unlock\"", &unlock_[card]);
        PacketsLogged("put \"trc00001.mv2\"", &firstFile_[card]);
        PacketsLogged("put \"_Lock\"", &lock_[card]);
        ASSERT_GT(firstFile_[card], 0);
        ASSERT_GT(lock_[card], firstFile_[card]);
        const auto records = Records(Medium(card));
        ASSERT_EQ(records.size(), 1u);
        reference_ = FilesOf(Medium(card) / "SOUND" / records[0].first);
        ASSERT_FALSE(reference_.empty());
    }

    // What every send, failed or not, must leave: on the dictionary the whole title or none
    // of it, on the PC no work files.
    // A folder without a record may stay on the dictionary after a cut link (the content was
    // opened and never closed; the device keeps it out of its list), but not after a send
    // that went through (`settled`).
    void Consistent(bool card, const std::string& where, bool settled) {
        SCOPED_TRACE(where);
        const auto records = Records(Medium(card));
        EXPECT_LE(records.size(), 1u);
        std::set<std::string> named;
        for (const auto& [folder, title] : records) {
            named.insert(folder);
            EXPECT_EQ(title, "Soak");
            const FolderFiles files = FilesOf(Medium(card) / "SOUND" / folder);
            EXPECT_EQ(files.size(), reference_.size()) << folder;
            for (const auto& [name, bytes] : reference_) {
                auto it = files.find(name);
                if (it == files.end()) {
                    ADD_FAILURE() << folder << "/" << name << " is missing";
                    continue;
                }
                EXPECT_TRUE(it->second == bytes)
                    << folder << "/" << name << ": " << it->second.size() << " bytes, "
                    << bytes.size() << " sent";
            }
        }
        // No content folder that no record names.
        if (settled) {
            for (const auto& f : ContentFolders(Medium(card)))
                EXPECT_TRUE(named.count(f)) << "folder " << f << " without a record";
        }
        // Nothing of the PC's work stays.
        std::error_code ec;
        for (fs::recursive_directory_iterator it(env_, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string n = it->path().filename().string();
            const bool tmp = n.rfind("DOP", 0) == 0 && n.size() > 4 &&
                             n.substr(n.size() - 4) == ".tmp";
            const bool work = it->path().string().rfind((env_ / "data").string(), 0) == 0 &&
                              (n == "playlist.htm" || n.find(".mv2") != std::string::npos);
            EXPECT_FALSE(tmp || work) << it->path();
        }
    }

    // One fault point: the fault on packet `index`, then a clean send.
    void TryPoint(const KindInfo& k, int index) {
        const std::string where = std::string(k.name) + " at packet " + std::to_string(index);
        SCOPED_TRACE(where);
        FreshEmulator({"--fault-at", std::to_string(index) + ":" + k.name});
        if (!emulator_.Running())
            return;
        const int rc = Send(k.card);
        // The program ends with one of its own outcomes and, on failure, says why.
        EXPECT_GE(rc, 0) << "the program did not end: " << err_;
        if (rc != 0) {
            EXPECT_FALSE(err_.empty()) << "exit " << rc << " without a message";
        }
        EXPECT_EQ(err_.find("terminate"), std::string::npos) << err_;
        if (k.kind == Kind::kKill) {
            // The emulator died on that packet (unless the send was shorter): start it again.
            emulator_.Stop();
            EXPECT_TRUE(emulator_.Start()) << "the emulator did not start again";
        }
        Consistent(k.card, "after the fault", rc == 0);
        if (k.kind == Kind::kCard) {
            EXPECT_EQ(emulator_.Control({"--card"}), 0);
        }
        emulator_.Control({"--clear-faults"});
        // The next send goes through and leaves the whole title.
        const int again = Send(k.card);
        EXPECT_EQ(again, 0) << "the send after the fault: " << err_;
        const auto records = Records(Medium(k.card));
        EXPECT_EQ(records.size(), 1u);
        Consistent(k.card, "after the next send", true);
    }

    Emulator emulator_;
    fs::path env_, program_, install_, disc_;
    std::string out_, err_;
    std::map<bool, int> packets_, firstFile_, lock_, unlock_;
    FolderFiles reference_;
};

TEST_F(TransferSoak, EveryFaultAtEveryPacketLosesNothing) {
    const bool full = FullSoak();
    const auto chosen = ChosenPoints();
    int tried = 0, passed = 0;
    std::map<std::string, std::pair<int, int>> perKind;
    for (bool card : {false, true}) {
        const int before = FailuresSoFar();
        Baseline(card);
        ASSERT_EQ(FailuresSoFar(), before) << "a clean send failed";
        const int total = packets_[card];
        std::vector<int> indices;
        if (full || chosen) {
            for (int i = 1; i <= total; ++i)
                indices.push_back(i);
        } else {
            // The first file, the close of the content, the last packet; and the very first
            // one for the cut link.
            indices = {firstFile_[card], lock_[card], total};

        }
        for (const auto& k : kKinds) {
            if (k.card != card)
                continue;
            std::vector<int> points = indices;
            if (!full && !chosen && k.kind == Kind::kDrop)
                points.insert(points.begin(), 1);
            // The free-space question just before the content opens (its SetPath and its Get):
            // no answer to it once left the send waiting for ever.
            if (!full && !chosen && k.kind == Kind::kSilence) {
                points.push_back(unlock_[card] - 3);
                points.push_back(unlock_[card] - 2);
            }
            std::set<int> seen;
            for (int i : points) {
                if (i < 1 || !seen.insert(i).second)
                    continue;
                if (chosen && !chosen->count(std::string(k.name) + ":" + std::to_string(i)))
                    continue;
                // Each point stands alone: a failure is counted and the soak goes on.
                const int failuresBefore = FailuresSoFar();
                TryPoint(k, i);
                const bool ok = FailuresSoFar() == failuresBefore;
                ++tried;
                passed += ok;
                perKind[k.name].first++;
                perKind[k.name].second += ok;
            }
        }
    }
    std::string summary = "soak: " + std::to_string(tried) + " fault points tried, " +
                          std::to_string(passed) + " passed (";
    for (const auto& [name, n] : perKind)
        summary += name + " " + std::to_string(n.second) + "/" + std::to_string(n.first) + " ";
    summary += ") over " + std::to_string(packets_[false]) + " packets (memory) and " +
               std::to_string(packets_[true]) + " (card)";
    std::printf("%s\n", summary.c_str());
    RecordProperty("soak", summary);
}

}  // namespace
}  // namespace sonabrix::testing
