// The transfer dialog against the emulator: every file of the PC folder arrives byte for byte
// and the content is closed; a cancel while a file is in flight aborts it and still closes the
// content as cancelled, so the dictionary keeps nothing; a replacement removes the old folder
// first and cannot be cancelled.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/app_paths.h"
#include "emulator.h"
#include "obex/packet.h"
#include "platform/messages.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "testsupport/temp_env.h"
#include "transfer/send_dlg.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// Reads the whole file in binary mode, so comparisons with the device copy are byte for byte.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class SendDialog : public ::testing::Test {
  protected:
    // Each test gets a scratch environment root and PC folder, a headless UI port, and a message
    // window that records the library's final notifications.
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("send-dialog-env"));
        pc_ = testsupport::ScratchDir("pc-folder");
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
        res::InstallDialogTemplates();
        window_ = plat::CreateMessageWindow(
            [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
                // Progress notifications are skipped, so finals_ holds only completion codes,
                // which WaitFinal reads.
                if (msg == DOPS_MESSAGE && w != DOPS_PROGRESS)
                    finals_.push_back(static_cast<int>(w));
                return plat::DefWindowProc(h, msg, w, l);
            });
    }
    void TearDown() override {
        // Disconnect only after a successful Connect, and wait for its completion message before
        // the context is deinitialised and the window destroyed.
        if (connected_ && DOPS_Disconnect(&ctx_, window_))
            WaitFinal();
        DOPS_Deinit(&ctx_);
        plat::DestroyWindow(window_);
        plat::InstallUiPort(nullptr);
    }

    // Starts the emulator and connects the device library to it.
    void Connect(const std::vector<std::string>& emulatorArgs) {
        ASSERT_TRUE(emulator_.Start(emulatorArgs));
        // The emulator's endpoint reaches the device library through SONABRIX_DEVICE, overwriting
        // any value already set.
        setenv("SONABRIX_DEVICE", emulator_.Endpoint().c_str(), 1);
        int rc = DOPS_INIT_NO_DEVICE;
        // The emulator may not be listening yet: Init is retried up to 250 times, 20 ms apart
        // (about five seconds), while it reports no device.
        for (int i = 0; i < 250 && rc == DOPS_INIT_NO_DEVICE; ++i) {
            rc = DOPS_Init(&ctx_, nullptr, nullptr);
            if (rc == DOPS_INIT_NO_DEVICE)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(rc, DOPS_INIT_OK);
        ASSERT_TRUE(DOPS_Connect(&ctx_, window_));
        // Connect only starts the work; its result arrives later as a window message, so the queue
        // has to be pumped.
        ASSERT_EQ(WaitFinal(), DOPS_OK);
        connected_ = true;
    }
    // Clears earlier codes, then pumps the message queue every 2 ms until a final code arrives or
    // 20 seconds pass; returns the first code, or -1 on timeout.
    int WaitFinal() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        finals_.clear();
        while (finals_.empty() && std::chrono::steady_clock::now() < end) {
            plat::MSG msg;
            while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE))
                plat::TranslateAndDispatch(msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return finals_.empty() ? -1 : finals_.front();
    }
    void WriteFile(const std::string& name, std::size_t size, char fill) {
        // Creates or truncates a file in the PC folder holding size copies of fill.
        std::ofstream(pc_ / name, std::ios::binary) << std::string(size, fill);
    }
    SendInputs Inputs(const std::string& folder, bool replace = false) {
        SendInputs in;
        // Targets internal memory; the device folder is the audio folder plus the CD folder name,
        // e.g. \_INTERNAL_00\SOUND\CD001, and the title is Title plus the same name.
        in.target = Medium::Internal;
        in.deviceRoot = obex::kInternalRootPath;
        in.context = &ctx_;
        in.pcFolder = PathText(pc_) + "/";
        in.folderName = folder;
        in.audioFolder = "\\_INTERNAL_00\\SOUND";
        in.deviceFolderPath = in.audioFolder + "\\" + folder;
        in.cdTitle = "Title " + folder;
        in.replaceExisting = replace;
        in.workFolder = testsupport::ScratchDir("work-" + folder).string();
        return in;
    }
    fs::path Sound() const { return emulator_.Root() / "_INTERNAL_00" / "SOUND"; }

    Emulator emulator_;
    std::shared_ptr<plat::HeadlessUi> ui_;
    CQuorinLibLog log_;
    DopsContext ctx_{};
    plat::HWND window_ = nullptr;
    std::vector<int> finals_;
    bool connected_ = false;
    fs::path pc_;
};

