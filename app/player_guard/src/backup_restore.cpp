/*
 * Makes, restores and deletes the backup folders described in the header, and runs the copy behind
 * a progress dialog. Run shows the dialog; OnInitDialog stores the window and starts the worker
 * thread, which runs Backup or Restore, which call Copy. The worker and the dialog share the
 * fields under mutex_, plus the atomics copied_ and stepPending_, which carry progress through
 * posted messages. When the worker is done it sets done_ and posts OK, and only then does
 * OnCommand close the dialog. When no window opened, Run does the same work on the calling thread,
 * and all posts are skipped because window_ stays null.
 */
#include "player_guard/backup_restore.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/text_cut.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "platform/system.h"
#include "platform/unique_fd.h"
#include "player_guard/reg_export_import.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Reports of the worker to the dialog.
constexpr plat::UINT kProgressRange = plat::WM_USER + 1;  // lParam: the entry count
constexpr plat::UINT kProgressStep = plat::WM_USER + 2;   // entries copied: see copied_

constexpr plat::DWORD kCloseDelayMs = 100;

// Files and folders below `folder`, counted recursively.
int CountEntries(const fs::path& folder) {
    // Files and folders at every depth both count. Counting stops at the first error, so the
    // result is then a partial count that only sizes the progress bar.
    int count = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec))
        ++count;
    return count;
}

// Writes the completion mark once everything copied before it is on the disk, so that not
// even a power failure can leave a mark beside a half-written copy.
bool WriteMark(const fs::path& folder) {
    // syncfs flushes the whole file system that holds `folder`, so every copied file below it
    // reaches the disk before the mark exists.
    plat::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Valid() || ::syncfs(dir.Get()) != 0)
        return false;
    const fs::path mark = folder / kBackupCompleteMark;
    plat::UniqueFd file(::open(mark.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    static const char kText[] = "complete\n";
    if (!file.Valid() || ::write(file.Get(), kText, sizeof kText - 1) != sizeof kText - 1 ||
        ::fsync(file.Get()) != 0)
        return false;
    // The directory is synced as well, so the mark's directory entry is durable and not only its
    // bytes.
    return ::fsync(dir.Get()) == 0;
}

// Only a regular file counts as the mark; a folder with the mark's name does not make a backup
// whole.
bool IsComplete(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / kBackupCompleteMark, ec);
}

}  // namespace

