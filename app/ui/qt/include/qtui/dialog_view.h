// The view of any dialog: one Qt widget per control of its model, laid out from the control
// rectangles (dialog units of the template), kept up to date by the model's observers. Clicks,
// typing and row picks go back into the model as its Input* calls; the model decides.
#pragma once

#include <QWidget>
#include <map>

#include "platform/dialog.h"

class QTimer;

namespace sonabrix::qtui {

class DialogView : public QWidget {
  public:
    // `dialog` outlives the view (the port deletes the view when the dialog closes).
    DialogView(plat::Dialog& dialog, QWidget* owner);
    ~DialogView() override;

    plat::Dialog& Model() { return dialog_; }
    // The widget of control `id`, nullptr when there is none.
    QWidget* ControlWidget(int id) const;

    // Template rectangles are dialog units: horizontal and vertical pixels per unit.
    static constexpr double kUnitX = 1.5;
    static constexpr double kUnitY = 1.625;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void Build();
    void AddControl(const plat::Control& c);
    void Apply(const plat::ControlChange& change);
    void Render(int id);
    void RenderDialogState();

    plat::Dialog& dialog_;
    int observer_ = 0;
    std::map<int, QWidget*> widgets_;
    std::map<int, QTimer*> animations_;
};

}  // namespace sonabrix::qtui
