/*
 * Sends one ripped CD's files from a PC folder to a folder on the device inside a modal dialog,
 * driven entirely by the answers that the DOPS_ calls post back as DOPS_MESSAGE. OnInitDialog
 * issues the start request. Each answer then enters OnCompletion, which checks the step_ it was
 * waiting for, issues the next request and moves step_ on. The chain optionally removes the old
 * folder when a title is replaced, enters the target folder, sends each queued file in sorted
 * order, returns to the root, lists the folder to check that every file arrived, and ends the
 * contents. A cancel request or a timeout diverts this chain. Every exit goes through Finish,
 * which releases the open file, the listing file, the timer and the keep-awake object before
 * ending the dialog with the code that Result() returns.
 */
#include "transfer/send_dlg.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "base/app_paths.h"
#include "base/text_cut.h"
#include "platform/messages.h"
#include "platform/system.h"
#include "res/strings.h"
#include "res/transfer_strings.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Keeps the screen saver from starting while a transfer runs.
constexpr plat::UINT_PTR kScreenSaverTimer = 201;
// Period of that timer: 30000 ms, one tick every 30 seconds.
constexpr plat::UINT kScreenSaverPeriod = 30000;
constexpr plat::DWORD kEndPauseMs = 2000;
// 4 << 30 bytes, that is 4 GiB. PcPreCheck counts files at least this big, and uses it as the
// whole limit when the physical memory size cannot be read.
constexpr std::uint64_t kLargeFile = 4ull << 30;
// Buffer size for each name read back from the device's listing; DOPS_GetNextFileList is given
// this size.
constexpr std::size_t kListNameSize = 128;

}  // namespace

DopsContentName MakeContentDescriptor(const std::string& id, const std::string& name) {
    DopsContentName d;
    // The whole struct is zeroed first, and at most one byte less than each field is copied, so
    // both fields end in a zero byte and longer strings are cut; were a field 16 bytes, a
    // 20-character id would keep its first 15 characters.
    std::memset(&d, 0, sizeof d);
    std::memcpy(d.id, id.data(), std::min(id.size(), sizeof d.id - 1));
    std::memcpy(d.name, name.data(), std::min(name.size(), sizeof d.name - 1));
    return d;
}

std::vector<std::pair<std::string, std::string>> SendQueue(const std::string& pcFolder) {
    std::vector<std::pair<std::string, std::string>> queue;
    const fs::path folder = HostPath(pcFolder);
    std::error_code ec;
    // Any enumeration error ends the loop, and the queue keeps what was found before it; a folder
    // that cannot be opened gives an empty queue.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_directory(ec))
            continue;
        const std::string name = it->path().filename().string();
        const std::size_t dot = name.rfind('.');
        // The extension compares without regard to case, so .MV2 and .mv2 both match, while
        // playlist.htm must match exactly.
        const bool mv2 = dot != std::string::npos && EqualsNoCase(name.substr(dot), ".mv2");
        if (name == "playlist.htm" || mv2)
            queue.emplace_back(name, it->path().string());
    }
    // The dictionary's own file system lists names in order; the PC's enumeration order is
    // whatever the directory gives, so the order is fixed here.
    std::sort(queue.begin(), queue.end());
    // Pairs sort by the bytes of the name first, so names starting with a digit or an uppercase
    // letter come before playlist.htm (T01.MV2, T02.MV2, playlist.htm), and the last entry is the
    // one sent as kStepLastFile.
    return queue;
}

CSendDlg::CSendDlg(SendInputs inputs, CQuorinLibLog& log)
    : Dialog(res::IDD_SEND), in_(std::move(inputs)), log_(log) {}

CSendDlg::~CSendDlg() {
    // Finish sets both handles to null, so nothing is closed twice when the dialog has already
    // finished.
    CloseFile();
    if (listing_)
        std::fclose(listing_);
}

void CSendDlg::CloseFile() {
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
}