std::string FindLeftoverBackup(const std::string& dataFolder) {
    std::string best;
    if (dataFolder.empty())
        return best;
    std::error_code ec;
    for (fs::directory_iterator it(HostPath(dataFolder), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::string name = PathText(it->path().filename());
        // Names compare as plain text, so with the same prefix the latest stamp wins:
        // "WMP_BACK_240305070809" beats "WMP_BACK_231231235959". Entries whose type cannot be read
        // are skipped.
        if (it->is_directory(ec) && StartsWithNoCase(name, kBackupPrefix) && name > best)
            best = name;
    }
    return best;
}

std::string NewBackupFolderName(const std::string& dataFolder) {
    plat::SYSTEMTIME t{};
    plat::GetLocalTime(&t);
    char stamp[40];
    // The year is printed in full, so the text has fourteen digits: 2024-03-05 07:08:09 gives
    // "20240305070809", and keeping the last twelve gives "240305070809".
    std::snprintf(stamp, sizeof stamp, "%02d%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    std::string digits = stamp;
    digits = digits.substr(digits.size() - std::min<std::size_t>(12, digits.size()));
    return JoinPath(dataFolder, std::string(kBackupPrefix) + "_" + digits);
}

std::string PlayerDataFolder() {
    fs::path appData = plat::LocalAppDataFolder();
    return appData.empty() ? std::string() : PathText(appData / "Microsoft" / "Media Player");
}

std::uint32_t DeleteFolder(const std::string& path) {
    const fs::path p = HostPath(path);
    std::error_code ec;
    // symlink_status is used so that a dangling link still counts as something to delete rather
    // than as a missing folder.
    if (p.empty() || !fs::exists(fs::symlink_status(p, ec)))
        return kErrRestoreNoFolderToDelete;
    // Errors removing the mark are ignored, because a folder without a mark is itself reported by
    // DeleteTree's result.
    fs::remove(p / kBackupCompleteMark, ec);
    return plat::DeleteTree(p) == plat::ERROR_SUCCESS ? 0 : kErrRestoreDeleteFailed;
}

// --- CBackupRestoreDlg -----------------------------------------------------------------------

CBackupRestoreDlg::CBackupRestoreDlg(LibrarySwitch& librarySwitch)
    : Dialog(res::IDD_BACKUP_RESTORE), switch_(librarySwitch) {}

CBackupRestoreDlg::~CBackupRestoreDlg() {
    // The worker uses `this`, so it must finish before the dialog's fields go away.
    if (worker_.joinable())
        worker_.join();
}

void CBackupRestoreDlg::SetParameters(PlayerBackup::Mode mode, bool registry, std::string first,
                                      std::string second) {
    std::lock_guard lk(mutex_);
    mode_ = mode;
    registry_ = registry;
    first_ = std::move(first);
    second_ = std::move(second);
    // The outcome fields are reset as well, so one dialog object can run a second job.
    error_ = 0;
    cancel_ = false;
    done_ = false;
}

std::uint32_t CBackupRestoreDlg::ErrorCode() const {
    std::lock_guard lk(mutex_);
    return error_;
}

void CBackupRestoreDlg::RequestCancel() {
    std::lock_guard lk(mutex_);
    cancel_ = true;
}

bool CBackupRestoreDlg::Cancelled() const {
    std::lock_guard lk(mutex_);
    return cancel_;
}

void CBackupRestoreDlg::SetBeforeEntryHook(std::function<void(const fs::path&)> hook) {
    std::lock_guard lk(mutex_);
    beforeEntry_ = std::move(hook);
}

std::uint32_t CBackupRestoreDlg::Run(plat::HWND owner) {
    DoModal(owner);
    // OnInitDialog starts the worker only when the window was created, so a joinable worker tells
    // whether the dialog opened.
    if (worker_.joinable())
        worker_.join();
    else
        Work();  // the dialog never opened: the same work without a window
    return ErrorCode();
}

bool CBackupRestoreDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    std::string first;
    bool restore = false;
    {
        std::lock_guard lk(mutex_);
        // window_ is set under the lock before the worker starts, so every report the worker posts
        // has a window to reach.
        window_ = GetSafeHwnd();
        first = first_;
        restore = mode_ == PlayerBackup::kRestore;
    }
    SetWindowText(res::LoadString(restore ? res::IDS_RESTORE_CAPTION : res::IDS_BACKUP_CAPTION));
    SetDlgItemText(res::IDC_BACKUP_TEXT,
                   res::LoadString(restore ? res::IDS_RESTORING : res::IDS_BACKING_UP));
    ShowWindow(plat::IDCANCEL, plat::SW_HIDE);
    // In both modes `first` is the folder to be read, so its entry count is the first range. A
    // registry job posts a new range for the data copy.
    SetRange(res::IDC_BACKUP_PROGRESS, 0, CountEntries(HostPath(first)));
    SetPos(res::IDC_BACKUP_PROGRESS, 0);
    worker_ = std::thread([this] { Work(); });
    return true;
}

bool CBackupRestoreDlg::OnCommand(int id, int code) {
    if (id == plat::IDOK) {
        bool done = false;
        {
            std::lock_guard lk(mutex_);
            done = done_;
        }
        // Enter is already filtered out in PreTranslateMessage, so an OK before done_ is dropped
        // here.
        if (done)  // only the worker's own OK closes the dialog
            EndDialog(plat::IDOK);
        return true;
    }
    if (id == plat::IDCANCEL) {
        RequestCancel();
        return true;
    }
    return Dialog::OnCommand(id, code);
}

bool CBackupRestoreDlg::PreTranslateMessage(plat::MSG& msg) {
    if (msg.hwnd == GetSafeHwnd() && msg.message == plat::WM_KEYDOWN &&
        (msg.wParam == plat::VK_RETURN || msg.wParam == plat::VK_ESCAPE ||
         msg.wParam == plat::VK_CANCEL))
        return true;
    return Dialog::PreTranslateMessage(msg);
}

plat::LRESULT CBackupRestoreDlg::WindowProc(plat::UINT msg, plat::WPARAM wParam,
                                            plat::LPARAM lParam) {
    if (msg == kProgressRange) {
        SetRange(res::IDC_BACKUP_PROGRESS, 0, static_cast<int>(lParam));
        return 0;
    }
    if (msg == kProgressStep) {
        // The flag is cleared before copied_ is read, so an entry copied after the read posts a
        // fresh report and the bar ends on the true count.
        stepPending_ = false;
        SetPos(res::IDC_BACKUP_PROGRESS, copied_);
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CBackupRestoreDlg::PostProgress(plat::UINT msg, plat::LPARAM value) {
    plat::HWND window;
    {
        std::lock_guard lk(mutex_);
        window = window_;
    }
    if (window)
        plat::PostMessage(window, msg, 0, value);
}

void CBackupRestoreDlg::Work() {
    PlayerBackup::Mode mode;
    {
        std::lock_guard lk(mutex_);
        mode = mode_;
    }
    const std::uint32_t code = mode == PlayerBackup::kRestore ? Restore() : Backup();
    plat::HWND window;
    {
        std::lock_guard lk(mutex_);
        // done_ is set before OK is posted; otherwise OnCommand would ignore the worker's own OK.
        error_ = code;
        done_ = true;
        window = window_;
    }
    if (window) {
        // The pause leaves the finished bar visible briefly before the dialog closes.
        plat::Sleep(kCloseDelayMs);
        plat::PostMessage(window, plat::WM_COMMAND, plat::MAKEWPARAM(plat::IDOK, plat::BN_CLICKED),
                          0);
    }
}

CBackupRestoreDlg::Parameters CBackupRestoreDlg::Snapshot() const {
    std::lock_guard lk(mutex_);
    return {registry_, first_, second_};
}

std::uint32_t CBackupRestoreDlg::Backup() {
    // The parameters are copied once under the lock, so the whole job uses one consistent set.
    const auto [registry, first, second] = Snapshot();
    const fs::path source = HostPath(first);
    const fs::path folder = HostPath(second);
    std::error_code ec;
    if (source.empty() || !fs::is_directory(source, ec))
        return kErrBackupNoSource;
    if (folder.empty())
        return kErrBackupCreateFolder;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (!fs::is_directory(folder, ec))
            return kErrBackupCreateFolder;
    }
    // A backup made again into the same folder counts only once it is whole again.
    fs::remove(folder / kBackupCompleteMark, ec);
    // Without the library switch there is no backup to make; the program runs on. Whatever
    // the switch did before it failed is undone, and the folder goes when nothing is in it,
    // so no start finds it as a leftover.
    if (!switch_.LibraryChange(second)) {
        switch_.LibraryRestore(second);
        fs::remove(folder, ec);
        return 0;
    }
    fs::path target = folder;
    std::uint32_t code = 0;
    // With the registry, the folder holds the two key files beside a data copy in "WMP_BAK_DB".
    // Without it, the folder itself is the copy.
    if (registry) {
        // A registry file that could not be written whole would delete settings when it is
        // imported: the backup fails instead.
        if (!CRegExportImport::Export("HKEY_CURRENT_USER", kPlayerPrefsKey,
                                      folder / kPlayerRegFile) ||
            !CRegExportImport::Export("HKEY_CURRENT_USER", kPlayerSkinsKey,
                                      folder / kSkinRegFile))
            code = kErrBackupCopy;
        target = folder / kPlayerDataCopy;
        PostProgress(kProgressRange, CountEntries(source));
        copied_ = 0;
    }
    if (code == 0)
        code = Copy(source, target, false);
    // The mark is written only after every earlier step succeeded, so it is the last thing added.
    if (code == 0 && !WriteMark(folder))
        code = kErrBackupCopy;
    if (code != 0)
        switch_.LibraryRestore(second);  // a failed backup leaves the library where it was
    return code;
}

std::uint32_t CBackupRestoreDlg::Restore() {
    const auto [registry, first, second] = Snapshot();
    const fs::path folder = HostPath(first);
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec))
        return kErrRestoreNoBackup;
    if (!IsComplete(folder)) {
        // Cut short while it was made: nothing in it may replace the settings. Only the
        // library switched into it goes back.
        if (switch_.LibraryRestore(first))
            DeleteFolder(first);
        return kErrRestoreNoBackup;
    }
    fs::path source = folder;
    if (registry) {
        // The import results are not checked, so the data copy and the library switch still go
        // ahead.
        CRegExportImport::Import(folder / kPlayerRegFile);
        CRegExportImport::Import(folder / kSkinRegFile);
        source = folder / kPlayerDataCopy;
        PostProgress(kProgressRange, CountEntries(folder));
        copied_ = 0;
    }
    // In a plain backup the mark lies among the copied files and must not be copied back. In a
    // registry backup the source is the "WMP_BAK_DB" subfolder, whose top level holds no mark.
    std::uint32_t code = Copy(source, HostPath(second), !registry);
    if (code != 0)
        return code;  // the backup stays for the next start
    // The folder is deleted only after its library is back, so a failed switch keeps the backup
    // for the next start.
    if (!switch_.LibraryRestore(first))
        return kErrBackupCopy;
    return DeleteFolder(first);
}

