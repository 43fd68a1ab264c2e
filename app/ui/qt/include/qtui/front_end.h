// The Qt front end of the main program: the platform's message loop driven from Qt's event
// loop, and the UI port answered by Qt (message boxes, wait cursor, help, a view for every
// dialog that opens).
//
// Usage (the program's main):
//   QApplication app(argc, argv);
//   auto port = sonabrix::qtui::InstallQtFrontEnd();   // on the GUI thread, before any dialog
//   sonabrix::RunMainProgram(options, env);             // the platform loops now run Qt too
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui_port.h"

class QWidget;

namespace sonabrix::qtui {

class QtUiPort : public plat::UiPort {
  public:
    QtUiPort();
    ~QtUiPort() override;

    int MessageBox(plat::HWND owner, const std::string& text, const std::string& caption,
                   plat::UINT flags) override;
    void DialogOpened(plat::Dialog& dialog) override;
    void DialogClosed(plat::Dialog& dialog) override;
    void SetWaitCursor(bool on) override;
    bool OpenHelp(const std::string& htmlPath) override;
    // Holds the desktop's screen-saver inhibit (freedesktop, session bus) while on.
    void KeepScreenAwake(bool on) override;

    // Answers boxes without showing them when the hook returns a value (screenshots, tests,
    // unattended runs). Called on the GUI thread with the box's UTF-8 text and caption.
    using BoxHook = std::function<std::optional<int>(const std::string& text,
                                                     const std::string& caption, plat::UINT flags)>;
    void SetBoxHook(BoxHook hook) { boxHook_ = std::move(hook); }
    // Called on the GUI thread after the view of a dialog is shown.
    void SetViewHook(std::function<void(plat::Dialog&, QWidget&)> hook) {
        viewHook_ = std::move(hook);
    }

    // The view of a dialog window, nullptr when it has none.
    QWidget* ViewFor(plat::HWND hwnd) const;

  private:
    struct Views;
    std::unique_ptr<Views> views_;
    BoxHook boxHook_;
    std::function<void(plat::Dialog&, QWidget&)> viewHook_;
};

// Installs the Qt loop driver for the calling (GUI) thread and a QtUiPort for the process,
// loads Qt's Chinese texts and the program's font, and returns the port.
std::shared_ptr<QtUiPort> InstallQtFrontEnd();

// Runs `body` inside a Qt loop of its own (a QMessageBox, a popup menu) while the platform's
// posted messages and timers keep being dispatched, as Windows' own modal loops do.
void RunForeignLoop(const std::function<void()>& body);

}  // namespace sonabrix::qtui