bool CSendDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    const bool internal = in_.target == Medium::Internal;
    SetWindowText(res::LoadString(res::IDS_SENDING_CAPTION));
    SetDlgItemText(res::IDC_TRANSFER_STATUS,
                   res::LoadString(internal ? res::IDS_SENDING_INTERNAL : res::IDS_SENDING_CARD));
    SetDlgItemText(res::IDC_TRANSFER_TITLE, DisplayCut(in_.cdTitle, 36));
    // The timer and the keep-awake object live until Finish releases them.
    plat::SetTimer(GetSafeHwnd(), kScreenSaverTimer, kScreenSaverPeriod);
    screenAwake_ = std::make_unique<plat::KeepScreenAwake>();
    // Cancel is disabled for a replacement, so RequestCancel ignores it for the whole send.
    EnableWindow(plat::IDCANCEL, !in_.replaceExisting);
    // PcPreCheck only writes to the log; what it finds does not stop the send.
    if (!in_.skipPcCheck)
        PcPreCheck();
    // The device receives the folder name as the content's id and the CD title as its name.
    const DopsContentName descriptor = MakeContentDescriptor(in_.folderName, in_.cdTitle);
    if (!DOPS_StartContents(in_.context, in_.deviceFolderPath.c_str(), &descriptor,
                            GetSafeHwnd())) {
        log_.LogText(
            "コンテンツ送信前-コンテンツ転送開始トリガ(関数DOPS_StartContents)で通信エラー："
            "辞書側からの応答無し\n");
        Finish(kSendNoAnswer);
        return true;
    }
    step_ = kStepContentStarted;
    AnimateOpen(res::IDC_TRANSFER_ANIMATION, res::IDR_AVI_TRANSFER);
    AnimatePlay(res::IDC_TRANSFER_ANIMATION);
    return true;
}

void CSendDlg::PcPreCheck() {
    const fs::path folder = HostPath(in_.pcFolder);
    std::error_code ec;
    const fs::space_info space = fs::space(folder, ec);
    const std::string root = PathText(folder.root_path());
    if (ec) {
        log_.LogFormat("転送前処理:空き容量取得エラー(%s,%ld)\n", root.c_str(),
                       static_cast<long>(ec.value()));
        return;
    }
    // A file counts as large when it reaches 4 GiB or a third of physical memory, whichever is
    // lower; when sysconf fails, the limit is 4 GiB alone. With 6 GiB of memory the third is 2
    // GiB, so a 3 GiB file adds 3 GiB plus 4096 to needed.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    const std::uint64_t third =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * pageSize / 3 : kLargeFile;
    std::uint64_t needed = 0;
    int large = 0;
    constexpr std::uint64_t kCluster = 4096;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::uint64_t size = it->is_regular_file(ec) ? it->file_size(ec) : 0;
        if (size >= kLargeFile || size >= third) {
            needed += size + kCluster;
            ++large;
        }
    }
    // Only the log records the outcome: a shortfall, or how many large files were found.
    if (space.available < needed)
        log_.LogText("転送前処理:空き容量不足\n");
    else if (large > 0)
        log_.LogFormat("転送前処理:ファイルチェック終了(%d)\n", large);
}

void CSendDlg::Finish(int code) {
    // Every exit path runs through here, so the open file and the listing are closed before the
    // modal loop ends, and kStepNone makes later answers drop.
    CloseFile();
    if (listing_) {
        std::fclose(listing_);
        listing_ = nullptr;
    }
    AnimateStop(res::IDC_TRANSFER_ANIMATION);
    plat::KillTimer(GetSafeHwnd(), kScreenSaverTimer);
    screenAwake_.reset();
    result_ = code;
    step_ = kStepNone;
    EndDialog(code);
}

void CSendDlg::OnTimer(plat::UINT_PTR id) {
    if (id == kScreenSaverTimer)
        return;  // the desktop's inhibit holds while the timer runs; nothing to renew
    Dialog::OnTimer(id);
}

bool CSendDlg::OnCommand(int id, int code) {
    if (id == plat::IDCANCEL) {
        RequestCancel();
        return true;
    }
    if (id == plat::IDOK)
        return true;  // Enter changes nothing while a transfer runs
    return Dialog::OnCommand(id, code);
}

void CSendDlg::RequestCancel() {
    // A second press, a disabled button or a finished send changes nothing.
    if (!IsWindowEnabled(plat::IDCANCEL) || cancelRequested_ || step_ == kStepNone)
        return;
    EnableWindow(plat::IDCANCEL, false);
    SetDlgItemText(res::IDC_TRANSFER_STATUS, res::LoadString(res::IDS_CANCELLING));
    SetDlgItemText(res::IDC_TRANSFER_TITLE, "");
    // Only the flag is set here; the transfer is stopped in OnCompletion when the next answer from
    // the device arrives.
    cancelRequested_ = true;
}

