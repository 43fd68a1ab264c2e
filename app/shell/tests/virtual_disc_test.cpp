// Disc images into the virtual drive from the main window: the function menu's item and files
// dropped on the window.
#include "shell/virtual_disc.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "base/main_window.h"
#include "player/player.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "shell_fixture.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// Parent folders are created first so tests can write into nested folders with non-ASCII names.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// `seconds` of 44.1 kHz stereo silence-free PCM, as a plain WAV file.
void WriteWav(const fs::path& p, int seconds) {
    // Each frame is two 16-bit samples, 4 bytes. For 4 seconds that is 176400 frames and 705600
    // data bytes.
    const uint32_t frames = 44100u * static_cast<uint32_t>(seconds);
    const uint32_t dataBytes = frames * 4;
    std::string b;
    // Little-endian, least significant byte first, as the RIFF layout requires.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>(v >> 8));
    };
    b += "RIFF";
    // The RIFF size counts everything after this field: "WAVE" (4), the fmt chunk (8 + 16) and the
    // data header (8), 36 bytes in all, plus the samples.
    u32(36 + dataBytes);
    b += "WAVEfmt ";
    u32(16);
    // The fmt fields in order: PCM format 1, two channels, 44100 Hz, a byte rate of 176400, a
    // block align of 4 and 16 bits per sample.
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    b += "data";
    u32(dataBytes);
    for (uint32_t i = 0; i < frames; ++i) {
        // The sample values wrap at 16 bits, and the two channels step differently so the data is
        // never constant.
        u16(static_cast<uint16_t>(i * 31));
        u16(static_cast<uint16_t>(i * 17));
    }
    WriteFile(p, b);
}