std::uint32_t CBackupRestoreDlg::Copy(const fs::path& source, const fs::path& target,
                                      bool skipMark) {
    std::error_code ec;
    if (target.empty() || !fs::is_directory(source, ec))
        return kErrBackupCopy;
    // A target that already exists is merged into: files with the same name are overwritten, and
    // nothing extra in it is removed.
    fs::create_directories(target, ec);
    if (!fs::is_directory(target, ec))
        return kErrBackupCopy;
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lk(mutex_);
        hook = beforeEntry_;
    }
    fs::directory_iterator it(source, ec);
    if (ec)
        return kErrBackupCopy;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        // Cancel is checked before each entry, so entries already copied stay, and an entry in
        // progress completes before the copy stops.
        if (Cancelled())
            return kCopyCancelled;
        const fs::path from = it->path();
        const fs::path to = target / from.filename();
        // Only this level skips the mark, because recursive calls pass false: a file of that name
        // deeper down is copied.
        if (skipMark && from.filename() == kBackupCompleteMark)
            continue;
        if (hook)
            hook(from);
        const fs::file_status status = fs::symlink_status(from, ec);
        if (fs::is_directory(status)) {
            // Sub-folders are copied depth first, and the first failure or cancel below returns at
            // once through every level.
            if (std::uint32_t code = Copy(from, to, false))
                return code;
        } else if (fs::is_symlink(status)) {
            // A link is copied as a link, not as what it points to; an existing entry at the
            // target is removed first so the copy can be made.
            fs::remove(to, ec);
            fs::copy_symlink(from, to, ec);
            if (ec)
                return kErrBackupCopy;
        } else {
            // The source file's attributes are reset before the copy.
            plat::SetFileAttributes(from, plat::FILE_ATTRIBUTE_NORMAL);
            if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec) || ec)
                return kErrBackupCopy;
        }
        // One report stands for every entry copied until the window reads it, so a slow
        // window never holds up the copy nor lags behind it by a queue of reports.
        ++copied_;
        if (!stepPending_.exchange(true))
            PostProgress(kProgressStep, 0);
    }
    // An increment that fails ends the loop as if at the end, so ec tells a listing cut short from
    // a whole one.
    return ec ? kErrBackupCopy : 0;
}