plat::LRESULT CSendDlg::WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (msg == DOPS_MESSAGE) {
        OnCompletion(static_cast<int>(wParam), lParam);
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

bool CSendDlg::SendNext(int nextStep) {
    // next_ must index an existing entry: OnContentStarted refuses an empty queue, and the step
    // chosen before each call marks whether the entry being sent is the last one.
    const auto& [name, path] = queue_[next_];
    // The file stays open while the device reads it, and is closed when its answer arrives or in
    // Finish.
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) {
        log_.LogFormat(
            "ファイル送信処理中-送信用中間ファイル作成のため %s "
            "をオープンしようとするがオープンできないエラー\n",
            PathText(path).c_str());
        Finish(kSendNoAnswer);
        return false;
    }
    if (!DOPS_Send(in_.context, file_, name.c_str(), GetSafeHwnd())) {
        log_.LogFormat(
            "ファイル送信処理中-ファイル %s 送信(関数DOPS_Send)で通信エラー：辞書側からの応答無し\n",
            PathText(path).c_str());
        Finish(kSendNoAnswer);
        return false;
    }
    // next_ moves past the file only once its send was issued, so queue_[next_ - 1] is the file in
    // flight.
    ++next_;
    step_ = nextStep;
    return true;
}

void CSendDlg::OnCompletion(int code, plat::LPARAM lParam) {
    if (step_ == kStepNone)
        return;
    if (step_ == kStepInFolder || step_ == kStepFile || step_ == kStepLastFile) {
        // The caption shows the file number counted from 1, the queue size and the percent from
        // lParam; for a final answer the percent shown is 0.
        const int percent = code == DOPS_PROGRESS ? static_cast<int>(lParam) : 0;
        char caption[256];
        std::snprintf(caption, sizeof caption, res::LoadString(res::IDS_SEND_PROGRESS).c_str(),
                      sent_ + 1, static_cast<int>(queue_.size()), percent);
        SetWindowText(caption);
        // The observer gets the progress percent while a file is sent, 100 when a file's OK
        // arrives, and 0 for the folder change before the first file. With three files, the second
        // at 40 percent reports 2, 3, 40.
        if (observer_)
            observer_(sent_ + 1, static_cast<int>(queue_.size()),
                      code == DOPS_PROGRESS ? percent : (code == DOPS_OK && step_ != kStepInFolder ? 100 : 0));
    }
    if (cancelRequested_) {
        cancelRequested_ = false;
        // A progress report means a file is still being sent, so that file is aborted, and the
        // abort's own final answer leads to the end request in kStepAbortDone.
        if (code == DOPS_PROGRESS) {
            DOPS_Abort(in_.context);
            step_ = kStepAbortDone;
            return;
        }
        // Otherwise no file is moving, and the contents are ended straight away with argument 1,
        // as on the abort path.
        CloseFile();
        if (!DOPS_EndContents(in_.context, GetSafeHwnd(), 1)) {
            log_.LogText(
                "OSアップデートファイル送信時-コンテンツ転送終了トリガ(関数DOPS_EndContents)で通信"
                "エラー：辞書側からの応答無し\n");
            Finish(kSendNoAnswer);
            return;
        }
        step_ = kStepCancelEnded;
        return;
    }
    // During either cancel step a timeout is left to the switch: kStepAbortDone still sends the
    // end request, and kStepCancelEnded finishes with DOPS_TIMEOUT as its code.
    if (code == DOPS_TIMEOUT && step_ != kStepAbortDone && step_ != kStepCancelEnded) {
        CloseFile();
        log_.LogText("ファイル送信処理中-通信タイムアウト検出\n");
        Finish(kSendTimeout);
        return;
    }
    const plat::HWND self = GetSafeHwnd();
    switch (step_) {
        case kStepContentStarted:
            OnContentStarted(code);
            return;
        // Reached only when a title is replaced: the current folder is the audio folder, and the
        // old title's folder is removed from it before the new files go in.
        case kStepInAudioFolder:
            if (code != DOPS_OK) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー："
                    "辞書側からNGが返ってきた\n");
                Finish(kSendNoAnswer);
            } else if (!DOPS_Remove(in_.context, in_.folderName.c_str(), self)) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリから指定のエントリを削除(関数DOPS_"
                    "Remove)で通信エラー：辞書側からの応答無し\n");
                Finish(kSendNoAnswer);
            } else {
                step_ = kStepOldRemoved;
            }
            return;
        case kStepOldRemoved:
            if (code != DOPS_OK) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリから指定のエントリを削除(関数DOPS_"
                    "Remove)で通信エラー：辞書側からNGが返ってきた\n");
                Finish(kSendNoAnswer);
                return;
            }
            oldFolderGone_ = true;
            // The send starts from the first queued file, in the title's folder.
            next_ = 0;
            if (!DOPS_SetPath(in_.context, in_.deviceFolderPath.c_str(), 0, self)) {
                log_.LogText(
                    "ファイル送信処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー："
                    "辞書側からの応答無し\n");
                Finish(kSendNoAnswer);
                return;
            }
            step_ = kStepInFolder;
            return;
        case kStepInFolder:
            if (code != DOPS_OK) {
                log_.LogText(
                    "ファイル送信処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー："
                    "辞書側からNGが返ってきた\n");
                Finish(code);
                return;
            }
            // When next_ + 1 reaches the queue size, the file about to go is the last; with one
            // queued file, 0 + 1 >= 1 sends it as kStepLastFile.
            SendNext(next_ + 1 >= queue_.size() ? kStepLastFile : kStepFile);
            return;
        case kStepFile:
            OnFileDone(code, false);
            return;
        case kStepLastFile:
            OnFileDone(code, true);
            return;
        // The last file is in; the chain moves to the device root, then lists the title's folder
        // to check what arrived.
        case kStepBackInFolder:
            if (code != DOPS_OK) {
                log_.LogText(
                    "ファイル送信処理中-USERフォルダのパス設定(関数DOPS_SetPath)で通信エラー：辞書"
                    "側からNGが返ってきた\n");
                Finish(code);
            } else if (!DOPS_SetPath(in_.context, in_.deviceRoot.c_str(), 1, self)) {
                log_.LogText(
                    "ファイル送信処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー："
                    "辞書側からの応答無し\n");
                Finish(kSendNoAnswer);
            } else {
                step_ = kStepAtRoot;
            }
            return;
        case kStepAtRoot: {
            if (code != DOPS_OK) {
                log_.LogText(
                    "ファイル送信処理中-エントリリスト取得のためのパス設定(関数DOPS_SetPath)で通信"
                    "エラー：辞書側からNGが返ってきた\n");
                Finish(code);
                return;
            }
            // The listing is written to a file in the work folder, opened for writing and reading.
            // It stays open in listing_ until OnListed has read it.
            const fs::path listPath = fs::path(in_.workFolder) / kListingFileName;
            listing_ = std::fopen(listPath.c_str(), "w+b");
            if (!listing_) {
                log_.LogText(
                    "ファイル送信処理中-エントリリスト出力用中間ファイルをオープンしようとするがオ"
                    "ープンできないエラー\n");
                Finish(kSendNoAnswer);
                return;
            }
            if (!DOPS_GetList(in_.context, in_.deviceFolderPath.c_str(), listing_, self)) {
                std::fclose(listing_);
                listing_ = nullptr;
                log_.LogText(
                    "ファイル送信処理中-ディレクトリ内のエントリリスト取得(関数DOPS_GetList)で通信"
                    "エラー：辞書側からの応答無し\n");
                Finish(kSendNoAnswer);
                return;
            }
            step_ = kStepListed;
            return;
        }
        case kStepListed:
            OnListed(code);
            return;
        case kStepEnded:
            if (code != DOPS_OK) {
                log_.LogText(
                    "ファイル送信処理中-コンテンツ転送終了トリガ(関数DOPS_EndContents)で通信エラー"
                    "：辞書側からNGが返ってきた\n");
                Finish(code);
                return;
            }
            plat::Sleep(kEndPauseMs);
            // A missing file still ends the contents normally; only then is the send reported as
            // kSendVerifyFailed, with done_ left false.
            if (verifyFailed_) {
                Finish(kSendVerifyFailed);
                return;
            }
            done_ = true;
            Finish(kSendOk);
            return;
        // Waits for the abort's final answer, skipping the progress reports that still arrive.
        case kStepAbortDone:
            if (code == DOPS_PROGRESS)
                return;
            CloseFile();
            if (!DOPS_EndContents(in_.context, self, 1)) {
                log_.LogText(
                    "ファイル送信キャンセル処理中-コンテンツ転送終了トリガ(関数DOPS_EndContents)で"
                    "通信エラー：辞書側からの応答無し\n");
                Finish(kSendNoAnswer);
                return;
            }
            step_ = kStepCancelEnded;
            return;
        case kStepCancelEnded:
            if (code == DOPS_PROGRESS)
                return;
            if (code != DOPS_OK) {
                log_.LogText(
                    "ファイル送信キャンセル処理中-転送終了トリガ(関数DOPS_EndContents)で通信エラー"
                    "：辞書側からNGが返ってきた\n");
                Finish(code);
                return;
            }
            plat::Sleep(kEndPauseMs);
            Finish(kSendCancelled);
            return;
        default:
            return;
    }
}

