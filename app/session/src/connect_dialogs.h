// The two modal dialogs of a connection: CFirstDialog (155) waits for the dictionary to appear
// by trying DOPS_Init once a second; CUnderConnectDlg (156) connects and reads the model record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/oplog.h"
#include "devops/dops.h"
#include "platform/dialog.h"
#include "session/intermediate_file.h"
#include "session/model_info.h"

namespace sonabrix {

inline constexpr plat::UINT_PTR kInitTimer = 1;
inline constexpr plat::UINT kInitPollMs = 1000;

// Results of CUnderConnectDlg.
inline constexpr int kConnectOk = 0;
inline constexpr int kConnectTimeout = 80;
inline constexpr int kConnectNotConnected = 100;
inline constexpr int kConnectUnusable = 200;

// Shows the start message and polls DOPS_Init every second until it succeeds (result 0). The
// window's close box ends it with IDCANCEL; no key closes it.
class CFirstDialog : public plat::Dialog {
  public:
    CFirstDialog(DopsContext* context, const std::int8_t* timeouts,
                 const DopsTransportSettings* transport, std::string message);
    bool Initialised() const { return initialised_; }

  protected:
    bool OnInitDialog() override;
    void OnTimer(plat::UINT_PTR id) override;
    void OnClose() override;
    bool PreTranslateMessage(plat::MSG& msg) override;

  private:
    DopsContext* context_;
    const std::int8_t* timeouts_;
    const DopsTransportSettings* transport_;
    std::string message_;
    bool initialised_ = false;
};

// Connects (DOPS_Connect), then reads "_Model" into `model`. Ends with kConnectOk once
// connected and identified, kConnectTimeout, kConnectNotConnected or kConnectUnusable (the
// OBEX connection exists but the model could not be read). Cannot be closed by keys or the
// system menu.
class CUnderConnectDlg : public plat::Dialog {
  public:
    CUnderConnectDlg(DopsContext* context, const ModelInfo& model, CQuorinLibLog& log,
                     std::filesystem::path workFolder);
    ~CUnderConnectDlg() override;

    bool Connected() const { return connected_; }
    // 100 until the OBEX connection exists, 200 from then on.
    int InternalResult() const { return result_; }
    const ModelInfo& Model() const { return model_; }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnClose() override;
    bool PreTranslateMessage(plat::MSG& msg) override;
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    void OnDeviceCompletion(plat::WPARAM code);
    void Finish(int result);

    DopsContext* context_;
    ModelInfo model_;
    CQuorinLibLog& log_;
    std::filesystem::path workFolder_;
    UniqueFile file_;
    int step_ = 0;
    int result_ = kConnectNotConnected;
    bool connected_ = false;
    bool ended_ = false;
};

}  // namespace sonabrix
