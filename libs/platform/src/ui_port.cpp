/*
 * Routes message boxes, the wait cursor, keeping the screen awake and help requests to one
 * replaceable UiPort, which is a ConsoleUi until InstallUiPort sets another. The wait-cursor and
 * screen-awake calls keep nesting depths and tell the port only when a depth moves between zero
 * and one. Help paths ending in .chm are mapped to an .html page, which the base port opens with
 * xdg-open. HeadlessUi instead records every call and plays back queued answers and per-dialog
 * actions, all under its own mutex.
 */
#include "platform/ui_port.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace plat {

namespace {

// The port used when none is installed: boxes go to stderr and get the declining answer.
class ConsoleUi final : public UiPort {
  public:
    int MessageBox(HWND, const std::string& text, const std::string& caption, UINT flags) override {
        // Nothing is read back from the console, so the declining answer for the box type is
        // returned; for example, MB_YESNO gives IDNO.
        int answer = DefaultMessageBoxAnswer(flags);
        std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
        return answer;
    }
};

std::mutex g_portMutex;
std::shared_ptr<UiPort>& PortSlot() {
    // Allocated once and never deleted, so the slot still exists for calls made while static
    // objects are being destroyed.
    static auto* slot = new std::shared_ptr<UiPort>(std::make_shared<ConsoleUi>());
    return *slot;
}

std::mutex g_waitMutex;
// Each depth is read and written only under the mutex declared just above it.
int g_waitDepth = 0;
std::mutex g_awakeMutex;
int g_awakeDepth = 0;

std::mutex g_helpMutex;
std::string& HelpFile() {
    static auto* file = new std::string;
    return *file;
}

bool EndsWithNoCase(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size())
        return false;
    // Compares the last tail.size() characters without regard to case, by ASCII rules; a string
    // shorter than the tail never matches.
    return std::equal(tail.begin(), tail.end(), s.end() - static_cast<long>(tail.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

}  // namespace

std::vector<int> MessageBoxAnswers(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
            return {IDOK, IDCANCEL};
        case MB_ABORTRETRYIGNORE:
            return {IDABORT, IDRETRY, IDIGNORE};
        case MB_YESNOCANCEL:
            return {IDYES, IDNO, IDCANCEL};
        case MB_YESNO:
            return {IDYES, IDNO};
        case MB_RETRYCANCEL:
            return {IDRETRY, IDCANCEL};
        case MB_CANCELTRYCONTINUE:
            return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
        default:
            // MB_OK, and any type not listed, gives a single OK button.
            return {IDOK};
    }
}

int DefaultMessageBoxAnswer(UINT flags) {
    switch (flags & MB_TYPEMASK) {
        case MB_OKCANCEL:
        case MB_YESNOCANCEL:
        case MB_RETRYCANCEL:
        case MB_CANCELTRYCONTINUE:
            return IDCANCEL;
        case MB_ABORTRETRYIGNORE:
            return IDABORT;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;
    }
}

std::string HelpPageFor(const std::string& chmPath) {
    std::string path = chmPath;
    // A topic after "::" is cut off first, then the last three characters are swapped and the dot
    // kept: "guide.CHM::/a.htm" becomes "guide.CHM" and then "guide.html".
    if (auto topic = path.find("::"); topic != std::string::npos)
        path.resize(topic);
    if (EndsWithNoCase(path, ".chm"))
        path.replace(path.size() - 3, 3, "html");
    return path;
}

bool UiPort::OpenHelp(const std::string& htmlPath) {
    std::error_code ec;
    // A relative path resolves against the current directory; a missing page, or one that is not a
    // regular file, fails without starting anything.
    std::filesystem::path page = std::filesystem::absolute(htmlPath, ec);
    if (ec || !std::filesystem::is_regular_file(page, ec))
        return false;
    std::string arg = page.string();
    char* argv[] = {const_cast<char*>("xdg-open"), arg.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to /dev/null so the helper's messages do not mix into the
    // program's own output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xdg-open", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    // xdg-open returns quickly after handing the page to the browser; reap it off-thread.
    std::thread([pid] {
        int status = 0;
        waitpid(pid, &status, 0);
    }).detach();
    // True only means xdg-open was started, not that a browser showed the page.
    return true;
}

void InstallUiPort(std::shared_ptr<UiPort> port) {
    std::lock_guard lk(g_portMutex);
    // A null port restores a new console port, so CurrentUiPort never hands out null.
    PortSlot() = port ? std::move(port) : std::make_shared<ConsoleUi>();
}

std::shared_ptr<UiPort> CurrentUiPort() {
    std::lock_guard lk(g_portMutex);
    // Returns a copy of the shared_ptr, so a caller keeps its port alive even if another thread
    // installs a new one meanwhile.
    return PortSlot();
}

int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags) {
    return CurrentUiPort()->MessageBox(owner, text, caption, flags);
}

void BeginWaitCursor() {
    std::lock_guard lk(g_waitMutex);
    // The port is called while g_waitMutex is held, and CurrentUiPort then takes g_portMutex, so
    // here these locks are taken in that order.
    if (g_waitDepth++ == 0)
        CurrentUiPort()->SetWaitCursor(true);
}

void EndWaitCursor() {
    std::lock_guard lk(g_waitMutex);
    // An unmatched End is ignored, so the depth never goes negative.
    if (g_waitDepth == 0)
        return;
    if (--g_waitDepth == 0)
        CurrentUiPort()->SetWaitCursor(false);
}

bool IsWaitCursorShown() {
    std::lock_guard lk(g_waitMutex);
    return g_waitDepth > 0;
}

void BeginKeepScreenAwake() {
    std::lock_guard lk(g_awakeMutex);
    if (g_awakeDepth++ == 0)
        CurrentUiPort()->KeepScreenAwake(true);
}

void EndKeepScreenAwake() {
    std::lock_guard lk(g_awakeMutex);
    if (g_awakeDepth == 0)
        return;
    if (--g_awakeDepth == 0)
        CurrentUiPort()->KeepScreenAwake(false);
}

bool IsScreenKeptAwake() {
    std::lock_guard lk(g_awakeMutex);
    return g_awakeDepth > 0;
}

bool HtmlHelp(HWND, const std::string& file, UINT command, DWORD_PTR) {
    // HH_CLOSE_ALL reports success without calling the port; every other command opens the page,
    // and the data argument is ignored.
    if (command == HH_CLOSE_ALL)
        return true;
    if (file.empty())
        return false;
    return CurrentUiPort()->OpenHelp(HelpPageFor(file));
}

bool WinHelp(HWND caller, const std::string& file, UINT command, DWORD_PTR data) {
    return HtmlHelp(caller, file, command, data);
}

void SetProgramHelpFile(const std::string& chmPath) {
    std::lock_guard lk(g_helpMutex);
    HelpFile() = chmPath;
}

std::string GetProgramHelpFile() {
    std::lock_guard lk(g_helpMutex);
    return HelpFile();
}

bool ShowProgramHelp(HWND caller) {
    std::string file = GetProgramHelpFile();
    // With no help file set, the result is false and HtmlHelp is never called.
    return !file.empty() && HtmlHelp(caller, file, HH_DISPLAY_TOPIC, 0);
}

// --- HeadlessUi ------------------------------------------------------------------------------

void HeadlessUi::QueueAnswer(int answer) {
    std::lock_guard lk(m_);
    answers_.push_back(answer);
}

std::size_t HeadlessUi::PendingAnswers() const {
    std::lock_guard lk(m_);
    return answers_.size();
}

void HeadlessUi::OnDialogOpen(int resourceId, DialogAction action, int times) {
    std::lock_guard lk(m_);
    actions_.push_back(Registration{resourceId, std::move(action), times});
}

std::vector<MessageBoxRecord> HeadlessUi::Boxes() const {
    std::lock_guard lk(m_);
    return boxes_;
}

void HeadlessUi::ClearBoxes() {
    std::lock_guard lk(m_);
    boxes_.clear();
}

std::vector<int> HeadlessUi::OpenedDialogs() const {
    std::lock_guard lk(m_);
    return opened_;
}

std::vector<std::string> HeadlessUi::HelpRequests() const {
    std::lock_guard lk(m_);
    return help_;
}

std::vector<bool> HeadlessUi::WaitCursorChanges() const {
    std::lock_guard lk(m_);
    return waitCursor_;
}

std::vector<bool> HeadlessUi::ScreenAwakeChanges() const {
    std::lock_guard lk(m_);
    return screenAwake_;
}

int HeadlessUi::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT flags) {
    std::lock_guard lk(m_);
    MessageBoxRecord record{owner, text, caption, flags, DefaultMessageBoxAnswer(flags), false};
    std::vector<int> possible = MessageBoxAnswers(flags);
    // Only a box with a choice consumes a queued answer; a one-button box leaves the queue alone.
    // An answer that is not among the box's buttons is still consumed, but the default answer
    // stays and scripted stays false.
    if (possible.size() > 1 && !answers_.empty()) {
        int answer = answers_.front();
        answers_.erase(answers_.begin());
        if (std::find(possible.begin(), possible.end(), answer) != possible.end()) {
            record.answer = answer;
            record.scripted = true;
        }
    }
    boxes_.push_back(record);
    return record.answer;
}

void HeadlessUi::DialogOpened(Dialog& dialog) {
    DialogAction action;
    {
        std::lock_guard lk(m_);
        opened_.push_back(dialog.GetResourceId());
        // The first registration for this id whose remaining count is not zero wins; a negative
        // count is never decremented, so it matches every time.
        for (Registration& r : actions_) {
            if (r.resourceId != dialog.GetResourceId() || r.remaining == 0)
                continue;
            action = r.action;
            if (r.remaining > 0)
                --r.remaining;
            break;
        }
    }
    // The action runs after the lock is released, so it may call back into this object, for
    // example to show a message box, without blocking on m_.
    if (action)
        action(dialog);
}

void HeadlessUi::SetWaitCursor(bool on) {
    std::lock_guard lk(m_);
    waitCursor_.push_back(on);
}

void HeadlessUi::KeepScreenAwake(bool on) {
    std::lock_guard lk(m_);
    screenAwake_.push_back(on);
}

bool HeadlessUi::OpenHelp(const std::string& htmlPath) {
    std::lock_guard lk(m_);
    help_.push_back(htmlPath);
    return true;
}

}  // namespace plat