// A one-track CUE/BIN image of four seconds.
fs::path WriteImage(const fs::path& folder) {
    // Four seconds at 75 sectors per second of 2352-byte raw audio sectors gives 705600 bytes.
    WriteFile(folder / "disc.bin", std::string(4 * 75 * 2352, '\x01'));
    // The sheet names the BIN by a relative path, so both files must stay in one folder.
    WriteFile(folder / "disc.cue",
              "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    return folder / "disc.cue";
}

class VirtualDiscTest : public ShellTest {
  protected:
    fs::path Files() const { return root_ / "files"; }
};

TEST_F(VirtualDiscTest, TheMenuItemInsertsTheChosenSheetAndThenEjectsIt) {
    const fs::path sheet = WriteImage(Files());
    // The answer to the file box is queued before the run because the box opens while the posted
    // command is handled.
    ui_->QueueFileChoice(sheet);
    RunApp("", [&](CQuorinDlg& d) {
        d.PostMessage(plat::WM_COMMAND, res::ID_DISC_IMAGE, 0);
        return true;
    });
    // The first command inserted, the box asked for the two sheet kinds.
    ASSERT_EQ(ui_->FileRequests().size(), 1u);
    EXPECT_EQ(ui_->FileRequests()[0].patterns, (std::vector<std::string>{"*.cue", "*.toc"}));
    EXPECT_EQ(Utf8(ui_->FileRequests()[0].title), "选择要插入的光盘映像");
    EXPECT_EQ(player::VirtualDriveImage(), sheet);
    EXPECT_TRUE(ui_->Boxes().empty());

    // The same item now ejects, without a file box.
    RunApp("", [&](CQuorinDlg& d) {
        d.PostMessage(plat::WM_COMMAND, res::ID_DISC_IMAGE, 0);
        return true;
    });
    EXPECT_EQ(ui_->FileRequests().size(), 1u);
    EXPECT_TRUE(player::VirtualDriveImage().empty());
}

TEST_F(VirtualDiscTest, ABrokenSheetIsNamedWithItsLineAndChangesNothing) {
    const fs::path good = WriteImage(Files());
    // A good image goes in first to show that a failed drop leaves the current image in the drive.
    ASSERT_EQ(player::InsertIntoVirtualDrive(good), player::kPlayerOk);
    const fs::path broken = Files() / "broken.cue";
    WriteFile(broken, "FILE \"disc.bin\" BINARY\n  INDEX 01 00:00:00\n");
    RunApp("", [&](CQuorinDlg& d) {
        EXPECT_FALSE(d.DropFiles({broken}));
        return true;
    });
    ASSERT_EQ(BoxTexts().size(), 1u);
    EXPECT_EQ(BoxTexts()[0].rfind("无法使用光盘映像“broken.cue”。\nline 2: ", 0), 0u)
        << BoxTexts()[0];
    EXPECT_EQ(ui_->Boxes()[0].flags, plat::MB_OK | plat::MB_ICONERROR);
    EXPECT_EQ(player::VirtualDriveImage(), good);
}

TEST_F(VirtualDiscTest, ADroppedSheetGoesIn) {
    const fs::path sheet = WriteImage(Files() / "其他");
    RunApp("", [&](CQuorinDlg& d) {
        // The BIN is listed before its sheet, yet the sheet is what lands in the drive, and no box
        // appears.
        EXPECT_TRUE(d.DropFiles({Files() / "其他" / "disc.bin", sheet}));
        return true;
    });
    EXPECT_TRUE(ui_->Boxes().empty());
    EXPECT_EQ(player::VirtualDriveImage(), sheet);
}

TEST_F(VirtualDiscTest, ADroppedFolderOfAudioBecomesADiscInTheDataFolder) {
    const fs::path album = Files() / "专辑";
    // The files are written out of name order, so the track order below must come from sorting the
    // names.
    WriteWav(album / "02 second.wav", 5);
    WriteWav(album / "01 first.wav", 4);
    WriteFile(album / "cover.jpg", "not audio");
    std::vector<bool> cursor;
    RunApp("", [&](CQuorinDlg& d) {
        // Cursor changes made during start-up are counted and erased, so only the changes from the
        // drop are compared.
        const size_t before = ui_->WaitCursorChanges().size();
        EXPECT_TRUE(d.DropFiles({album}));
        cursor = ui_->WaitCursorChanges();
        cursor.erase(cursor.begin(), cursor.begin() + static_cast<long>(before));
        return true;
    });
    // The streamed BoxTexts()[0] is evaluated only when the expectation fails, which is when a box
    // exists.
    EXPECT_TRUE(ui_->Boxes().empty()) << BoxTexts()[0];
    const fs::path inserted = player::VirtualDriveImage();
    EXPECT_EQ(inserted.parent_path(), data_ / "Sonabrix" / kDiscImagesFolder);
    player::DiscLayout layout;
    player::SheetError error;
    // Reading the made image back with the sheet loader checks that it is a usable sheet.
    ASSERT_TRUE(player::LoadDiscImage(inserted, &layout, &error)) << error.Text();
    ASSERT_EQ(layout.tracks.size(), 2u);  // in name order, the picture left out
    EXPECT_EQ(Utf8(layout.title), "专辑");
    EXPECT_EQ(Utf8(layout.tracks[0].title), "01 first");
    // The wait cursor was on while the image was made.
    EXPECT_EQ(cursor, (std::vector<bool>{true, false}));

    // A second drop replaces the image made before.
    RunApp("", [&](CQuorinDlg& d) {
        EXPECT_TRUE(d.DropFiles({album / "01 first.wav"}));
        return true;
    });
    const fs::path second = player::VirtualDriveImage();
    EXPECT_NE(second, inserted);
    // The image made by the first drop is deleted once the new one replaces it.
    EXPECT_FALSE(fs::exists(inserted));
    EXPECT_TRUE(fs::exists(second));
}

TEST_F(VirtualDiscTest, UnusableDropsSayWhyAndLeaveTheDrive) {
    const fs::path empty = Files() / "empty";
    fs::create_directories(empty);
    const fs::path fake = Files() / "fake" / "song.wav";
    // The file has a .wav name but no RIFF content, so the resulting box must name it.
    WriteFile(fake, "this is not a wave file");
    RunApp("", [&](CQuorinDlg& d) {
        EXPECT_FALSE(d.DropFiles({empty}));
        EXPECT_FALSE(d.DropFiles({fake}));
        return true;
    });
    ASSERT_EQ(BoxTexts().size(), 2u);
    EXPECT_EQ(BoxTexts()[0], "拖放的内容中没有光盘映像（.cue、.toc）或音频文件。");
    EXPECT_EQ(BoxTexts()[1].rfind("无法用这些音频文件制作光盘映像。\n", 0), 0u) << BoxTexts()[1];
    EXPECT_NE(BoxTexts()[1].find("song.wav"), std::string::npos) << BoxTexts()[1];
    EXPECT_TRUE(player::VirtualDriveImage().empty());
    std::error_code ec;
    // The images folder may not exist at all, which sets `ec`. Either way, no made image is left
    // behind.
    EXPECT_TRUE(fs::is_empty(data_ / "Sonabrix" / kDiscImagesFolder, ec) || ec);
}

TEST_F(VirtualDiscTest, TheDiscStaysWhileTheDictionaryIsBusy) {
    const fs::path sheet = WriteImage(Files());
    RunApp("", [&](CQuorinDlg& d) {
        // With the card-busy mode set, one refused drop and two disc-image commands together yield
        // exactly one box. No file box opens and the drive stays empty.
        d.SetMode(true, kModeCardBusy);
        EXPECT_FALSE(d.DropFiles({sheet}));
        d.PostMessage(plat::WM_COMMAND, res::ID_DISC_IMAGE, 0);
        d.PostMessage(plat::WM_COMMAND, res::ID_DISC_IMAGE, 0);
        return true;
    });
    EXPECT_EQ(BoxTexts(), (std::vector<std::string>{"传输或抓轨处理中无法更换光盘映像。"}));
    EXPECT_TRUE(ui_->FileRequests().empty());
    EXPECT_TRUE(player::VirtualDriveImage().empty());
}

}  // namespace
}  // namespace sonabrix::testing
