// The UI port: message boxes, wait cursor, help and the opening of dialogs, routed to whatever
// front end is installed (Qt views, the command line, or the headless port of the tests).
//
// Usage in the logic:
//   if (plat::MessageBox(hwnd, text, caption, plat::MB_YESNO | plat::MB_ICONWARNING) !=
//   plat::IDYES)
//       return;
//   { plat::WaitCursor wait; ... }                    // wait cursor while in scope
//   plat::HtmlHelp(nullptr, "Sonabrix_Cn.chm", plat::HH_DISPLAY_TOPIC, 0);
//
// Usage in a test:
//   auto ui = std::make_shared<plat::HeadlessUi>();
//   plat::InstallUiPort(ui);
//   ui->QueueAnswer(plat::IDYES);                     // the next question box says Yes
//   ui->OnDialogOpen(226, [](plat::Dialog& d) { d.InputClick(plat::IDCANCEL); });
//   ... run the flow ...
//   EXPECT_EQ(ui->Boxes().at(0).text, "...");
//   plat::InstallUiPort(nullptr);                     // back to the console port
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialog.h"

namespace plat {

// MessageBox flags (Windows values).
inline constexpr UINT MB_OK = 0x00000000;
inline constexpr UINT MB_OKCANCEL = 0x00000001;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
inline constexpr UINT MB_YESNOCANCEL = 0x00000003;
inline constexpr UINT MB_YESNO = 0x00000004;
inline constexpr UINT MB_RETRYCANCEL = 0x00000005;
inline constexpr UINT MB_CANCELTRYCONTINUE = 0x00000006;
inline constexpr UINT MB_ICONHAND = 0x00000010;
inline constexpr UINT MB_ICONERROR = 0x00000010;
inline constexpr UINT MB_ICONSTOP = 0x00000010;
inline constexpr UINT MB_ICONQUESTION = 0x00000020;
inline constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
inline constexpr UINT MB_ICONWARNING = 0x00000030;
inline constexpr UINT MB_ICONASTERISK = 0x00000040;
inline constexpr UINT MB_ICONINFORMATION = 0x00000040;
inline constexpr UINT MB_DEFBUTTON1 = 0x00000000;
inline constexpr UINT MB_DEFBUTTON2 = 0x00000100;
inline constexpr UINT MB_DEFBUTTON3 = 0x00000200;
inline constexpr UINT MB_APPLMODAL = 0x00000000;
inline constexpr UINT MB_SYSTEMMODAL = 0x00001000;
inline constexpr UINT MB_TASKMODAL = 0x00002000;
inline constexpr UINT MB_HELP = 0x00004000;
inline constexpr UINT MB_SETFOREGROUND = 0x00010000;
inline constexpr UINT MB_TOPMOST = 0x00040000;
inline constexpr UINT MB_TYPEMASK = 0x0000000F;
inline constexpr UINT MB_ICONMASK = 0x000000F0;
inline constexpr UINT MB_DEFMASK = 0x00000F00;

// HTML Help commands.
inline constexpr UINT HH_DISPLAY_TOPIC = 0x0000;
inline constexpr UINT HH_HELP_CONTEXT = 0x000F;
inline constexpr UINT HH_CLOSE_ALL = 0x0012;

// The answers a box of these flags can give, in button order (MB_OK: IDOK only).
std::vector<int> MessageBoxAnswers(UINT flags);
// The answer a box gets when nobody chose: the button that declines (IDOK for MB_OK, IDCANCEL
// for the sets with Cancel, IDNO for MB_YESNO, IDABORT for MB_ABORTRETRYIGNORE), so that an
// unattended run never agrees to anything by accident.
int DefaultMessageBoxAnswer(UINT flags);

// "dir/Name.chm" (optionally with "::/topic") -> "dir/Name.html": the help page that stands
// beside the compiled help file name the program uses.
std::string HelpPageFor(const std::string& chmPath);

class UiPort {
  public:
    virtual ~UiPort() = default;
    // Shows a box and returns the answer (IDOK, IDYES, ...). Called on the caller's thread.
    virtual int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                           UINT flags) = 0;
    // A dialog was created and initialised (modal: before its loop runs) / is being destroyed.
    // Views attach here; the headless port runs scripted actions.
    virtual void DialogOpened(Dialog& dialog) {}
    virtual void DialogClosed(Dialog& dialog) {}
    // The wait cursor goes on (first BeginWaitCursor) or off (last EndWaitCursor).
    virtual void SetWaitCursor(bool on) {}
    // Opens a help page (an .html path). The default starts xdg-open on it, detached.
    virtual bool OpenHelp(const std::string& htmlPath);
    // Long work without input begins (first BeginKeepScreenAwake) or ends (last
    // EndKeepScreenAwake): the desktop should not start its screen saver meanwhile.
    virtual void KeepScreenAwake(bool on) {}
};

