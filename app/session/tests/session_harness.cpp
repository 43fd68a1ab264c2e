/*
 * Builds and tears down the world of each session test. It sets up scratch folders with settings
 * and a start message, and puts the emulator's endpoint and a short idle tick in the environment.
 * A headless UI port, a manual clock, a host dialog and a controller attached to it complete the
 * setup. The helpers pump the UI thread's messages until a condition holds, or wait until a
 * completion is queued. They search the raw log bytes by converting UTF-8 expectations to
 * Shift-JIS, and they convert recorded boxes and list rows from ANSI to UTF-8.
 */
#include "session_harness.h"

#include <cstdlib>
#include <fstream>

#include "base/app_paths.h"
#include "base/settings.h"
#include "obex/obexlink.h"
#include "platform/codepage.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "test_files.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {

// The dialog must exist before window_ is taken from it, and the controller is built on window_
// and log_, so it comes after both.
void SessionTest::SetUp() {
    testsupport::UseEnvironmentRoot(testsupport::ScratchDir("session"));
    installFolder_ = testsupport::ScratchDir("install");
    programFolder_ = testsupport::ScratchDir("program");
    SetInstallFolder(PathText(installFolder_));
    SetProgramFolder(PathText(programFolder_));
    // The single user matches RecordingHooks' default user "Anna".
    WriteSettings("[Users]\r\nAnna=\r\n[Anna:BitRate]\r\nBitRate=16\r\n");
    std::ofstream(programFolder_ / kStartMessageFile) << "Put the dictionary in PC link mode.";
    setenv("SONABRIX_DEVICE", emulator_.Endpoint().c_str(), 1);
    // Time-outs count idle ticks: 20 ms each here, so the session's 127 ticks last 2.5 s.
    setenv(OBEX_IDLE_TICK_ENV, "20", 1);
    ResetTerminationForTesting();

    res::InstallDialogTemplates();
    ui_ = std::make_shared<plat::HeadlessUi>();
    plat::InstallUiPort(ui_);
    clock_ = std::make_unique<plat::ManualClock>();
    clock_->SetAutoAdvance(true);
    dialog_ = std::make_unique<SessionHostDialog>();
    ASSERT_TRUE(dialog_->Create(nullptr, false));
    window_ = &dialog_->Window();
    log_ = std::make_unique<CQuorinLibLog>(programFolder_ / kLogFileName);
    session_ = std::make_unique<SessionController>(*window_, hooks_, *log_);
    session_->SetWorkFolder(testsupport::ScratchDir("work"));
    dialog_->Attach(session_.get());
    // Gives the hooks the controller so FailureProcedureRan can record its state at each failure.
    hooks_.session = session_.get();
}

// Runs in reverse dependency order: detach, then the controller, then the dialog that owns window_
// and the log it references.
void SessionTest::TearDown() {
    if (dialog_)
        dialog_->Attach(nullptr);
    session_.reset();
    if (dialog_)
        dialog_->DestroyWindow();
    window_ = nullptr;
    dialog_.reset();
    log_.reset();
    clock_.reset();
    plat::InstallUiPort(nullptr);
    emulator_.Stop();
    unsetenv("SONABRIX_DEVICE");
    unsetenv(OBEX_IDLE_TICK_ENV);
}

bool SessionTest::StartEmulator(const std::vector<std::string>& args) {
    return emulator_.Start(args);
}

void SessionTest::ConnectAndSettle() {
    session_->OnConnectCommand();
    Settle();
}

// done() is checked before pumping and after each dispatch, so the call returns mid-batch as soon
// as the condition holds. It sleeps 1 ms only when the queue was empty. The time limit is tested
// between batches using the real tick count, not the manual clock.
bool SessionTest::RunUntil(const std::function<bool()>& done, int limitMs) {
    const plat::ULONGLONG end = plat::RealTickCount64() + static_cast<plat::ULONGLONG>(limitMs);
    while (!done()) {
        if (plat::RealTickCount64() > end)
            return false;
        plat::MSG msg;
        bool any = false;
        while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) {
            any = true;
            plat::TranslateAndDispatch(msg);
            if (done())
                return true;
        }
        if (!any)
            plat::RealSleep(1);
    }
    return true;
}

