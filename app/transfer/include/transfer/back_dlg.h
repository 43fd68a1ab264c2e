// The delete dialog (169) that removes one CD folder from the dictionary, and the format
// dialog (171) that formats its memory card. Neither can be cancelled; each ends with a
// result code: 0 with the done flag on success, 80 time-out, 20 NG, 999 no answer, another
// code the NG code of a step.
#pragma once

#include <string>

#include "base/main_window.h"
#include "base/oplog.h"
#include "devops/dops.h"
#include "platform/dialog.h"

namespace sonabrix {

inline constexpr int kDialogNoAnswer = 999;

struct DeleteInputs {
    DopsContext* context = nullptr;
    Medium target = Medium::Internal;
    std::string title;              // shown cut to 36 bytes
    std::string deviceFolderPath;   // root \SOUND\folder
    std::string folderName;         // the entry removed from the audio folder
    std::string audioFolder;        // root \SOUND
    DopsContentName descriptor{};
    bool commonFolder = false;      // 0 for CD titles
};

class CBackDlg : public plat::Dialog {
  public:
    CBackDlg(DeleteInputs inputs, CQuorinLibLog& log);
    int Result() const { return result_; }
    bool Done() const { return done_; }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnClose() override {}
    void OnOK() override {}
    void OnCancel() override {}
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    void OnCompletion(int code);
    void Finish(int code);

    DeleteInputs in_;
    CQuorinLibLog& log_;
    int step_ = 0;
    int result_ = kDialogNoAnswer;
    bool done_ = false;
};

class CUnderFormatDlg : public plat::Dialog {
  public:
    explicit CUnderFormatDlg(DopsContext* context);
    int Result() const { return result_; }
    bool Done() const { return done_; }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnClose() override {}
    void OnOK() override {}
    void OnCancel() override {}
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    void Finish(int code);

    DopsContext* context_;
    bool accepted_ = false;
    int result_ = kDialogNoAnswer;
    bool done_ = false;
};

}  // namespace sonabrix