// Installs the port for the whole process (nullptr: the console port, which prints each box
// to stderr, answers DefaultMessageBoxAnswer and opens help with xdg-open).
void InstallUiPort(std::shared_ptr<UiPort> port);
std::shared_ptr<UiPort> CurrentUiPort();

// Windows' MessageBox through the installed port. `owner` may be nullptr.
int MessageBox(HWND owner, const std::string& text, const std::string& caption, UINT flags);

// Wait cursor, counted: the port hears only the first Begin and the last End.
void BeginWaitCursor();
void EndWaitCursor();
bool IsWaitCursorShown();
class WaitCursor {
  public:
    WaitCursor() { BeginWaitCursor(); }
    ~WaitCursor() { EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Keeps the screen saver away while long work runs without input (a rip, a transfer), counted
// like the wait cursor: the port hears only the first Begin and the last End.
void BeginKeepScreenAwake();
void EndKeepScreenAwake();
bool IsScreenKeptAwake();
class KeepScreenAwake {
  public:
    KeepScreenAwake() { BeginKeepScreenAwake(); }
    ~KeepScreenAwake() { EndKeepScreenAwake(); }
    KeepScreenAwake(const KeepScreenAwake&) = delete;
    KeepScreenAwake& operator=(const KeepScreenAwake&) = delete;
};

// HTML Help and WinHelp requests: both open HelpPageFor(file) through the port, whatever the
// command (HH_CLOSE_ALL does nothing). Returns false when the port could not open it.
bool HtmlHelp(HWND caller, const std::string& file, UINT command, DWORD_PTR data);
bool WinHelp(HWND caller, const std::string& file, UINT command, DWORD_PTR data);

// The program's own help file (the executable's path with "chm" for its extension); dialogs
// open it on F1. Empty until the program sets it.
void SetProgramHelpFile(const std::string& chmPath);
std::string GetProgramHelpFile();
bool ShowProgramHelp(HWND caller);

struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT flags;
    int answer;
    bool scripted;  // the answer came from QueueAnswer, not from the default
};

// The port of tests and unattended runs: answers from a script, records everything.
class HeadlessUi : public UiPort {
  public:
    using DialogAction = std::function<void(Dialog&)>;
    static constexpr int kEveryTime = -1;

    // The answer for the next box that offers a choice (boxes with only OK take no scripted
    // answer and answer IDOK). An answer the box cannot give is not used: the box gets its
    // default and the record shows scripted == false.
    void QueueAnswer(int answer);
    std::size_t PendingAnswers() const;

    // Runs `action` on the dialog's thread when a dialog with `resourceId` opens, after its
    // OnInitDialog, `times` times (kEveryTime: always). Several registrations for one id run
    // in the order registered, each for its count.
    void OnDialogOpen(int resourceId, DialogAction action, int times = 1);

    std::vector<MessageBoxRecord> Boxes() const;
    void ClearBoxes();
    std::vector<int> OpenedDialogs() const;         // resource ids, in order of opening
    std::vector<std::string> HelpRequests() const;  // the .html pages asked for
    std::vector<bool> WaitCursorChanges() const;    // true = on, false = off, in order
    std::vector<bool> ScreenAwakeChanges() const;   // true = kept awake, false = released

    int MessageBox(HWND owner, const std::string& text, const std::string& caption,
                   UINT flags) override;
    void DialogOpened(Dialog& dialog) override;
    void SetWaitCursor(bool on) override;
    bool OpenHelp(const std::string& htmlPath) override;
    void KeepScreenAwake(bool on) override;

  private:
    struct Registration {
        int resourceId;
        DialogAction action;
        int remaining;
    };
    mutable std::mutex m_;
    std::vector<int> answers_;
    std::vector<Registration> actions_;
    std::vector<MessageBoxRecord> boxes_;
    std::vector<int> opened_;
    std::vector<std::string> help_;
    std::vector<bool> waitCursor_;
    std::vector<bool> screenAwake_;
};

}  // namespace plat
