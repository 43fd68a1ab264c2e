/*
 * Builds the ripping front end and the four thin adapters that sit in front of it.
 * MakeRippingParts creates one shared RipFrontEnd and uses the tavik library when no library is
 * passed in. It hands the same shared pointer to Start, Store, Drive and Router, so all of them
 * act on one front end and keep it alive. Each adapter forwards every call of its interface to the
 * front end, or to the front end's play list, view or drives, and adds no logic of its own.
 */
#include "ripfront/ripping_parts.h"

#include "ripfront/tavik_library.h"

namespace sonabrix {
namespace {

class Start final : public RippingStart {
  public:
    explicit Start(std::shared_ptr<RipFrontEnd> f) : f_(std::move(f)) {}
    int WmpGetVersion(int* major, int* minor, int* build, int* revision) override {
        return f_->WmpGetVersion(major, minor, build, revision);
    }
    // The window handle is dropped: the front end starts from the data folder alone. Its
    // StartResult is narrowed to the code and the no-drive flag.
    Result Init(plat::HWND, const std::string& dataFolder) override {
        RipFrontEnd::StartResult r = f_->StartRipLibrary(dataFolder);
        return {r.code, r.noDrive};
    }
    void Deinit() override { f_->StopRipLibrary(); }
    // The folder is read from the front end's state on every call, not cached here.
    std::string RipWorkFolder() const override { return f_->State().ripFolder; }

  private:
    std::shared_ptr<RipFrontEnd> f_;
};

class Store final : public CdInfoStore {
  public:
    explicit Store(std::shared_ptr<RipFrontEnd> f) : f_(std::move(f)) {}
    bool InitStore(const std::string& dataFolder) override {
        return f_->PlayList().InitStore(dataFolder);
    }
    void SaveEdits() override { f_->View().SaveEdits(); }
    void OnPollTimer() override { f_->OnPollTimer(); }

  private:
    std::shared_ptr<RipFrontEnd> f_;
};

class Drive final : public DriveSelection {
  public:
    explicit Drive(std::shared_ptr<RipFrontEnd> f) : f_(std::move(f)) {}
    void SelectDriveFromSettings() override { f_->Drives().RestoreDriveSelection(); }

  private:
    std::shared_ptr<RipFrontEnd> f_;
};

class Router final : public RippingRouter {
  public:
    explicit Router(std::shared_ptr<RipFrontEnd> f) : f_(std::move(f)) {}
    bool OnRipMessage(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override {
        return f_->OnRipMessage(msg, wParam, lParam);
    }
    bool OnRipCommand(int id, int code) override { return f_->OnCommand(id, code); }
    bool OnRipNotify(int id, plat::NMHDR* header, plat::LRESULT* result) override {
        return f_->OnNotify(id, header, result);
    }
    bool DiscInDrive() override { return f_->DiscInDrive(); }

  private:
    std::shared_ptr<RipFrontEnd> f_;
};

}  // namespace

RippingParts MakeRippingParts(MainWindow& window, CQuorinLibLog& log, RipFrontEnd::Hooks hooks,
                              std::unique_ptr<RipLibrary> library) {
    RippingParts parts;
    // A null library selects the tavik-backed implementation.
    if (!library)
        library = MakeTavikLibrary();
    // The library and the hooks are moved into the front end, so the caller's library pointer is
    // empty from here on.
    parts.frontEnd =
        std::make_shared<RipFrontEnd>(window, log, std::move(library), std::move(hooks));
    // Each adapter holds its own copy of the shared pointer. The front end therefore lives until
    // parts.frontEnd and all four adapters are gone.
    parts.start = std::make_unique<Start>(parts.frontEnd);
    parts.store = std::make_unique<Store>(parts.frontEnd);
    parts.drive = std::make_unique<Drive>(parts.frontEnd);
    parts.router = std::make_unique<Router>(parts.frontEnd);
    return parts;
}

}  // namespace sonabrix