std::uint32_t RunBackupRestore(plat::HWND owner, PlayerBackup::Mode mode, bool registry,
                               const std::string& first, const std::string& second,
                               LibrarySwitch& librarySwitch) {
    CBackupRestoreDlg dialog(librarySwitch);
    dialog.SetParameters(mode, registry, first, second);
    return dialog.Run(owner);
}

// --- PlayerGuardBackup -----------------------------------------------------------------------

std::string PlayerGuardBackup::FindLeftoverBackup(const std::string& dataFolder) {
    // PlayerGuardBackup's methods, except RunBackupRestore, pass straight to the free functions
    // above, with the member switch_ for the library calls.
    return sonabrix::FindLeftoverBackup(dataFolder);
}

std::string PlayerGuardBackup::NewBackupFolderName(const std::string& dataFolder) {
    return sonabrix::NewBackupFolderName(dataFolder);
}

std::string PlayerGuardBackup::PlayerDataFolder() {
    return sonabrix::PlayerDataFolder();
}

std::uint32_t PlayerGuardBackup::RunBackupRestore(plat::HWND owner, Mode mode, bool registry,
                                                  const std::string& first,
                                                  const std::string& second) {
    // A player that has not run yet has no data folder: that is an empty one, not a failure
    // that keeps the program from starting.
    if (mode == kBackup && registry && !first.empty() && first == PlayerDataFolder() &&
        fs::is_directory(plat::LocalAppDataFolder())) {
        std::error_code ec;
        fs::create_directories(HostPath(first), ec);
    }
    return sonabrix::RunBackupRestore(owner, mode, registry, first, second, switch_);
}

std::uint32_t PlayerGuardBackup::DeleteFolder(const std::string& path) {
    return sonabrix::DeleteFolder(path);
}

bool PlayerGuardBackup::LibraryChangedAndSwitchedAgain(const std::string& backupFolder) {
    return sonabrix::LibraryChangedAndSwitchedAgain(switch_, backupFolder);
}

}  // namespace sonabrix
