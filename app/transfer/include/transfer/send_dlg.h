// The transfer dialog (226): sends the files of the PC CD folder into one CD folder of the
// dictionary's internal memory or card, step by step on the device library's completion
// message, and ends with a result code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/main_window.h"
#include "base/oplog.h"
#include "devops/dops.h"
#include "platform/dialog.h"
#include "platform/ui_port.h"

namespace sonabrix {

// Result codes of the transfer dialog.
inline constexpr int kSendOk = 0;          // with the done flag: every file arrived
inline constexpr int kSendCancelled = 70;  // the user cancelled
inline constexpr int kSendTimeout = 80;    // the dictionary stopped answering
inline constexpr int kSendFileNg = 20;     // the dictionary refused a file
inline constexpr int kSendNoAnswer = 999;  // a request was refused, or a PC-side file error
// Ours: the listing read after the transfer lacks a file that was sent.
inline constexpr int kSendVerifyFailed = 40001;

inline constexpr const char* kListingFileName = "Contents.bin";

// Builds the 138-byte content descriptor: `id` (at most 8 bytes) and `name` (at most 128
// bytes), each cut there, zero-terminated and zero-padded.
DopsContentName MakeContentDescriptor(const std::string& id, const std::string& name);

// The files of a PC CD folder that a send transfers: "playlist.htm" (exact case) and every
// ".mv2" file (any case), as (name, full path), in name order.
std::vector<std::pair<std::string, std::string>> SendQueue(const std::string& pcFolder);

struct SendInputs {
    Medium target = Medium::Internal;
    std::string deviceRoot;        // "\_INTERNAL_00" or "\_SD_00"
    DopsContext* context = nullptr;
    std::string pcFolder;          // the PC CD folder (path text, ending in a separator)
    std::string folderName;        // "CD001".."CD100": content id
    std::string deviceFolderPath;  // device root \SOUND\folder
    std::string audioFolder;       // device root \SOUND
    std::string cdTitle;           // ANSI, at most 128 bytes
    bool replaceExisting = false;
    bool skipPcCheck = false;      // sendCheckMode 1
    std::string workFolder;        // where "Contents.bin" goes (host path)
};

class CSendDlg : public plat::Dialog {
  public:
    // Steps of the dialog's completion handler.
    enum Step {
        kStepNone = 0,
        kStepInFolder = 1,
        kStepFile = 2,
        kStepLastFile = 3,
        kStepBackInFolder = 4,
        kStepContentStarted = 5,
        kStepEnded = 12,
        kStepAtRoot = 13,
        kStepListed = 14,
        kStepAbortDone = 16,
        kStepCancelEnded = 17,
        kStepInAudioFolder = 21,
        kStepOldRemoved = 22,
    };
    // Progress as the caption shows it: files sent + 1, file count, percent of this file.
    using ProgressObserver = std::function<void(int file, int count, int percent)>;

    CSendDlg(SendInputs inputs, CQuorinLibLog& log);
    ~CSendDlg() override;

    int Result() const { return result_; }
    bool Done() const { return done_; }
    // Replacing: the old folder was removed before the new files went out.
    bool OldFolderGone() const { return oldFolderGone_; }
    int Step_() const { return step_; }
    void SetProgressObserver(ProgressObserver observer) { observer_ = std::move(observer); }
    // The cancel button as a click (ignored while it is disabled).
    void RequestCancel();

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnTimer(plat::UINT_PTR id) override;
    void OnClose() override {}
    void OnOK() override {}
    void OnCancel() override {}
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    void OnCompletion(int code, plat::LPARAM lParam);
    void PcPreCheck();
    void Finish(int code);
    bool SendNext(int nextStep);
    void CloseFile();
    void OnContentStarted(int code);
    void OnFileDone(int code, bool last);
    void OnListed(int code);

    SendInputs in_;
    CQuorinLibLog& log_;
    ProgressObserver observer_;
    std::vector<std::pair<std::string, std::string>> queue_;
    std::size_t next_ = 0;
    int sent_ = 0;
    int step_ = kStepNone;
    int result_ = kSendNoAnswer;
    bool done_ = false;
    bool oldFolderGone_ = false;
    bool cancelRequested_ = false;
    bool verifyFailed_ = false;
    std::FILE* file_ = nullptr;
    std::FILE* listing_ = nullptr;
    std::unique_ptr<plat::KeepScreenAwake> screenAwake_;  // while timer 201 runs
};

}  // namespace sonabrix
