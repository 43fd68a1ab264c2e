// The library through its exports, on disc images the tests make: start-up and its refusals,
// the handle and buffer rules, the queries, and rip jobs of both hosts with their events.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disc_fixture.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/ui_port.h"
#include "platform/version.h"
#include "player/player.h"
#include "ripping/convert.h"
#include "ripping/tavik.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"

namespace {

namespace fs = std::filesystem;
using tavik_test::Disc;
using tavik_test::Event;
using tavik_test::Recorder;
using tavik_test::Select;

// The whole file as bytes; empty if it cannot be opened.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// 12 tracks of 2 seconds: quick to rip and encode.
const Disc& ShortDisc() {
    // A function-local static, so the disc is written once per process, on first use, and shared
    // by every test that asks for it. Tests must not change or delete its files.
    static const Disc disc = tavik_test::MakeDisc(testsupport::ScratchDir("discs"), "short", 12, 2);
    return disc;
}

// 12 tracks of 20 seconds: a rip that is still running when the test acts on it.
Disc LongDisc() {
    // Each call writes a new disc in its own folder. A test that deletes the image's files must
    // take one of these, not the shared disc.
    return tavik_test::MakeDisc(testsupport::ScratchDir("long"), "long", 12, 20);
}

// One of those for the tests that leave it as it is.
const Disc& SharedLongDisc() {
    // Twelve 20-second tracks take a while to write, so the tests that leave them alone share one
    // copy.
    static const Disc disc = LongDisc();
    return disc;
}

class Tavik : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets a fresh environment root, so registry hives, app data and work folders do
        // not carry over between tests.
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("tavik"));
        tavik_test::UseQuickSettings();
        // Debug flags are set before a handle exists and outlive it, so each test starts from 0.
        // The player version override and the image list are cleared for the same reason.
        TAVIK_F_SetDebugFlag(0);
        plat::OverrideMediaPlayerVersion(std::nullopt);
        ::unsetenv(player::kImagesEnvironment);
        // The work folder sits inside local app data; StartUpRefusals shows that start-up refuses
        // a folder outside it.
        work_ = plat::LocalAppDataFolder() / "Sonabrix" / "work";
        fs::create_directories(work_);
    }
    void TearDown() override {
        // Tests that call TAVIK_Deinit themselves set handle_ to null, so it is not deinitialised
        // twice here.
        if (handle_) {
            EXPECT_EQ(TAVIK_Deinit(handle_), 0);
        }
        ::unsetenv(player::kImagesEnvironment);
        plat::OverrideMediaPlayerVersion(std::nullopt);
    }

    // Starts the library with `images` as listed drives (then the virtual drive).
    TAVIK_HANDLE Start(const std::vector<fs::path>& images = {}) {
        // The image paths are joined with ':' into the environment variable the player reads for
        // its drives. With no images the variable stays unset, and only the virtual drive is
        // listed.
        std::string list;
        for (const auto& p : images) {
            if (!list.empty())
                list += ':';
            list += p.string();
        }
        if (!list.empty())
            ::setenv(player::kImagesEnvironment, list.c_str(), 1);
        const std::u16string folder = plat::Utf8ToUtf16(work_.string());
        // The Recorder instance is the callback's context, so events reach recorder_.
        handle_ = TAVIK_F_InitW(TAVIK_COMPAT_VALUE, nullptr, &Recorder::Callback, &recorder_,
                                folder.c_str());
        return handle_;
    }

    // Runs a job and waits for its end; the end event's code.
    uint32_t Rip(const std::vector<uint8_t>& selection, int32_t bitRate = 32) {
        // The job always uses drive 0. WaitForEnd scans every recorded event, so callers clear the
        // recorder before a second job, or the earlier end would be found at once. A result of 0
        // means the wait ran out.
        EXPECT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, selection.data(), bitRate), 0);
        return recorder_.WaitForEnd();
    }

    // The .mv2 file the encoder makes of `track` of the disc on its own.
    std::vector<uint8_t> EncodedAlone(const Disc& disc, int track, int32_t bitRate = 32) {
        // Writes the track's samples as a WAV file and encodes it directly, giving the bytes a rip
        // job of that track must produce.
        const fs::path dir = testsupport::ScratchDir("alone");
        testsupport::wav::Wav w;
        w.samples = disc.tracks[static_cast<size_t>(track)];
        testsupport::wav::WriteFile(dir / "t.wav", w.Bytes());
        EXPECT_EQ(convert_wave_to_mavo2(dir / "t.wav", bitRate, dir / "t.mv2"), 1);
        return ReadAll(dir / "t.mv2");
    }

    std::vector<std::string> Mv2Files() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_))
            if (e.path().extension() == ".mv2")
                names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path work_;
    Recorder recorder_;
    TAVIK_HANDLE handle_ = nullptr;
};

// --- The frame ---------------------------------------------------------------------------------