void CSendDlg::OnContentStarted(int code) {
    if (code != DOPS_OK) {
        log_.LogText(
            "ファイル送信処理中-コンテンツ転送開始トリガ(関数DOPS_StartContents)で通信エラー：辞書"
            "側からNGが返ってきた\n");
        Finish(code);
        return;
    }
    // The queue is read only after the device accepts the start, so it reflects the rip folder at
    // that moment.
    queue_ = SendQueue(in_.pcFolder);
    next_ = 0;
    const bool replace = in_.replaceExisting;
    const std::string& path = replace ? in_.audioFolder : in_.deviceFolderPath;
    // With replaceExisting, the path goes first to the audio folder so the old folder can be
    // removed; otherwise it goes straight into the title's folder. An empty queue fails with the
    // same log text as an unanswered path change.
    if (queue_.empty() || !DOPS_SetPath(in_.context, path.c_str(), replace ? 1 : 0, GetSafeHwnd())) {
        // An empty folder cannot be sent: the playlist is always there when ripping worked.
        log_.LogText(
            "ファイル送信処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー：辞書側から"
            "の応答無し\n");
        Finish(kSendNoAnswer);
        return;
    }
    step_ = replace ? kStepInAudioFolder : kStepInFolder;
}

void CSendDlg::OnFileDone(int code, bool last) {
    // A refusal of any file ends the send, naming the file in flight, queue_[next_ - 1].
    if (code == DOPS_NG) {
        CloseFile();
        log_.LogFormat(
            "ファイル送信処理中-ファイル %s 送信(関数DOPS_Send)で通信エラー：辞書側からNGが返ってき"
            "た\n",
            PathText(queue_[next_ - 1].second).c_str());
        Finish(kSendFileNg);
        return;
    }
    if (code == DOPS_PROGRESS)
        return;
    // For files before the last, any final answer other than NG moves on. With three files, the
    // answers to the first two send the second file and then the third, as kStepLastFile.
    if (!last) {
        CloseFile();
        // sent_ counts files whose final answer arrived; the progress caption shows sent_ + 1.
        ++sent_;
        SendNext(next_ + 1 >= queue_.size() ? kStepLastFile : kStepFile);
        return;
    }
    if (code != DOPS_OK)
        return;  // the last file waits for its final answer
    CloseFile();
    ++sent_;
    if (!DOPS_SetPath(in_.context, in_.deviceFolderPath.c_str(), 0, GetSafeHwnd())) {
        log_.LogText(
            "ファイル送信処理中-userフォルダへの移動(関数DOPS_SetPath)で通信エラー：辞書側からの応"
            "答無し\n");
        Finish(kSendNoAnswer);
        return;
    }
    step_ = kStepBackInFolder;
}

