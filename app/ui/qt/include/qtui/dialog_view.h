// The view of any dialog: one Qt widget per control of its model, laid out from the control
// rectangles (dialog units of the template), kept up to date by the model's observers. Clicks,
// typing and row picks go back into the model as its Input* calls; the model decides.
#pragma once

#include "qtui/model_view.h"

namespace sonabrix::qtui {

class DialogView : public ControlModelView {
  public:
    // `dialog` outlives the view (the port deletes the view when the dialog closes).
    DialogView(plat::Dialog& dialog, QWidget* owner);

    // Template rectangles are dialog units: horizontal and vertical pixels per unit.
    static constexpr double kUnitX = 1.5;
    static constexpr double kUnitY = 1.625;

  protected:
    void keyPressEvent(QKeyEvent* e) override;
    void Render(int id) override;
    void RenderDialogState() override;
    void ControlAdded(int id) override;

  private:
    void Build();
    void AddControl(const plat::Control& c);
};

}  // namespace sonabrix::qtui
