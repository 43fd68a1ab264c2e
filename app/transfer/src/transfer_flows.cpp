/*
 * Carries out the main window's three device commands: sending the CD in the drive, deleting
 * selected titles, and formatting the card. A send runs in two phases around an asynchronous
 * capacity request. StartPhase1 checks the title, the model and the user's answers, picks or
 * reuses a folder on the device, and issues the request. OnStartSendCapacity then runs Phase2,
 * which checks the size, rips the CD, writes the playlist, runs CSendDlg through Transfer, empties
 * the rip folder and hands errors to the session's error procedures. Deleting runs CBackDlg for
 * the first selected row, and while deleteSequence_ stays set, ContinueWaitingFlow deletes the
 * next. Formatting runs CUnderFormatDlg at once, or after a connection that the command starts.
 * target_, folderName_, replaceExisting_ and outcome_ carry one send's state across the two
 * phases.
 */
#include "transfer/transfer_flows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/app_paths.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "res/transfer_strings.h"
#include "ripfront/cd_folder.h"
#include "ripfront/cd_view.h"
#include "ripfront/rip_library.h"
#include "obex/packet.h"
#include "session/model_info.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// 2^20 bytes; sizes are shown and compared in these megabytes.
constexpr double kMegabyte = 1048576.0;

std::uint64_t DecimalDigits(std::uint64_t value) {
    // Counts the digits in base ten: 0 gives 1, and 737280 gives 6.
    std::uint64_t digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

// Clicks and keys that queued up while the send ran are not meant for what follows it.
void DiscardInputMessages() {
    plat::MSG msg;
    // Every mouse message and every keyboard message in the thread's queue is removed; none is
    // dispatched.
    while (plat::PeekMessage(&msg, nullptr, plat::WM_MOUSEMOVE, plat::WM_XBUTTONDBLCLK, plat::PM_REMOVE)) {
    }
    while (plat::PeekMessage(&msg, nullptr, plat::WM_KEYDOWN, plat::WM_UNICHAR, plat::PM_REMOVE)) {
    }
}

std::string RootOf(Medium medium) {
    return medium == Medium::Internal ? obex::kInternalRootPath : obex::kCardRootPath;
}

bool IsInternal(Medium medium) {
    return medium == Medium::Internal;
}

plat::DWORD BusyBit(Medium medium) {
    return IsInternal(medium) ? kModeInternalBusy : kModeCardBusy;
}

std::string JoinPath(const std::string& folder, const std::string& a, const std::string& b) {
    std::string out = folder;
    // A separator is added only when the folder does not already end in one, so rip and rip/ both
    // give rip/Artist/Album; an empty folder gives just Artist/Album.
    if (!out.empty() && out.back() != '\\' && out.back() != '/')
        out += '/';
    return out + a + "/" + b;
}

// The CD's artist and title name a folder below the rip folder and below the backup folder.
// They come from the disc: an empty name, "." or "..", or one holding a separator or a control
// character would name the folder itself or one outside it, so such names get no guard.
bool IsFolderName(const std::string& name) {
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // The trailing byte is skipped unchecked, so a two-byte character whose second byte is
        // 0x5C passes. A lead byte at the very end is checked as a single byte.
        if (plat::IsDBCSLeadByte(c) && i + 1 < name.size()) {
            ++i;  // the second byte of a two-byte character may be any byte
            continue;
        }
        if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

}  // namespace

std::uint64_t SendSizeEstimate(const CPlayList& list, const std::string& title, int bitRate,
                               std::uint32_t blockSize) {
    // A block size of 0 is treated as 1, so the rounding never works with a zero block.
    const std::uint64_t block = blockSize ? blockSize : 1;
    // The title plus two bytes to start; then, for each ticked track among the first 99, its name
    // and file name with fixed overhead.
    std::uint64_t total = title.size() + 2;
    const std::uint64_t perSecond = bitRate == kStandardBitRate ? 4 : 2;
    for (int i = 0; i < list.TrackCount() && i < 99; ++i) {
        const TrackInfo& t = list.Track(i);
        if (!t.ticked)
            continue;
        total += t.name.size() + 1 + t.fileName.size() + 1 + 7 + 1;
        const std::uint64_t seconds = t.seconds > 0 ? static_cast<std::uint64_t>(t.seconds) : 0;
        // Audio is estimated at 4 KiB per second at kStandardBitRate and 2 KiB otherwise, with one
        // second added, rounded up to whole blocks. A 179-second track at the standard rate gives
        // 180 × 4 × 1024 = 737280 bytes, exactly 180 blocks of 4096, plus 6 for its digit count
        // and 2 more.
        const std::uint64_t size = RoundUpToBlocks((seconds + 1) * perSecond * 1024, block);
        total += size + DecimalDigits(size) + 2;
    }
    // Three blocks are added on top of the total.
    return total + 3 * block;
}

bool TooBigForFreeSpace(std::uint64_t estimate, std::uint64_t freeBytes) {
    if (freeBytes < estimate)
        return true;
    // The estimate as the user reads it (rounded up to a tenth) against the free space as the
    // label shows it (rounded down): a CD that would fit by a few bytes but shows as bigger
    // than the room left is refused, so the figures on screen never contradict the answer.
    char text[32];
    // Adding just under 0.05 before printing one decimal rounds up. An estimate of 9.91 MiB shows
    // as 10.0, while free space of 9.99 MiB truncates to 9.9, so the CD is refused though it fits.
    std::snprintf(text, sizeof text, "%.1f", estimate / kMegabyte + 0.04999999);
    const double need = std::strtod(text, nullptr);
    const double have = std::trunc(freeBytes / kMegabyte * 10) / 10;
    return need > have;
}

bool PcContentName(const std::string& user, const std::string& settingsFile, std::string* name) {
    // Without the settings file no name is made, and the send does not start.
    if (!SettingsFileExists(settingsFile))
        return false;
    std::string greatest = "000";
    for (const std::string& key : ReadSettingKeys(UserSection(user, kSuffixSettings), settingsFile)) {
        const bool dic = key.compare(0, 9, "SendToDic") == 0;
        const bool sd = key.compare(0, 8, "SendToSd") == 0;
        if ((!dic && !sd) || key.size() < 3)
            continue;
        // Only the last three characters of each SendToDic or SendToSd key are compared, as text.
        // With SendToDic007 and SendToSd012, 012 is the greatest, so the name is CD013; any key
        // ending in 100 or above stops with false.
        const std::string last = key.substr(key.size() - 3);
        if (last >= "100")
            return false;
        if (last > greatest)
            greatest = last;
    }
    // A user who never sent anything has no such keys yet: the first name is CD001.
    char text[16];
    std::snprintf(text, sizeof text, "CD%03d", std::atoi(greatest.c_str()) + 1);
    *name = text;
    return true;
}

TransferFlows::TransferFlows(TransferEnvironment env) : env_(std::move(env)) {}

int TransferFlows::Box(int textId, int captionId, plat::UINT flags) {
    // Modal on the main window, with text and caption from string resources; the button pressed is
    // returned.
    return plat::MessageBox(env_.window.GetSafeHwnd(), res::LoadString(textId),
                            res::LoadString(captionId), flags);
}

void TransferFlows::FocusTitle() {
    env_.window.FocusControl(res::IDC_CD_TITLE);
}

const char* TransferFlows::ErrorLogHead() const {
    // The format takes two strings: the CD title, then the message shown.
    return IsInternal(target_)
               ? "本体メモリへ「%s」を転送しようとするが操作エラーのメッセージ表示：「%s」(本体メモリ"
                 "への転送時のエラー)\n"
               : "メモリーカードへ「%s」を転送しようとするが操作エラーのメッセージ表示：「%s」(メモ"
                 "リーカードへの転送時のエラー)\n";
}

std::uint64_t TransferFlows::Estimate() const {
    const ModelInfo& model = env_.session.Model();
    // The block size of the medium being sent to; a 0 from the model is handled in
    // SendSizeEstimate.
    const std::uint32_t block =
        IsInternal(target_) ? model.internalBlockSize : model.cardBlockSize;
    return SendSizeEstimate(env_.front.PlayList(), env_.front.PlayList().Title(),
                            env_.front.State().bitRate, block);
}

// --- Commands 1019 and 1020 ------------------------------------------------------------------

bool TransferFlows::CommandWaits(plat::DWORD busyBits) const {
    // Any one of these makes a command wait: the session shutting down, one of the caller's busy
    // bits already set in the window mode, or a request still without its answer.
    return env_.session.IsTerminating() || (env_.window.GetMode() & busyBits) != 0 ||
           env_.session.IsRequestOutstanding();
}

void TransferFlows::OnSendCommand(Medium target) {
    MainWindow& w = env_.window;
    const plat::DWORD busy = BusyBit(target);
    // A request still in flight (the lists read after connecting, a capacity) answers first.
    if (CommandWaits(busy))
        return;
    // Without a connection or a CD read, the command clears its busy bit and does nothing else.
    if (!(w.GetMode() & kModeConnected) || !(w.GetMode() & kModeCdRead)) {
        w.SetMode(false, busy);
        return;
    }
    // Refused remains the outcome for every early stop in this method.
    outcome_ = SendOutcome::Refused;
    const std::string title = w.Controls().GetDlgItemText(res::IDC_CD_TITLE);
    if (title.empty()) {
        Box(env_.front.DiscInDrive() ? res::IDS_ENTER_TITLE : res::IDS_NO_CD,
            res::IDS_ERROR_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
        FocusTitle();
        return;
    }
    // kTitleBytes counts bytes of the title text, not characters.
    if (title.size() > kTitleBytes) {
        Box(res::IDS_TITLE_TOO_LONG, res::IDS_ERROR_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
        FocusTitle();
        return;
    }
    // The medium's busy bit is held for the rest of this method and cleared at its end on every
    // path.
    w.SetMode(true, busy);
    target_ = target;
    std::string contentName;
    if (!PcContentName(env_.currentUser ? env_.currentUser() : std::string(),
                       env_.settingsFile ? env_.settingsFile() : std::string(), &contentName)) {
        w.SetMode(false, busy);
        return;
    }
    const bool started = StartPhase1();
    // The CD poll timer is restarted whether or not the start succeeded.
    plat::SetTimer(w.GetSafeHwnd(), kCdPollTimer, kCdPollPeriod);
    if (!started)
        w.SetMode(false, busy);
    if (w.Controls().GetSelectedCount(res::IDC_TRACK_LIST) > 0 ||
        w.Controls().GetSelectedCount(IsInternal(target) ? res::IDC_INTERNAL_LIST
                                                         : res::IDC_CARD_LIST) > 0)
        FocusTitle();
    w.SetMode(false, busy);
    DiscardInputMessages();
}

bool TransferFlows::CdChangedStop() {
    RipState& state = env_.front.State();
    // cdChanged is cleared in both cases, so each check sees only changes since the previous one;
    // a missing disc counts as a change.
    if (state.cdChanged || !env_.front.DiscInDrive()) {
        Box(res::IDS_CD_CHANGED, res::IDS_SEND_CAPTION, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        state.cdChanged = false;
        outcome_ = SendOutcome::CdChanged;
        return true;
    }
    state.cdChanged = false;
    return false;
}

bool TransferFlows::StartPhase1() {
    MainWindow& w = env_.window;
    CQuorinLibLog& log = env_.log;
    SessionController& session = env_.session;
    cdTitle_ = w.Controls().GetDlgItemText(res::IDC_CD_TITLE);
    // Clearing the flag here means only a CD change after the title was read can stop the send.
    env_.front.State().cdChanged = false;
    const ModelInfo& model = session.Model();
    if (!IsSendAllowed("ZZONX", model.modelNumber, model.onOff, model.modelType)) {
        log.LogFormat(ErrorLogHead(), env_.front.PlayList().Title().c_str(),
                      res::LoadString(res::IDS_MODEL_REFUSES_AUDIO).c_str());
        Box(res::IDS_MODEL_REFUSES_AUDIO, res::IDS_ERROR_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
        FocusTitle();
        return false;
    }
    const bool internal = IsInternal(target_);
    if (Box(internal ? res::IDS_SEND_INTERNAL_QUESTION : res::IDS_SEND_CARD_QUESTION,
            res::IDS_SEND_CAPTION, plat::MB_YESNO | plat::MB_ICONEXCLAMATION) != plat::IDYES) {
        outcome_ = SendOutcome::Declined;
        FocusTitle();
        return false;
    }
    if (CdChangedStop())
        return false;
    deviceRoot_ = RootOf(target_);
    replaceExisting_ = false;
    CCdSlotTable& slots = session.Catalogue().Slots();
    // An existing title of the same name is replaced in its own folder once the user agrees.
    // Otherwise the first free folder is used, and no free folder means the medium is full.
    const std::string found = slots.FindByTitle(target_, cdTitle_);
    if (!found.empty()) {
        if (Box(res::IDS_REPLACE_QUESTION, res::IDS_WARNING_CAPTION,
                plat::MB_YESNO | plat::MB_ICONEXCLAMATION) != plat::IDYES) {
            outcome_ = SendOutcome::Declined;
            return false;
        }
        replaceExisting_ = true;
        folderName_ = found;
    } else {
        folderName_ = slots.FirstFreeFolder(target_);
        if (folderName_.empty()) {
            log.LogFormat("転送可能コンテンツ（100）オーバー：「%s」\n",
                          res::LoadString(res::IDS_TOO_MANY_TITLES).c_str());
            Box(res::IDS_TOO_MANY_TITLES,
                internal ? res::IDS_SEND_CAPTION : res::IDS_CD_TO_CARD_CAPTION,
                plat::MB_OK | plat::MB_ICONERROR);
            outcome_ = SendOutcome::TooManyTitles;
            return false;
        }
    }
    // Device paths use backslashes: the root, then the sound folder, then the title's folder.
    deviceFolderPath_ = deviceRoot_ + "\\" + obex::kSoundFolderName + "\\" + folderName_;
    log.LogFormat(internal ? "本体メモリへ「%s」を転送する\n" : "メモリーカードへ「%s」を転送する\n",
                  folderName_.c_str());
    session.SetCurrentMedium(target_);
    // Only the capacity request is issued here; its answer arrives later, and OnStartSendCapacity
    // continues the send in Phase2.
    if (!DOPS_GetCapacity(session.Context(), deviceRoot_.c_str(), w.GetSafeHwnd())) {
        log.LogText(internal ? "本体メモリへの空き容量取得(関数DOPS_GetCapacity)で通信エラー：辞書"
                               "側からの応答無し\n"
                             : "メモリーカードへの空き容量取得(関数DOPS_GetCapacity)で通信エラー："
                               "辞書側からの応答無し\n");
        outcome_ = SendOutcome::NoAnswer;
        session.ObexErrorProc();
        return false;
    }
    deleteSequence_ = false;
    // sendPending_ marks that a capacity answer belongs to this send, and outcome_ returns to None
    // while the answer is awaited.
    session.BeginRequest(STATE_STARTSEND);
    sendPending_ = true;
    outcome_ = SendOutcome::None;
    return true;
}

// --- Phase 2: the capacity answer -------------------------------------------------------------

void TransferFlows::ClearRunningTransfer() {
    // Drops the pointer to the running send dialog and the pending mark, and records the send as
    // refused by the device.
    runningSendDlg_ = nullptr;
    sendPending_ = false;
    outcome_ = SendOutcome::DeviceNg;
}

void TransferFlows::OnStartSendCapacity(const DopsCapacity& capacity) {
    sendPending_ = false;
    Phase2(capacity);
}

void TransferFlows::Phase2(const DopsCapacity& capacity) {
    MainWindow& w = env_.window;
    CQuorinLibLog& log = env_.log;
    RipFrontEnd& front = env_.front;
    CPlayList& list = front.PlayList();
    const bool internal = IsInternal(target_);
    auto noRoom = [&] {
        log.LogFormat("操作エラーのメッセージ表示：「%s」\n", res::LoadString(res::IDS_NO_ROOM).c_str());
        Box(res::IDS_NO_ROOM, res::IDS_SEND_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
        FocusTitle();
        outcome_ = SendOutcome::NoRoom;
    };
    // The size is checked twice: here against the title as read in StartPhase1, and again after
    // the title box's current text is stored, because the title's length is part of the estimate.
    if (TooBigForFreeSpace(Estimate(), capacity.free)) {
        noRoom();
        return;
    }
    // Only a card send asks the user to confirm the estimated size, and then checks again that the
    // CD did not change while the question was up.
    if (!internal) {
        char text[512];
        std::snprintf(text, sizeof text, res::LoadString(res::IDS_CARD_SIZE_QUESTION).c_str(),
                      EstimateMegabytes(list.Estimate(front.State().bitRate)));
        if (plat::MessageBox(w.GetSafeHwnd(), text, res::LoadString(res::IDS_CD_TO_CARD_CAPTION),
                             plat::MB_YESNO | plat::MB_ICONEXCLAMATION) != plat::IDYES) {
            outcome_ = SendOutcome::Declined;
            return;
        }
        if (CdChangedStop())
            return;
    }
    plat::PumpMessages();
    // The CD poll stops for the rip and the transfer. CleanUp starts it again, and so do the early
    // exits that skip CleanUp.
    plat::KillTimer(w.GetSafeHwnd(), kCdPollTimer);
    list.SetTitle(w.Controls().GetDlgItemText(res::IDC_CD_TITLE), list.TitleStored());
    if (TooBigForFreeSpace(Estimate(), capacity.free)) {
        // The poll stopped above runs again: the CD in the drive must stay watched.
        plat::SetTimer(w.GetSafeHwnd(), kCdPollTimer, kCdPollPeriod);
        noRoom();
        return;
    }
    std::string artist, album;
    // A folder of the player's own rips for this artist and album is moved aside first, so this
    // rip does not mix with it.
    const bool guarded = RipFolderGuard(&artist, &album);

    const int rip = front.RunRippingDialog();
    bool playlistFailed = false;
    int result = -1;
    bool done = false;
    if (rip == kRipDone) {
        front.ShowRipOutcome(rip);
        const std::string& folder = front.State().ripFolder;
        const ModelInfo& model = env_.session.Model();
        const BlockSizes blocks{model.internalBlockSize, model.cardBlockSize};
        // The ripped files are measured against both media's block sizes, and the playlist is then
        // written from them.
        MeasureTrackFiles(list, folder, blocks);
        if (!WritePlaylist(list, folder, w.Controls().GetDlgItemText(res::IDC_CD_TITLE), blocks)) {
            playlistFailed = true;
        } else {
            result = Transfer();
            done = outcome_ == SendOutcome::Sent;
        }
    } else if (rip == kRipNoPlayer) {
        front.ShowRipOutcome(rip);
        plat::SetTimer(w.GetSafeHwnd(), kCdPollTimer, kCdPollPeriod);
        outcome_ = SendOutcome::RipFailed;
        if (guarded)
            RestoreRipFolder(artist, album);
        return;
    } else {
        front.ShowRipOutcome(rip);
        outcome_ = rip == kRipCancelled ? SendOutcome::RipCancelled : SendOutcome::RipFailed;
    }
    // Runs for a finished rip and for a cancelled or failed one alike: the rip folder is emptied
    // and the ripping library restarted.
    CleanUp();
    // The player's own rips kept aside go back whatever became of the send: left in this
    // run's backup folder, they would be deleted with it when the program ends.
    if (guarded && !done)
        RestoreRipFolder(artist, album);
    auto stopped = [&] {
        log.LogFormat("転送キャンセルのメッセージ表示：「%s」\n",
                      res::LoadString(res::IDS_TRANSFER_STOPPED).c_str());
        Box(res::IDS_TRANSFER_STOPPED, res::IDS_SEND_CAPTION, plat::MB_OK | plat::MB_ICONEXCLAMATION);
        outcome_ = SendOutcome::TransferStopped;
    };
    if (rip != kRipDone)
        return;
    if (playlistFailed) {
        stopped();
        return;
    }
    SessionController& session = env_.session;
    // A finished send restores the folder inside SendSucceeded, which is why the restore above
    // skips it.
    if (done) {
        SendSucceeded(artist, album);
        return;
    }
    // Each failure code goes to its own session procedure: a timeout, a file refused by the
    // device, or an unanswered request. A failed verification only shows a message, and any other
    // code, a user's cancel included, shows the stopped message.
    switch (result) {
        case kSendTimeout:
            outcome_ = SendOutcome::Timeout;
            session.TimeoutProc(true);
            break;
        case kSendFileNg:
            outcome_ = SendOutcome::DeviceNg;
            session.DisConnectProc(true);
            break;
        case kSendNoAnswer:
            outcome_ = SendOutcome::NoAnswer;
            session.ObexErrorProc();
            break;
        case kSendVerifyFailed:
            log.LogFormat("転送後確認エラーのメッセージ表示：「%s」\n",
                          res::LoadString(res::IDS_SEND_VERIFY_FAILED).c_str());
            Box(res::IDS_SEND_VERIFY_FAILED, res::IDS_SEND_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
            outcome_ = SendOutcome::VerifyFailed;
            break;
        default:
            stopped();
            break;
    }
}

PlayerBackup* TransferFlows::GuardBackup(const std::string& artist, const std::string& album) {
    PlayerBackup* backup = env_.backup ? env_.backup() : nullptr;
    // There is no guard without a backup provider, a backup folder, a rip folder, and two names
    // that IsFolderName accepts; the same test decides both the backup and the restore.
    if (!backup || !env_.playerBackupFolder || env_.playerBackupFolder().empty() ||
        env_.front.State().ripFolder.empty() || !IsFolderName(artist) || !IsFolderName(album))
        return nullptr;
    return backup;
}

bool TransferFlows::RipFolderGuard(std::string* artist, std::string* album) {
    RipFrontEnd& front = env_.front;
    const int drive = front.State().driveIndex;
    // The artist and the title are read from the ripping library for the current drive.
    QueryText([&](int size, char* b, int* n) { return front.Library().GetAuthorOfCdMedia(drive, size, b, n); },
              artist);
    QueryText([&](int size, char* b, int* n) { return front.Library().GetTitleOfCdMedia(drive, size, b, n); },
              album);
    PlayerBackup* backup = GuardBackup(*artist, *album);
    if (!backup)
        return false;
    const std::string source = JoinPath(front.State().ripFolder, *artist, *album);
    std::error_code ec;
    // Nothing is moved when no earlier rip of this album exists.
    if (!fs::is_directory(HostPath(source), ec))
        return false;
    const std::string destination = JoinPath(env_.playerBackupFolder(), *artist, *album);
    backup->RunBackupRestore(env_.window.GetSafeHwnd(), PlayerBackup::kBackup, false, source,
                             destination);
    fs::remove(HostPath(source), ec);  // only an emptied folder goes
    return true;
}

void TransferFlows::RestoreRipFolder(const std::string& artist, const std::string& album) {
    PlayerBackup* backup = GuardBackup(artist, album);
    if (!backup)
        return;
    const std::string saved = JoinPath(env_.playerBackupFolder(), artist, album);
    std::error_code ec;
    // Restores only when the saved folder exists.
    if (fs::is_directory(HostPath(saved), ec))
        backup->RunBackupRestore(env_.window.GetSafeHwnd(), PlayerBackup::kRestore, false, saved,
                                 JoinPath(env_.front.State().ripFolder, artist, album));
}

int TransferFlows::Transfer() {
    SendInputs in;
    in.target = target_;
    in.deviceRoot = deviceRoot_;
    in.context = env_.session.Context();
    in.pcFolder = env_.front.State().ripFolder;
    in.folderName = folderName_;
    in.deviceFolderPath = deviceFolderPath_;
    in.audioFolder = deviceRoot_ + "\\" + obex::kSoundFolderName;
    in.cdTitle = cdTitle_;
    in.replaceExisting = replaceExisting_;
    in.workFolder = env_.session.WorkFolder().string();
    CSendDlg dlg(std::move(in), env_.log);
    // runningSendDlg_ points at this stack object only while its modal loop runs, and is cleared
    // before the object goes out of scope.
    runningSendDlg_ = &dlg;
    if (sendDialogOpened)
        sendDialogOpened(dlg);
    dlg.DoModal(env_.window.GetSafeHwnd());
    runningSendDlg_ = nullptr;
    if (sendDialogClosed)
        sendDialogClosed();
    if (!dlg.Done())
        FocusTitle();
    // Sent only when the dialog reports done; the raw result is returned so that Phase2 can tell
    // the failures apart.
    outcome_ = dlg.Done() ? SendOutcome::Sent : SendOutcome::TransferStopped;
    return dlg.Result();
}

void TransferFlows::CleanUp() {
    // Pending messages are processed before the rip folder's contents are removed.
    plat::PumpMessages();
    RipFrontEnd& front = env_.front;
    const std::string folder = front.State().ripFolder;
    if (!folder.empty()) {
        std::error_code ec;
        const fs::path host = HostPath(folder);
        // Every entry inside the rip folder is removed, but the folder itself stays. The first
        // failure ends the sweep, because the error code stops the loop.
        for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec))
            fs::remove_all(it->path(), ec);
    }
    // With no disc left in the drive, the CD view is marked to reload.
    if (!front.DiscInDrive())
        front.View().MarkReload();
    front.RestartRipLibrary(true);
    plat::SetTimer(env_.window.GetSafeHwnd(), kCdPollTimer, kCdPollPeriod);
}

void TransferFlows::SendSucceeded(const std::string& artist, const std::string& album) {
    SessionController& session = env_.session;
    DeviceCatalogue& catalogue = session.Catalogue();
    // A replacement drops the old entries for the folder before the new title is recorded under
    // the same folder name.
    if (replaceExisting_) {
        catalogue.Titles(target_).Remove(folderName_);
        catalogue.Slots().Remove(target_, folderName_);
    }
    catalogue.Titles(target_).SetTitle(folderName_, cdTitle_);
    catalogue.Slots().Add(target_, folderName_, cdTitle_);
    catalogue.RebuildTitleList(target_, env_.window);
    RestoreRipFolder(artist, album);
    std::vector<std::string> slots;
    // Only an internal send names its folder for the refresh; a card refresh gets an empty list.
    if (IsInternal(target_))
        slots.push_back(folderName_);
    session.StartRefresh(target_, std::move(slots));
    outcome_ = SendOutcome::Sent;
    // The notice flag is up exactly as long as the success message box is open.
    session.SetModalNoticeUp(true);
    plat::MessageBox(env_.window.GetSafeHwnd(), res::LoadString(res::IDS_SEND_DONE), "", plat::MB_OK);
    session.SetModalNoticeUp(false);
}

// --- Deleting ---------------------------------------------------------------------------------

std::vector<int> TransferFlows::SelectedRows(Medium medium) const {
    const int list = IsInternal(medium) ? res::IDC_INTERNAL_LIST : res::IDC_CARD_LIST;
    std::vector<int> rows;
    // Rows come in ascending order; starting from -1 lets row 0 be found too.
    for (int row = env_.window.Controls().GetNextItem(list, -1, plat::LVNI_SELECTED); row >= 0;
         row = env_.window.Controls().GetNextItem(list, row, plat::LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

void TransferFlows::OnDeleteCommand(Medium target) {
    MainWindow& w = env_.window;
    const plat::DWORD focusBit = IsInternal(target) ? kModeFocusInternal : kModeFocusCard;
    // A request still in flight (the refresh loop after a send, a capacity) answers first.
    if (CommandWaits(kModeInternalBusy | kModeCardBusy) || !(w.GetMode() & kModeConnected))
        return;
    if (!(w.GetMode() & focusBit) || w.IsNoticeUp())
        return;
    deleteTarget_ = target;
    deleted_ = 0;
    deleteFailed_ = false;
    // runSize_ is the selection count when the command starts; together with deleted_ it decides
    // whether to ask again.
    runSize_ = static_cast<int>(SelectedRows(target).size());
    // True means a title was deleted or the attempt timed out, and the focus bit is cleared either
    // way.
    if (DeleteSelectedTitle()) {
        w.SetMode(false, focusBit);
        if (w.Controls().IsWindowEnabled(res::IDC_CD_TITLE))
            FocusTitle();
    } else if (SelectedRows(target).empty()) {
        w.SetMode(false, focusBit);
        w.UpdateDeleteButton();
    }
}

bool TransferFlows::DeleteSelectedTitle() {
    MainWindow& w = env_.window;
    SessionController& session = env_.session;
    CQuorinLibLog& log = env_.log;
    const Medium target = deleteTarget_;
    const bool internal = IsInternal(target);
    const std::vector<int> rows = SelectedRows(target);
    TitleCatalogue& titles = session.Catalogue().Titles(target);
    // The selected row must index the catalogue; a stale selection ends the sequence.
    if (rows.empty() || rows.front() >= titles.Count()) {
        deleteSequence_ = false;
        return false;
    }
    const int row = rows.front();
    const std::string rowFolder = titles.folders[row];
    const std::string title = session.Catalogue().Slots().GetTitle(target, rowFolder);
    // Only the first deletion of a run asks. With three rows selected, the question comes before
    // the first, and the next two go ahead without asking.
    if (runSize_ < 2 || deleted_ == 0) {
        if (Box(internal ? res::IDS_DELETE_INTERNAL_QUESTION : res::IDS_DELETE_CARD_QUESTION,
                res::IDS_DELETE_CAPTION, plat::MB_YESNO | plat::MB_ICONEXCLAMATION) != plat::IDYES) {
            if (env_.front.DiscInDrive()) {
                FocusTitle();
                w.SetMode(false, kModeFocusInternal | kModeFocusCard);
            } else {
                w.FocusControl(internal ? res::IDC_INTERNAL_LIST : res::IDC_CARD_LIST);
                w.SetMode(true, internal ? kModeFocusInternal : kModeFocusCard);
            }
            w.UpdateDeleteButton();
            deleteSequence_ = false;
            return false;
        }
    }
    // The folder is looked up again by title, falling back to the row's folder when the title is
    // not found.
    std::string folder = session.Catalogue().Slots().FindByTitle(target, title);
    if (folder.empty())
        folder = rowFolder;
    const std::string root = RootOf(target);
    const std::string user = env_.currentUser ? env_.currentUser() : std::string();
    const std::string settings = env_.settingsFile ? env_.settingsFile() : std::string();
    std::string contentId = folder;
    // The content id is the settings entry that names this folder (the last match when several
    // do), or else the folder name itself.
    for (const SendToEntry& e :
         ReadSendToEntries(user, internal ? SendToKind::Dic : SendToKind::Sd, settings)) {
        if (e.value == folder)
            contentId = e.contentName;
    }
    DeleteInputs in;
    in.context = session.Context();
    in.target = target;
    in.title = title;
    in.deviceFolderPath = root + "\\" + obex::kSoundFolderName + "\\" + folder;
    in.folderName = folder;
    in.audioFolder = root + "\\" + obex::kSoundFolderName;
    in.descriptor = MakeContentDescriptor(contentId, folder);
    sendPending_ = false;
    CBackDlg dlg(std::move(in), log);
    dlg.DoModal(w.GetSafeHwnd());
    // A timeout ends the run but returns true, as a completed deletion does.
    if (dlg.Result() == DOPS_TIMEOUT) {
        deleteFailed_ = true;
        deleteSequence_ = false;
        session.TimeoutProc(true);
        return true;
    }
    if (!dlg.Done()) {
        deleteFailed_ = true;
        deleteSequence_ = false;
        // CBackDlg reports a refused path change or removal as kDialogNoAnswer, so only a refused
        // start or end reaches DisConnectProc; other codes show the stopped message.
        if (dlg.Result() == DOPS_NG) {
            session.DisConnectProc(true);
        } else if (dlg.Result() == kDialogNoAnswer) {
            session.ObexErrorProc();
        } else {
            log.LogFormat("コンテンツを戻す失敗のメッセージ表示：「%s」\n",
                          res::LoadString(res::IDS_TRANSFER_STOPPED).c_str());
            Box(res::IDS_TRANSFER_STOPPED, res::IDS_DELETE_CAPTION,
                plat::MB_OK | plat::MB_ICONEXCLAMATION);
        }
        return false;
    }
    log.LogFormat(internal ? "本体メモリから「%s」を戻す\n" : "メモリーカードから「%s」を戻す\n",
                  folder.c_str());
    // The slot, the list row, the catalogue entry and the settings record are all removed only
    // after the device confirms.
    session.Catalogue().Slots().Remove(target, folder);
    w.Controls().DeleteItem(internal ? res::IDC_INTERNAL_LIST : res::IDC_CARD_LIST, row);
    titles.Remove(folder);
    RemoveSendToEntry(user, internal ? SendToKind::Dic : SendToKind::Sd, contentId, folder, settings);
    ++deleted_;
    // The sequence stays on, so ContinueWaitingFlow deletes the next selected row; a capacity
    // request for the medium is issued next.
    deleteSequence_ = true;
    session.SetCurrentMedium(target);
    if (!internal && session.IsCardCapacityWanted())
        session.RequestCapacityAfterRemoval();
    else
        session.RequestCapacity(internal);
    return true;
}

bool TransferFlows::ContinueWaitingFlow() {
    if (!deleteSequence_)
        return false;
    // An emptied selection ends the sequence.
    if (SelectedRows(deleteTarget_).empty()) {
        deleteSequence_ = false;
        return false;
    }
    // The return value is not used here; true only says another attempt was made.
    DeleteSelectedTitle();
    return true;
}

void TransferFlows::ClearWaitingFlag(Medium medium) {
    // Only the medium being deleted from clears the flag.
    if (medium == deleteTarget_)
        deleteSequence_ = false;
}

// --- Formatting the card ----------------------------------------------------------------------

bool TransferFlows::OnFormatCommand() {
    SessionController& session = env_.session;
    MainWindow& w = env_.window;
    // Not while a send or delete runs or a request is still in flight.
    if (CommandWaits(kModeInternalBusy | kModeCardBusy))
        return false;
    target_ = Medium::Card;
    // Both questions default to No, and both must be answered Yes.
    const plat::UINT ask = plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2;
    if (Box(res::IDS_FORMAT_QUESTION, res::IDS_FORMAT_CAPTION, ask) != plat::IDYES ||
        Box(res::IDS_FORMAT_LOSS_QUESTION, res::IDS_FORMAT_CAPTION, ask) != plat::IDYES)
        return false;
    bool ok = false;
    // When connected, the format runs now. Otherwise the connect is started with formatPending_
    // set, and true is returned for a format still to come.
    if (session.IsSessionOpen() && session.IsConnected()) {
        ok = Format();
        formatPending_ = false;
    } else {
        formatPending_ = true;
        connectedForFormat_ = true;
        sendPending_ = false;
        deleteSequence_ = false;
        session.OnConnectCommand();
        // If the session did not open, the pending marks are undone and the command fails.
        if (!session.IsSessionOpen()) {
            formatPending_ = false;
            connectedForFormat_ = false;
            return false;
        }
        return true;  // the session formats once its card check is done
    }
    // After a successful format, the card's present and focus bits are cleared and the delete
    // button is updated.
    if (ok && session.IsCardPresent()) {
        w.SetMode(false, kModeCardPresent);
        w.SetMode(false, kModeFocusCard);
        w.UpdateDeleteButton();
    }
    return ok;
}

bool TransferFlows::RunFormat() {
    return Format();
}

void TransferFlows::AfterRefreshFormat() {}

bool TransferFlows::Format() {
    SessionController& session = env_.session;
    MainWindow& w = env_.window;
    CQuorinLibLog& log = env_.log;
    // Without a card, the error is shown and nothing is sent to the device.
    if (!session.IsCardPresent()) {
        log.LogFormat("操作エラーのメッセージ表示：「%s」\n", res::LoadString(res::IDS_NO_CARD).c_str());
        Box(res::IDS_NO_CARD, res::IDS_FORMAT_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
        return false;
    }
    CUnderFormatDlg dlg(session.Context());
    dlg.DoModal(w.GetSafeHwnd());
    // The session clears its pending mark before it runs the format; what counts here is
    // that this format made the connection.
    const bool pending = formatPending_ || connectedForFormat_;
    connectedForFormat_ = false;
    if (dlg.Result() == DOPS_TIMEOUT) {
        session.TimeoutProc(true);
        return false;
    }
    if (dlg.Done()) {
        // The settings records are cleared before the catalogue, because ForgetCardTitles reads
        // the card's folders and titles from it.
        ForgetCardTitles();
        session.Catalogue().Clear(Medium::Card);
        w.SetTitleRows(Medium::Card, {});
        w.SetGauge(Medium::Card, 0);
        // When this format made the connection, the connection is dropped again (or the session is
        // closed if the disconnect cannot be requested), and no formatted notice is shown.
        if (pending) {
            formatPending_ = false;
            if (!session.RequestDisconnect())
                session.CloseSession();
        } else {
            Box(res::IDS_CARD_FORMATTED, res::IDS_FORMAT_CAPTION, plat::MB_OK | plat::MB_ICONWARNING);
        }
        return true;
    }
    log.LogFormat("メモリーカードフォーマットエラーのメッセージ表示：「%s」\n",
                  res::LoadString(res::IDS_FORMAT_FAILED).c_str());
    Box(res::IDS_FORMAT_FAILED, res::IDS_FORMAT_CAPTION, plat::MB_OK | plat::MB_ICONERROR);
    // A failed format disconnects, passing false to DisConnectProc where the send and delete paths
    // pass true.
    session.DisConnectProc(false);
    return false;
}

void TransferFlows::ForgetCardTitles() {
    DeviceCatalogue& catalogue = env_.session.Catalogue();
    const TitleCatalogue& card = catalogue.Titles(Medium::Card);
    const std::string user = env_.currentUser ? env_.currentUser() : std::string();
    const std::string settings = env_.settingsFile ? env_.settingsFile() : std::string();
    // Without a settings file, only the PC content flags are changed.
    const bool haveSettings = !settings.empty() && SettingsFileExists(settings);
    if (haveSettings) {
        // As a deletion does for one title: the record that names the folder, or the record
        // named by the folder.
        const std::vector<SendToEntry> entries = ReadSendToEntries(user, SendToKind::Sd, settings);
        for (const std::string& folder : card.folders) {
            std::string contentId = folder;
            for (const SendToEntry& e : entries) {
                if (e.value == folder)
                    contentId = e.contentName;
            }
            RemoveSendToEntry(user, SendToKind::Sd, contentId, folder, settings);
        }
    }
    // PC content marked as sent to the card loses the mark when its content name or CD title is
    // among the card's entries; its settings record goes too when the file exists.
    for (PcContent& content : catalogue.PcContents()) {
        if (!content.sentToCard)
            continue;
        const bool listed = card.IndexOf(content.contentName) >= 0 ||
                            std::find(card.titles.begin(), card.titles.end(), content.cdTitle) !=
                                card.titles.end();
        if (!listed)
            continue;
        if (haveSettings)
            RemoveSendToEntry(user, SendToKind::Sd, content.contentName, content.cdTitle, settings);
        content.sentToCard = false;
    }
}

}  // namespace sonabrix