void CSendDlg::OnListed(int code) {
    if (code != DOPS_OK) {
        std::fclose(listing_);
        listing_ = nullptr;
        log_.LogText(
            "ファイル送信処理中-ディレクトリ内のエントリリスト取得(関数DOPS_GetList)で通信エラー："
            "辞書側からNGが返ってきた\n");
        Finish(code);
        return;
    }
    std::uint16_t count = 0;
    // count is the number of entries the listing holds, and each entry is read in turn into a
    // 128-byte buffer.
    if (!DOPS_StartFileList(listing_, &count)) {
        log_.LogText(
            "ファイル送信処理中-ファイルリストの展開開始(関数DOPS_StartFileList)で通信エラー：辞書"
            "側からの応答無し\n");
        Finish(kSendNoAnswer);
        return;
    }
    std::set<std::string> listed;
    for (std::uint16_t i = 0; i < count; ++i) {
        std::uint8_t attribute = 0;
        char name[kListNameSize];
        if (!DOPS_GetNextFileList(listing_, &attribute, name, sizeof name)) {
            log_.LogText(
                "ファイル送信処理中-ファイルリストの展開(関数DOPS_GetNextFileList)で通信エラー：辞"
                "書側からの応答無し\n");
            // listing_ is still open here; Finish closes it.
            Finish(kSendNoAnswer);
            return;
        }
        listed.insert(name);
    }
    std::fclose(listing_);
    listing_ = nullptr;
    // Every file sent must be in the folder now; the listing carries names only.
    for (const auto& [name, path] : queue_) {
        // Names compare byte for byte, with no case folding.
        if (!listed.count(name)) {
            log_.LogFormat("転送後確認:ファイル %s が辞書側にない\n", name.c_str());
            verifyFailed_ = true;
        }
    }
    // The listing check does not hold back the end request; its result is applied in kStepEnded.
    if (!DOPS_EndContents(in_.context, GetSafeHwnd(), 0)) {
        log_.LogText(
            "ファイル送信処理中-コンテンツ転送終了トリガ(関数DOPS_EndContents)で通信エラー：辞書側"
            "からの応答無し\n");
        Finish(kSendNoAnswer);
        return;
    }
    step_ = kStepEnded;
}

}  // namespace sonabrix