TEST_F(Tavik, EveryExportRefusesAForeignHandle) {
    // The address of a local int stands as a handle the library never gave out.
    int notTheLibrary = 0;
    int32_t n;
    char16_t w[8];
    char a[8];
    TAVIK_RIPPINGSTATUS st;
    const uint8_t sel[TAVIK_SELECTION_BYTES] = {1};
    // Each export is wrapped in a lambda that takes only the handle, so one loop can try all of
    // them; the index in the failure message names the export.
    const std::function<int32_t(TAVIK_HANDLE)> calls[] = {
        [](TAVIK_HANDLE h) { return TAVIK_Deinit(h); },
        [](TAVIK_HANDLE h) { return TAVIK_SetEventCallback(h, &Recorder::Callback, nullptr); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetNumCdDrives(h, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetCdDriveLetterW(h, 0, w); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetCdDriveLetterA(h, 0, a); },
        [&](TAVIK_HANDLE h) { return TAVIK_IsCdMediaInCdDrive(h, 0, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_IsAudioCdMediaInCdDrive(h, 0, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTitleOfCdMediaW(h, 0, 8, w, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTitleOfCdMediaA(h, 0, 8, a, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetAuthorOfCdMediaW(h, 0, 8, w, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetAuthorOfCdMediaA(h, 0, 8, a, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTocOfCdMediaW(h, 0, 8, w, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTocOfCdMediaA(h, 0, 8, a, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTotalTimeOfCdMedia(h, 0, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetNumTracksInCdMedia(h, 0, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTitleOfTrackW(h, 0, 0, 8, w, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTitleOfTrackA(h, 0, 0, 8, a, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetAuthorOfTrackW(h, 0, 0, 8, w, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetAuthorOfTrackA(h, 0, 0, 8, a, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetTotalTimeOfTrack(h, 0, 0, &n); },
        [&](TAVIK_HANDLE h) { return TAVIK_A_ReqStartRipping(h, 0, sel, 32); },
        [](TAVIK_HANDLE h) { return TAVIK_A_ReqCancelRipping(h); },
        [&](TAVIK_HANDLE h) { return TAVIK_GetRippingStatus(h, &st); },
    };
    // The library is started first, so the refusal comes from checking the handle, not from a
    // library that is not running. Both null and a foreign pointer must give
    // TAVIK_RES_INVALIDHANDLE.
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    for (size_t i = 0; i < std::size(calls); ++i) {
        EXPECT_EQ(calls[i](nullptr), TAVIK_RES_INVALIDHANDLE) << "export " << i;
        EXPECT_EQ(calls[i](&notTheLibrary), TAVIK_RES_INVALIDHANDLE) << "export " << i;
    }
    // The library still answers its own handle.
    EXPECT_EQ(TAVIK_GetNumCdDrives(handle_, &n), 0);
}

TEST_F(Tavik, NullPointersAreRefused) {
    uint32_t v;
    // The calls that need no handle are checked before Start, and the others after it.
    EXPECT_EQ(TAVIK_F_GetVersion(&v, &v, &v, nullptr), TAVIK_RES_NULLPOINTER);
    EXPECT_EQ(TAVIK_F_WmpGetVersion(nullptr, &v, &v, &v), TAVIK_RES_NULLPOINTER);
    EXPECT_EQ(TAVIK_F_GetDebugFlag(nullptr), TAVIK_RES_NULLPOINTER);
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    EXPECT_EQ(TAVIK_SetEventCallback(handle_, nullptr, nullptr), TAVIK_RES_NULLPOINTER);
    EXPECT_EQ(TAVIK_GetNumCdDrives(handle_, nullptr), TAVIK_RES_NULLPOINTER);
    // With a size of 0 and both pointers null, the refusal is NULLPOINTER.
    // TextSizeFirstThenTheText gets BUFFERTOOSMALL with a null buffer but a size pointer, so it is
    // the missing size pointer that causes this refusal.
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaW(handle_, 0, 0, nullptr, nullptr), TAVIK_RES_NULLPOINTER);
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaA(handle_, 0, 0, nullptr, nullptr), TAVIK_RES_NULLPOINTER);
    EXPECT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, nullptr, 32), TAVIK_RES_NULLPOINTER);
    EXPECT_EQ(TAVIK_GetRippingStatus(handle_, nullptr), TAVIK_RES_NULLPOINTER);
}

TEST_F(Tavik, VersionsAndDebugFlags) {
    uint32_t v[4];
    EXPECT_EQ(TAVIK_F_GetVersion(&v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 1u);
    // The override sets the version string, and the four parts come back as numbers. An empty
    // string makes the query fail.
    plat::OverrideMediaPlayerVersion("10.0.0.3646");
    EXPECT_EQ(TAVIK_F_WmpGetVersion(&v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ((std::vector<uint32_t>{v[0], v[1], v[2], v[3]}),
              (std::vector<uint32_t>{10, 0, 0, 3646}));
    plat::OverrideMediaPlayerVersion("");
    EXPECT_EQ(TAVIK_F_WmpGetVersion(&v[0], &v[1], &v[2], &v[3]), TAVIK_RES_FAILED);
    // The flags come back exactly as set.
    EXPECT_EQ(TAVIK_F_SetDebugFlag(0x24), 0);
    uint32_t flags = 0;
    EXPECT_EQ(TAVIK_F_GetDebugFlag(&flags), 0);
    EXPECT_EQ(flags, 0x24u);
}

TEST_F(Tavik, StartUpRefusals) {
    const fs::path outside = testsupport::ScratchDir("outside");
    // Creates the mapped system folder, and with it the Windows folder above it, so both exist on
    // disk for the cases below.
    fs::create_directories(plat::GetSystemDirectory());  // and the Windows folder above it
    const struct {
        const char* what;
        int32_t compat;
        bool callback;
        std::string folder;
        uint32_t error;
    } cases[] = {
        {"compatibility value 7", 7, true, work_.string(), TAVIK_ERR_COMPAT},
        {"no callback", 8, false, work_.string(), TAVIK_ERR_NOCALLBACK},
        {"no work folder", 8, true, "", TAVIK_ERR_WF_NONE},
        {"missing folder", 8, true, (work_ / "missing").string(), TAVIK_ERR_WF_MISSING},
        {"drive root", 8, true, "C:\\", TAVIK_ERR_WF_DRIVEROOT},
        {"file system root", 8, true, "/", TAVIK_ERR_WF_DRIVEROOT},
        {"system folder", 8, true, "C:\\Windows\\system32", TAVIK_ERR_WF_SYSTEM},
        {"Windows folder", 8, true, "c:\\windows\\", TAVIK_ERR_WF_WINDOWS},
        {"outside local app data", 8, true, outside.string(), TAVIK_ERR_WF_OUTSIDEAPPDATA},
        {"local app data itself", 8, true, plat::LocalAppDataFolder().string() + "/.",
         TAVIK_ERR_WF_OUTSIDEAPPDATA},
    };
    for (const auto& c : cases) {
        // The last error is reset before each call, so the expected code must come from that call.
        // The cases cover drive roots in Windows and POSIX form, the system and Windows folders in
        // mixed case and with a trailing separator, and local app data itself: the work folder
        // must lie below it, not be it.
        plat::SetLastError(0);
        EXPECT_EQ(TAVIK_F_InitA(c.compat, nullptr, c.callback ? &Recorder::Callback : nullptr,
                                &recorder_, c.folder.c_str()),
                  nullptr)
            << c.what;
        EXPECT_EQ(plat::GetLastError(), c.error) << c.what;
    }
    // Nothing was left behind: the library starts.
    EXPECT_NE(Start(), nullptr) << std::hex << plat::GetLastError();
    // A second start while the first handle is held fails with its own error.
    EXPECT_EQ(TAVIK_F_InitA(8, nullptr, &Recorder::Callback, &recorder_, work_.c_str()), nullptr);
    EXPECT_EQ(plat::GetLastError(), TAVIK_ERR_ALREADYINIT);
}

TEST_F(Tavik, DebugBit0x20AcceptsAnyWorkFolder) {
    work_ = testsupport::ScratchDir("outside");
    // This flag lifts the check that the work folder lies inside local app data.
    TAVIK_F_SetDebugFlag(TAVIK_DEBUG_ANYWORKFOLDER);
    EXPECT_NE(Start({ShortDisc().sheet}), nullptr) << std::hex << plat::GetLastError();
}

TEST_F(Tavik, RefusedPreferenceFailsTheStart) {
    // A hive that cannot be parsed refuses every write.
    const fs::path hive = plat::PlatformRoot() / "registry" / "HKEY_CURRENT_USER.hive";
    fs::create_directories(hive.parent_path());
    std::ofstream(hive) << "\x01\x02 not a hive {{{";
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(plat::GetLastError(), TAVIK_ERR_PREFERENCE);
}

TEST_F(Tavik, WorkFolderTheRegistryCannotSpellFailsTheStart) {
    // The record path is stored in the ANSI code page (GBK): a name it cannot hold would read
    // back as another folder, and the player would rip elsewhere.
    work_ = plat::LocalAppDataFolder() / "Sonabrix" / "\xF0\x9F\x8E\xB5";
    fs::create_directories(work_);
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(plat::GetLastError(), TAVIK_ERR_PREFERENCE);
    // A Chinese name is fine.
    work_ = plat::LocalAppDataFolder() / "Sonabrix" / "\xE5\xB7\xA5\xE4\xBD\x9C";
    fs::create_directories(work_);
    EXPECT_NE(Start(), nullptr) << std::hex << plat::GetLastError();
}

TEST_F(Tavik, StartUpEmptiesTheWorkAndPlayerDataFolders) {
    // Start-up deletes the old contents of both the player's data folder and the work folder.
    const fs::path playerData = plat::LocalAppDataFolder() / "Microsoft" / "Media Player";
    fs::create_directories(playerData / "old");
    std::ofstream(playerData / "old" / "x") << "x";
    std::ofstream(work_ / "leftover.mv2") << "x";
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    EXPECT_FALSE(fs::exists(playerData / "old"));
    EXPECT_FALSE(fs::exists(work_ / "leftover.mv2"));
    // The player reads what the library wrote.
    const player::Preferences prefs = player::ReadPreferences();
    // With no version override the WAV mode is chosen. Appending an empty part gives the work path
    // a trailing separator, which lexically_normal keeps, so the stored path must end in one too.
    EXPECT_EQ(prefs.recordMode, static_cast<int>(TAVIK_WMPRIPPINGMODE_WAVE));
    EXPECT_EQ(fs::path(prefs.recordPath).lexically_normal(), (work_ / "").lexically_normal());
}

TEST_F(Tavik, TraceGoesToTheTraceFileWithBit0x02) {
    TAVIK_F_SetDebugFlag(TAVIK_DEBUG_TRACE | TAVIK_DEBUG_TRACEFILE);
    // The start is refused (compatibility value 7) but still traced. The trace shows TAVIK_F_InitW
    // although InitA was called, so the A entry runs through the W one.
    EXPECT_EQ(TAVIK_F_InitA(7, nullptr, &Recorder::Callback, nullptr, work_.c_str()), nullptr);
    TAVIK_F_SetDebugFlag(0);
    // The trace file is UTF-16 little-endian: it starts with the FF FE byte order mark, and each
    // later pair of bytes is one character, low byte first. A trailing odd byte is dropped.
    const std::vector<uint8_t> bytes =
        ReadAll(plat::MapWindowsPath("c:\\tavik_dll\\tavik_dll.log"));
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    EXPECT_EQ(text.rfind(u"TAVIK (", 0), 0u);
    EXPECT_NE(text.find(u") - TAVIK_F_InitW(7"), std::u16string::npos);
}

// Run by SecondStartInAnotherProcess in a child process of this program.
TEST(TavikChild, DISABLED_StartWhileAnotherProcessHoldsTheLibrary) {
    // Disabled, so it runs only when the parent process passes --gtest_also_run_disabled_tests.
    // Taking the parent's runtime folder lets both processes see the same one. The refusal must be
    // TAVIK_ERR_INUSE even though the folder does not exist, so the in-use check comes before the
    // work-folder checks.
    const char* runtime = std::getenv("TAVIK_TEST_PARENT_RUNTIME");
    ASSERT_NE(runtime, nullptr);
    ::setenv("XDG_RUNTIME_DIR", runtime, 1);
    Recorder recorder;
    EXPECT_EQ(TAVIK_F_InitA(8, nullptr, &Recorder::Callback, &recorder, "/nonexistent"), nullptr);
    EXPECT_EQ(plat::GetLastError(), TAVIK_ERR_INUSE);
}

TEST_F(Tavik, SecondStartInAnotherProcess) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    ::setenv("TAVIK_TEST_PARENT_RUNTIME", std::getenv("XDG_RUNTIME_DIR"), 1);
    // Starts at 1, so an exit code that is never written counts as a failure. Exit code 0 means
    // the child's expectations held.
    plat::DWORD exitCode = 1;
    ASSERT_EQ(plat::RunProcess(
                  plat::ModuleFileName(),
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=TavikChild.DISABLED_*"}, {},
                  &exitCode),
              plat::ERROR_SUCCESS);
    EXPECT_EQ(exitCode, 0u);
    ::unsetenv("TAVIK_TEST_PARENT_RUNTIME");
}

// --- Queries -----------------------------------------------------------------------------------

TEST_F(Tavik, QueriesOfTheDrivesAndTheDisc) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    int32_t n = -1;
    ASSERT_EQ(TAVIK_GetNumCdDrives(handle_, &n), 0);
    // Drive 0 is the image with letter D and drive 1 the empty virtual drive with letter E. The
    // presence table expects medium and audio to be 1 for the image and 0 for the empty drive.
    EXPECT_EQ(n, 2);  // the image, then the empty virtual drive
    char16_t letter = 0;
    char ansiLetter = 0;
    EXPECT_EQ(TAVIK_GetCdDriveLetterW(handle_, 0, &letter), 0);
    EXPECT_EQ(letter, u'D');
    EXPECT_EQ(TAVIK_GetCdDriveLetterA(handle_, 1, &ansiLetter), 0);
    EXPECT_EQ(ansiLetter, 'E');

    const struct {
        int32_t drive;
        int32_t medium, audio;
    } presence[] = {{0, 1, 1}, {1, 0, 0}};
    for (const auto& p : presence) {
        EXPECT_EQ(TAVIK_IsCdMediaInCdDrive(handle_, p.drive, &n), 0);
        EXPECT_EQ(n, p.medium) << p.drive;
        EXPECT_EQ(TAVIK_IsAudioCdMediaInCdDrive(handle_, p.drive, &n), 0);
        EXPECT_EQ(n, p.audio) << p.drive;
    }

    char text[256];
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaA(handle_, 0, sizeof text, text, &n), 0);
    EXPECT_STREQ(text, "Test Disc");
    // 10 is "Test Disc", nine characters, plus the terminator. The disc time of 24 is 12 tracks ×
    // 2 s.
    EXPECT_EQ(n, 10);
    EXPECT_EQ(TAVIK_GetAuthorOfCdMediaA(handle_, 0, sizeof text, text, &n), 0);
    EXPECT_STREQ(text, "Tester");
    EXPECT_EQ(TAVIK_GetTocOfCdMediaA(handle_, 0, sizeof text, text, &n), 0);
    EXPECT_GT(std::strlen(text), 0u);
    EXPECT_EQ(TAVIK_GetTotalTimeOfCdMedia(handle_, 0, &n), 0);
    EXPECT_EQ(n, 24);
    EXPECT_EQ(TAVIK_GetNumTracksInCdMedia(handle_, 0, &n), 0);
    EXPECT_EQ(n, 12);
    EXPECT_EQ(TAVIK_GetTitleOfTrackA(handle_, 0, 11, sizeof text, text, &n), 0);
    EXPECT_STREQ(text, "Track 12");
    EXPECT_EQ(TAVIK_GetAuthorOfTrackA(handle_, 0, 0, sizeof text, text, &n), 0);
    EXPECT_STREQ(text, "Tester");
    EXPECT_EQ(TAVIK_GetTotalTimeOfTrack(handle_, 0, 3, &n), 0);
    EXPECT_EQ(n, 2);

    // Not found: a drive index equal to the count, a track past the last, an empty drive.
    EXPECT_EQ(TAVIK_IsCdMediaInCdDrive(handle_, 2, &n), TAVIK_RES_NOTFOUND);
    EXPECT_EQ(TAVIK_GetCdDriveLetterW(handle_, -1, &letter), TAVIK_RES_NOTFOUND);
    EXPECT_EQ(TAVIK_GetTitleOfTrackA(handle_, 0, 12, sizeof text, text, &n), TAVIK_RES_NOTFOUND);
    EXPECT_EQ(TAVIK_GetTotalTimeOfTrack(handle_, 0, 12, &n), TAVIK_RES_NOTFOUND);
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaA(handle_, 1, sizeof text, text, &n), TAVIK_RES_NOTFOUND);
    EXPECT_EQ(TAVIK_GetNumTracksInCdMedia(handle_, 1, &n), TAVIK_RES_NOTFOUND);
}

// The W size counts the terminator: 9 + 1 = 10. A null buffer is refused even with size 100. Size
// 9 is refused with the buffer left untouched, and size 10 succeeds.
TEST_F(Tavik, TextSizeFirstThenTheText) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    // W: the size counts UTF-16 characters with the terminator.
    int32_t needed = 0;
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaW(handle_, 0, 100, nullptr, &needed),
              TAVIK_RES_BUFFERTOOSMALL);
    EXPECT_EQ(needed, 10);
    std::u16string buffer(16, u'#');
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaW(handle_, 0, needed - 1, buffer.data(), &needed),
              TAVIK_RES_BUFFERTOOSMALL);
    EXPECT_EQ(buffer, std::u16string(16, u'#')) << "a refused call leaves the buffer alone";
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaW(handle_, 0, needed, buffer.data(), &needed), 0);
    EXPECT_EQ(std::u16string(buffer.c_str()), u"Test Disc");

    // A: a refusal of the W call reports twice its size in bytes; then the ANSI size.
    EXPECT_EQ(TAVIK_GetTitleOfTrackA(handle_, 0, 0, 0, nullptr, &needed), TAVIK_RES_BUFFERTOOSMALL);
    // For "Track 1", the W form needs 7 + 1 = 8 characters, or 16 bytes, and the refusal reports
    // 16. Size 7 is refused and 8 succeeds, after which the reported size is the ANSI 8. A caller
    // that sizes its buffer from the first answer gets more room than it needs, never less.
    EXPECT_EQ(needed, 16);
    char text[16];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(TAVIK_GetTitleOfTrackA(handle_, 0, 0, 7, text, &needed), TAVIK_RES_BUFFERTOOSMALL);
    EXPECT_EQ(text[0], '#');
    EXPECT_EQ(TAVIK_GetTitleOfTrackA(handle_, 0, 0, 8, text, &needed), 0);
    EXPECT_STREQ(text, "Track 1");
    EXPECT_EQ(needed, 8);
}

// --- Rip jobs ----------------------------------------------------------------------------------

TEST_F(Tavik, WavJobEncodesTheSelectedTrack) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    EXPECT_EQ(Rip(Select({3})), TAVIKEV_RIPPINGFINISHED);
    const auto ripped = recorder_.Of(TAVIKEV_TRACKRIPPINGDONE);
    ASSERT_EQ(ripped.size(), 1u);
    // The track index sits in the event value's high word: index 3 gives 3 << 16. A WAV job raises
    // no WMA-to-WAV event.
    EXPECT_EQ(ripped[0].value, 3 << 16);
    EXPECT_TRUE(recorder_.Of(TAVIKEV_WMATOWAVESTART).empty());
    ASSERT_EQ(recorder_.Of(TAVIKEV_WAVETOMAVO2START).size(), 1u);
    ASSERT_EQ(recorder_.Of(TAVIKEV_WAVETOMAVO2DONE).size(), 1u);
    EXPECT_EQ(recorder_.Of(TAVIKEV_WAVETOMAVO2DONE)[0].status.rs_waveToMavo2Idx, 3);
    const Event end = recorder_.Of(TAVIKEV_RIPPINGFINISHED)[0];
    EXPECT_EQ(end.value, 0);
    EXPECT_EQ(end.status.rs_status, TAVIKST_FINISHED);
    // Only one track was selected, yet rs_numTracks is 12, so it counts the disc's tracks, not the
    // selection.
    EXPECT_EQ(end.status.rs_numTracks, 12);

    // Index 3 is saved as trc00004.mv2: file names use the one-based track number.
    EXPECT_EQ(Mv2Files(), std::vector<std::string>{"trc00004.mv2"});
    EXPECT_EQ(ReadAll(work_ / "trc00004.mv2"), EncodedAlone(ShortDisc(), 3));

    // Queries are answered again, and a second job starts.
    int32_t n;
    EXPECT_EQ(TAVIK_GetNumTracksInCdMedia(handle_, 0, &n), 0);
    // Cleared so the second Rip waits for this job's end, not the first job's.
    recorder_.Clear();
    EXPECT_EQ(Rip(Select({0, 11}), 16), TAVIKEV_RIPPINGFINISHED);
    EXPECT_EQ(Mv2Files(), (std::vector<std::string>{"trc00001.mv2", "trc00012.mv2"}));
    EXPECT_EQ(ReadAll(work_ / "trc00012.mv2"), EncodedAlone(ShortDisc(), 11, 16));
}

// The version 10 override selects the lossless host. It copies all 12 tracks, in order (event
// value i << 16), but decodes and encodes only the selected index 5, saved as trc00006.mv2.
TEST_F(Tavik, LosslessJobCopiesTheWholeDiscAndEncodesTheSelection) {
    plat::OverrideMediaPlayerVersion("10.0.0.3646");
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    EXPECT_EQ(player::ReadPreferences().recordMode,
              static_cast<int>(TAVIK_WMPRIPPINGMODE_WMA_LOSSLESS));
    EXPECT_EQ(Rip(Select({5})), TAVIKEV_RIPPINGFINISHED);
    const auto ripped = recorder_.Of(TAVIKEV_TRACKRIPPINGDONE);
    ASSERT_EQ(ripped.size(), 12u);
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(ripped[static_cast<size_t>(i)].value, i << 16);
    ASSERT_EQ(recorder_.Of(TAVIKEV_WMATOWAVESTART).size(), 1u);
    ASSERT_EQ(recorder_.Of(TAVIKEV_WMATOWAVEDONE).size(), 1u);
    EXPECT_EQ(recorder_.Of(TAVIKEV_WMATOWAVEDONE)[0].value, 5 << 16);
    EXPECT_EQ(recorder_.Of(TAVIKEV_WAVETOMAVO2DONE).size(), 1u);
    EXPECT_EQ(Mv2Files(), std::vector<std::string>{"trc00006.mv2"});
    EXPECT_EQ(ReadAll(work_ / "trc00006.mv2"), EncodedAlone(ShortDisc(), 5));
}

TEST_F(Tavik, RipModeFollowsThePlayerVersionAndTheDebugFlags) {
    // Versions 11 and 12 choose WAV and 10 chooses lossless; the force flags override the version
    // either way. Each case deinitialises and clears handle_, so the next Start is not refused as
    // already started and TearDown does not deinitialise again. Version 9 is refused outright.
    const struct {
        const char* version;
        uint32_t flags;
        uint32_t mode;
    } cases[] = {
        {"12.0.7601.17514", 0, TAVIK_WMPRIPPINGMODE_WAVE},
        {"11.0.5721.5262", 0, TAVIK_WMPRIPPINGMODE_WAVE},
        {"10.0.0.3646", 0, TAVIK_WMPRIPPINGMODE_WMA_LOSSLESS},
        {"12.0.7601.17514", TAVIK_DEBUG_FORCEWMP10, TAVIK_WMPRIPPINGMODE_WMA_LOSSLESS},
        {"10.0.0.3646", TAVIK_DEBUG_FORCEWMP11, TAVIK_WMPRIPPINGMODE_WAVE},
    };
    for (const auto& c : cases) {
        plat::OverrideMediaPlayerVersion(c.version);
        TAVIK_F_SetDebugFlag(c.flags);
        ASSERT_NE(Start(), nullptr) << c.version;
        EXPECT_EQ(player::ReadPreferences().recordMode, static_cast<int>(c.mode))
            << c.version << " flags " << c.flags;
        EXPECT_EQ(TAVIK_Deinit(handle_), 0);
        handle_ = nullptr;
    }
    plat::OverrideMediaPlayerVersion("9.0.0.4503");
    EXPECT_EQ(Start(), nullptr);
    EXPECT_EQ(plat::GetLastError(), TAVIK_ERR_PLAYERVERSION);
}

TEST_F(Tavik, DebugBit0x04ShowsTheStageTimesAfterAJob) {
    // The headless UI records message boxes instead of showing them.
    auto ui = std::make_shared<plat::HeadlessUi>();
    plat::InstallUiPort(ui);
    TAVIK_F_SetDebugFlag(TAVIK_DEBUG_SHOWTIMES);
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    EXPECT_EQ(Rip(Select({0})), TAVIKEV_RIPPINGFINISHED);
    // The box follows the final event on the player thread; a request queued behind it
    // returns once it was shown.
    TAVIK_RIPPINGSTATUS st;
    // Queued behind the box on the player thread, this call returns only once the box was shown,
    // so Boxes() below already holds it.
    EXPECT_EQ(TAVIK_GetRippingStatus(handle_, &st), 0);
    plat::InstallUiPort(nullptr);
    const auto boxes = ui->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Time measured.");
    EXPECT_NE(boxes[0].text.find("Encoding"), std::string::npos);
}

// One out-of-range index fails the whole selection, even with a valid index beside it. The empty
// drive and a missing drive give NOTFOUND; the other refusals give FAILED.
TEST_F(Tavik, SelectionsTheDiscCannotTake) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    const struct {
        const char* what;
        int32_t drive;
        std::vector<uint8_t> selection;
        int32_t bitRate;
        int32_t result;
    } cases[] = {
        {"track index 20 of 12", 0, Select({1, 20}), 32, TAVIK_RES_FAILED},
        {"nothing selected", 0, Select({}), 32, TAVIK_RES_FAILED},
        {"bit rate 0", 0, Select({1}), 0, TAVIK_RES_FAILED},
        {"the empty drive", 1, Select({1}), 32, TAVIK_RES_NOTFOUND},
        {"no such drive", 2, Select({1}), 32, TAVIK_RES_NOTFOUND},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TAVIK_A_ReqStartRipping(handle_, c.drive, c.selection.data(), c.bitRate),
                  c.result)
            << c.what;
    }
    TAVIK_RIPPINGSTATUS st;
    // After a refused start the status reads TAVIKST_ERROR, yet no event is raised and there is no
    // job to cancel.
    ASSERT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, Select({20}).data(), 32), TAVIK_RES_FAILED);
    ASSERT_EQ(TAVIK_GetRippingStatus(handle_, &st), 0);
    EXPECT_EQ(st.rs_status, TAVIKST_ERROR);
    EXPECT_TRUE(recorder_.Events().empty()) << "a refused job raises no event";
    EXPECT_EQ(TAVIK_A_ReqCancelRipping(handle_), TAVIK_RES_FAILED) << "no job to cancel";
}

TEST_F(Tavik, EveryQueryIsRefusedDuringAJobButTheStatus) {
    // The long disc keeps the job running while the queries below are made. Every query and a
    // second start give TAVIK_RES_RIPPING; only the status answers, showing the copy or the
    // encoding stage.
    const Disc& disc = SharedLongDisc();
    ASSERT_NE(Start({disc.sheet}), nullptr);
    const auto all = Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    ASSERT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, all.data(), 32), 0);
    int32_t n;
    char16_t w[64];
    char a[64];
    EXPECT_EQ(TAVIK_GetNumCdDrives(handle_, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetCdDriveLetterW(handle_, 0, w), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_IsCdMediaInCdDrive(handle_, 0, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_IsAudioCdMediaInCdDrive(handle_, 0, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetTitleOfCdMediaA(handle_, 0, 64, a, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetAuthorOfCdMediaW(handle_, 0, 64, w, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetTocOfCdMediaA(handle_, 0, 64, a, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetTotalTimeOfCdMedia(handle_, 0, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetNumTracksInCdMedia(handle_, 0, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetTitleOfTrackW(handle_, 0, 0, 64, w, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetAuthorOfTrackA(handle_, 0, 0, 64, a, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_GetTotalTimeOfTrack(handle_, 0, 0, &n), TAVIK_RES_RIPPING);
    EXPECT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, all.data(), 32), TAVIK_RES_RIPPING);
    TAVIK_RIPPINGSTATUS st;
    ASSERT_EQ(TAVIK_GetRippingStatus(handle_, &st), 0);
    EXPECT_TRUE(st.rs_status == TAVIKST_NOWTRACKRIPPING || st.rs_status == TAVIKST_NOWWAVETOMAVO2)
        << st.rs_status;
    EXPECT_EQ(st.rs_numTracks, 12);
    EXPECT_EQ(TAVIK_A_ReqCancelRipping(handle_), 0);
    // After the cancelled end, queries are answered again.
    EXPECT_EQ(recorder_.WaitForEnd(), TAVIKEV_RIPPINGCANCELLED);
    EXPECT_EQ(TAVIK_GetNumCdDrives(handle_, &n), 0);
}

// Cancelling while the player rips: the WAV host ends at once, the lossless host only after
// the whole disc was copied.
TEST_F(Tavik, CancelWhileRipping) {
    const Disc& disc = SharedLongDisc();
    const auto all = Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    // Each version gets its own start. recorder_ outlives the iterations, so it is cleared after
    // each start. The cancel comes right after the start request: the WAV host stops before
    // copying all 12 tracks, while the lossless host copies all 12 first. Either way, nothing is
    // decoded or encoded.
    for (const char* version : {"12.0.7601.17514", "10.0.0.3646"}) {
        SCOPED_TRACE(version);
        plat::OverrideMediaPlayerVersion(version);
        const bool lossless = version[0] == '1' && version[1] == '0';
        ASSERT_NE(Start({disc.sheet}), nullptr);
        recorder_.Clear();
        ASSERT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, all.data(), 32), 0);
        ASSERT_EQ(TAVIK_A_ReqCancelRipping(handle_), 0);
        EXPECT_EQ(recorder_.WaitForEnd(), TAVIKEV_RIPPINGCANCELLED);
        const Event end = recorder_.Of(TAVIKEV_RIPPINGCANCELLED)[0];
        EXPECT_EQ(end.status.rs_status, TAVIKST_CANCELLED);
        if (lossless)
            EXPECT_EQ(recorder_.Of(TAVIKEV_TRACKRIPPINGDONE).size(), 12u);
        else
            EXPECT_LT(recorder_.Of(TAVIKEV_TRACKRIPPINGDONE).size(), 12u);
        EXPECT_TRUE(recorder_.Of(TAVIKEV_WMATOWAVESTART).empty());
        EXPECT_TRUE(recorder_.Of(TAVIKEV_WAVETOMAVO2START).empty());
        EXPECT_TRUE(Mv2Files().empty());
        // The cancel is over: the next job runs to its end.
        recorder_.Clear();
        EXPECT_EQ(Rip(Select({1})), TAVIKEV_RIPPINGFINISHED);
        EXPECT_EQ(Mv2Files(), std::vector<std::string>{"trc00002.mv2"});
        // Deinitialised and cleared here, so the next iteration can start again.
        EXPECT_EQ(TAVIK_Deinit(handle_), 0);
        handle_ = nullptr;
    }
}

TEST_F(Tavik, DiscRemovedWhileRippingEndsTheJobAsAnError) {
    // A fresh long disc, because the test deletes its sheet and BIN file while the job copies
    // them.
    const Disc disc = LongDisc();
    ASSERT_NE(Start({disc.sheet}), nullptr);
    const auto all = Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    ASSERT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, all.data(), 32), 0);
    fs::remove(disc.sheet);
    fs::remove(fs::path(disc.sheet).replace_extension(".bin"));
    EXPECT_EQ(recorder_.WaitForEnd(), TAVIKEV_RIPPINGERROR);
    const Event end = recorder_.Of(TAVIKEV_RIPPINGERROR)[0];
    EXPECT_EQ(end.status.rs_status, TAVIKST_ERROR);
    // An error end carries 0 in the value's low word and, in the high word, the index of the track
    // being ripped, which matches the status.
    EXPECT_EQ(end.value & 0xFFFF, 0);
    EXPECT_EQ(end.value >> 16, end.status.rs_rippingTrackIdx);
    EXPECT_TRUE(recorder_.Of(TAVIKEV_WAVETOMAVO2START).empty());
}

// Sets a string value of the player's own settings, as the user's choices do.
void SetPlayerSetting(const char* name, const std::string& value) {
    plat::HKEY key;
    // Creates the key if it is missing. The size passed includes the terminating NUL.
    ASSERT_EQ(plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, player::kPlayerSettingsKey, 0, nullptr,
                                   0, plat::KEY_ALL_ACCESS, nullptr, &key, nullptr),
              plat::ERROR_SUCCESS);
    ASSERT_EQ(plat::RegSetValueEx(key, name, 0, plat::REG_SZ,
                                  reinterpret_cast<const plat::BYTE*>(value.c_str()),
                                  static_cast<plat::DWORD>(value.size() + 1)),
              plat::ERROR_SUCCESS);
    plat::RegCloseKey(key);
}

TEST_F(Tavik, DiscInsertedInAnotherDriveIsReportedWithItsIndex) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    // The user puts an image into the virtual drive (index 1).
    SetPlayerSetting(player::kPlayerVirtualDiscValue, ShortDisc().sheet.string());
    ASSERT_TRUE(recorder_.WaitFor(TAVIKEV_CDMEDIACHANGE));
    const Event e = recorder_.Of(TAVIKEV_CDMEDIACHANGE)[0];
    EXPECT_EQ(e.value, 1);
    EXPECT_FALSE(e.hasStatus);
    int32_t n = 0;
    EXPECT_EQ(TAVIK_GetNumTracksInCdMedia(handle_, 1, &n), 0);
    EXPECT_EQ(n, 12);
}

TEST_F(Tavik, ANewDriveIsReportedAsAChangeOfTheDriveSet) {
    ASSERT_NE(Start(), nullptr);
    int32_t n = 0;
    ASSERT_EQ(TAVIK_GetNumCdDrives(handle_, &n), 0);
    ASSERT_EQ(n, 1);  // the virtual drive
    // Adding an image to the player's list adds a drive. That is reported as
    // TAVIK_DRIVESET_CHANGED, not as a drive index, and the drive count goes from 1 to 2.
    SetPlayerSetting(player::kPlayerImagesValue, ShortDisc().sheet.string());
    ASSERT_TRUE(recorder_.WaitFor(TAVIKEV_CDMEDIACHANGE));
    EXPECT_EQ(recorder_.Of(TAVIKEV_CDMEDIACHANGE)[0].value, TAVIK_DRIVESET_CHANGED);
    ASSERT_EQ(TAVIK_GetNumCdDrives(handle_, &n), 0);
    EXPECT_EQ(n, 2);
}

TEST_F(Tavik, DeinitDuringAJobEndsItQuietly) {
    const Disc& disc = SharedLongDisc();
    ASSERT_NE(Start({disc.sheet}), nullptr);
    const auto all = Select({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    ASSERT_EQ(TAVIK_A_ReqStartRipping(handle_, 0, all.data(), 32), 0);
    // Deinit is called once a track is copied. The job then ends without any end event.
    ASSERT_TRUE(recorder_.WaitFor(TAVIKEV_TRACKRIPPINGDONE));
    EXPECT_EQ(TAVIK_Deinit(handle_), 0);
    handle_ = nullptr;
    EXPECT_TRUE(recorder_.Of(TAVIKEV_RIPPINGFINISHED).empty());
    EXPECT_TRUE(recorder_.Of(TAVIKEV_RIPPINGCANCELLED).empty());
    EXPECT_TRUE(recorder_.Of(TAVIKEV_RIPPINGERROR).empty());
    // The next start finds nothing of the job: no mark, an empty work folder.
    ASSERT_NE(Start({disc.sheet}), nullptr);
    int32_t n;
    EXPECT_EQ(TAVIK_GetNumCdDrives(handle_, &n), 0);
    EXPECT_TRUE(fs::is_empty(work_));
}

TEST_F(Tavik, CallsFromTheEventCallbackAreRefusedInsteadOfWaitingForThemselves) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    std::vector<int32_t> results;
    // Calls from the hook run on the player thread, inside the callback. From there a query
    // answers TAVIK_RES_RIPPING, and the status and Deinit answer TAVIK_RES_FAILED; none of them
    // blocks. Only one track is selected, so the hook records one set of three results.
    TAVIK_HANDLE h = handle_;
    recorder_.SetHook([&](const Event& e) {
        if (e.code != TAVIKEV_TRACKRIPPINGDONE)
            return;
        int32_t n;
        TAVIK_RIPPINGSTATUS st;
        results.push_back(TAVIK_GetNumCdDrives(h, &n));
        results.push_back(TAVIK_GetRippingStatus(h, &st));
        results.push_back(TAVIK_Deinit(h));
    });
    EXPECT_EQ(Rip(Select({2})), TAVIKEV_RIPPINGFINISHED);
    // SetHook waits for a running hook to finish, so results is no longer written when it is
    // compared.
    recorder_.SetHook({});
    EXPECT_EQ(results,
              (std::vector<int32_t>{TAVIK_RES_RIPPING, TAVIK_RES_FAILED, TAVIK_RES_FAILED}));
}

TEST_F(Tavik, AfterDeinitTheHandleAnswersMinusOne) {
    ASSERT_NE(Start({ShortDisc().sheet}), nullptr);
    TAVIK_HANDLE old = handle_;
    EXPECT_EQ(TAVIK_Deinit(handle_), 0);
    handle_ = nullptr;
    int32_t n;
    // A handle that was deinitialised gives TAVIK_RES_FAILED, not TAVIK_RES_INVALIDHANDLE.
    EXPECT_EQ(TAVIK_GetNumCdDrives(old, &n), TAVIK_RES_FAILED);
    EXPECT_EQ(TAVIK_A_ReqCancelRipping(old), TAVIK_RES_FAILED);
    // And the library starts again.
    EXPECT_NE(Start({ShortDisc().sheet}), nullptr);
}

}  // namespace