bool SessionTest::Settle(int limitMs) {
    return RunUntil([this] { return !session_->IsRequestOutstanding(); }, limitMs);
}

bool SessionTest::WaitForQueuedCompletion(int limitMs) {
    const plat::ULONGLONG end = plat::RealTickCount64() + static_cast<plat::ULONGLONG>(limitMs);
    plat::HWND hwnd = dialog_->GetSafeHwnd();
    for (;;) {
        plat::MSG msg;
        // Progress messages are handled at once; a final completion stays queued.
        while (plat::PeekMessage(&msg, hwnd, DOPS_MESSAGE, DOPS_MESSAGE, plat::PM_NOREMOVE)) {
            // The first message that is not progress ends the wait and stays queued for the test
            // to dispatch itself.
            if (msg.wParam != DOPS_PROGRESS)
                return true;
            plat::PeekMessage(&msg, hwnd, DOPS_MESSAGE, DOPS_MESSAGE, plat::PM_REMOVE);
            plat::DispatchMessage(&msg);
        }
        if (plat::RealTickCount64() > end)
            return false;
        plat::RealSleep(1);
    }
}

std::string SessionTest::LogBytes() const {
    return ReadFileBytes(programFolder_ / kLogFileName);
}

bool SessionTest::LogHas(const std::string& fixedUtf8) const {
    // The log is stored in Shift-JIS, so the UTF-8 text is converted before the byte search.
    return LogBytes().find(plat::Utf8ToShiftJis(fixedUtf8)) != std::string::npos;
}

int SessionTest::LogCount(const std::string& fixedUtf8) const {
    std::string log = LogBytes();
    std::string needle = plat::Utf8ToShiftJis(fixedUtf8);
    int n = 0;
    // The search resumes after each match, so overlapping matches count once: "aa" in "aaa" counts
    // 1.
    for (std::size_t at = log.find(needle); at != std::string::npos;
         at = log.find(needle, at + needle.size()))
        ++n;
    return n;
}

bool SessionTest::LogHasBox(const std::string& fixedHeadUtf8, int stringId) const {
    // The string resource is appended without conversion, between the converted head with its
    // full-width colon and bracket and the closing bracket.
    std::string line = plat::Utf8ToShiftJis(fixedHeadUtf8 + "：「") + res::LoadString(stringId);
    // The string's own "\n" are stored as CR LF like every other.
    std::string stored;
    for (char c : line) {
        // A string that already holds "\r\n" would become "\r\r\n" here.
        if (c == '\n')
            stored += '\r';
        stored += c;
    }
    stored += plat::Utf8ToShiftJis("」\r\n");
    return LogBytes().find(stored) != std::string::npos;
}

std::vector<std::string> SessionTest::BoxTexts() const {
    std::vector<std::string> out;
    for (const auto& b : ui_->Boxes())
        out.push_back(plat::AnsiToUtf8(b.text));
    return out;
}

std::vector<std::string> SessionTest::Rows(int list) const {
    std::vector<std::string> out;
    int n = dialog_->GetItemCount(list);
    // Only column 0 of each row is read.
    for (int i = 0; i < n; ++i)
        out.push_back(plat::AnsiToUtf8(dialog_->GetItemText(list, i, 0)));
    return out;
}

void SessionTest::WriteSettings(const std::string& text) {
    // Binary mode keeps the given CR LF bytes as they are, and trunc replaces any earlier
    // settings.
    std::ofstream(HostPath(SettingsPath()), std::ios::binary | std::ios::trunc) << text;
}

}  // namespace sonabrix::testing