TEST_F(SendDialog, EveryFileArrivesAndTheContentIsClosed) {
    Connect({});
    WriteFile("playlist.htm", 120, 'p');
    WriteFile("trc00001.mv2", 70000, 'a');
    WriteFile("trc00002.mv2", 5, 'b');
    WriteFile("cover.jpg", 10, 'c');  // not a file of a CD folder
    CSendDlg dlg(Inputs("CD001"), log_);
    std::vector<int> files;
    // cover.jpg is not counted, so every progress report must see a count of 3 files, and the last
    // one must name file 3.
    dlg.SetProgressObserver([&](int file, int count, int) {
        EXPECT_EQ(count, 3);
        files.push_back(file);
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kSendOk);
    EXPECT_TRUE(dlg.Done());
    for (const char* name : {"playlist.htm", "trc00001.mv2", "trc00002.mv2"})
        EXPECT_EQ(ReadAll(Sound() / "CD001" / name), ReadAll(pc_ / name)) << name;
    EXPECT_FALSE(fs::exists(Sound() / "CD001" / "cover.jpg"));
    // The title lies at byte 48 of sound.inf; 11 characters is exactly the length of Title CD001.
    EXPECT_EQ(ReadAll(Sound() / "sound.inf").substr(48, 11), "Title CD001");
    ASSERT_FALSE(files.empty());
    EXPECT_EQ(files.back(), 3);
    // The screen saver was kept away for the transfer, and only for it.
    EXPECT_EQ(ui_->ScreenAwakeChanges(), (std::vector<bool>{true, false}));
    EXPECT_FALSE(plat::IsScreenKeptAwake());
}

TEST_F(SendDialog, CancelWhileAFileIsInFlightAbortsAndClosesTheContentCancelled) {
    // 40 KB/s: the 200 KB file takes seconds, so the cancel lands while it is in flight.
    Connect({"--bandwidth", "40000"});
    WriteFile("playlist.htm", 120, 'p');
    WriteFile("trc00001.mv2", 200000, 'a');
    CSendDlg dlg(Inputs("CD002"), log_);
    dlg.SetProgressObserver([&](int file, int, int percent) {
        // The cancel is requested only once the second file has reported some progress, so it
        // lands mid-file rather than between files.
        if (file == 2 && percent > 0)
            dlg.RequestCancel();
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kSendCancelled);
    EXPECT_FALSE(dlg.Done());
    // Closing the content as cancelled leaves no CD002 folder, and the emulator's log must show
    // both the abort and a put of _Lock.
    EXPECT_FALSE(fs::exists(Sound() / "CD002"));
    const std::string log = emulator_.Log();
    EXPECT_NE(log.find("abort"), std::string::npos) << log;
    EXPECT_NE(log.find("put \"_Lock\""), std::string::npos) << log;
}

TEST_F(SendDialog, AReplacementRemovesTheOldFolderFirstAndCannotBeCancelled) {
    // --seed-sample provides an existing CD002 to replace; the assertion checks that precondition.
    Connect({"--seed-sample"});
    ASSERT_TRUE(fs::exists(Sound() / "CD002"));
    WriteFile("playlist.htm", 50, 'n');
    WriteFile("trc00001.mv2", 3000, 'n');
    CSendDlg dlg(Inputs("CD002", true), log_);
    bool cancelEnabled = true;
    dlg.SetProgressObserver([&](int, int, int) {
        // Records the Cancel button's state during the transfer; it must be disabled, and the
        // cancel request must not change the result.
        cancelEnabled = dlg.IsWindowEnabled(plat::IDCANCEL);
        dlg.RequestCancel();  // ignored: the button is disabled
    });
    EXPECT_EQ(dlg.DoModal(nullptr), kSendOk);
    EXPECT_TRUE(dlg.OldFolderGone());
    EXPECT_FALSE(cancelEnabled);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Sound() / "CD002"))
        names.push_back(e.path().filename().string());
    // Sorted because directory order is unspecified; exactly the two new files must remain, so
    // nothing of the old folder survives.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"playlist.htm", "trc00001.mv2"}));
}

}  // namespace
}  // namespace sonabrix::testing
