// What every view of a dialog shares: the dialog's control model it renders, one widget per
// control, and the observer that brings each change of the model to the widget concerned.
#pragma once

#include <QWidget>
#include <map>

#include "platform/dialog.h"

namespace sonabrix::qtui {

class ControlModelView : public QWidget {
  public:
    ~ControlModelView() override;

    plat::Dialog& Model() { return dialog_; }
    // The widget of control `id`, nullptr when there is none.
    QWidget* ControlWidget(int id) const;

  protected:
    // `dialog` outlives the view (the UI port deletes the view when the dialog closes).
    ControlModelView(plat::Dialog& dialog, QWidget* parent, Qt::WindowFlags flags);

    // Starts following the model; called once the widgets are built.
    void Observe();
    // Shows control `id` as the model holds it now.
    virtual void Render(int id) = 0;
    // Shows the dialog window's own state (enabled, shown, minimised).
    virtual void RenderDialogState() = 0;
    // A control was added to the live dialog.
    virtual void ControlAdded(int id) {}

    // The title bar's close box is the system menu's Close: the model decides.
    void closeEvent(QCloseEvent* e) override;

    plat::Dialog& dialog_;
    std::map<int, QWidget*> widgets_;

  private:
    void Apply(const plat::ControlChange& change);

    int observer_ = 0;
};

}  // namespace sonabrix::qtui
