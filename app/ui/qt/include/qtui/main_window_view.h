// The view of the main window (dialog 102): a caption-less 786 x 554 window shaped by its
// background bitmap, with the skinned controls placed where the template puts them. It
// renders the control model and the mode word and sends user input into the model; the
// flows behind the window never see Qt.
#pragma once

#include <functional>

#include "base/main_window.h"
#include "qtui/model_view.h"

class QMenu;

namespace sonabrix::qtui {

class RgnButton;
class SkinList;
class TrackNameEdit;

class MainWindowView : public ControlModelView {
  public:
    // `dialog` is the main dialog (also its MainWindow when `window` is given) and outlives
    // the view.
    MainWindowView(plat::Dialog& dialog, MainWindow* window);
    SkinList* List(int id) const;
    RgnButton* Button(int id) const;
    TrackNameEdit* TitleBox() const { return title_; }

    // The function menu as it would open now (items grayed by the mode word).
    QMenu* BuildFunctionMenu();
    // Opens the in-place editor of track `row`'s name; nullptr when there is no such row.
    TrackNameEdit* EditTrackName(int row);
    // What an ended track-name edit does with a non-empty name (ANSI). The default shows it
    // in the row, cut for display.
    std::function<void(int row, const std::string& name)> onTrackNameEdited;

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    void Render(int id) override;
    void RenderDialogState() override;

  private:
    void Build();
    void AddControl(const plat::Control& c);
    void ToggleAllTracks();
    void PopupFunctionMenu();
    void EndTrackNameEdit(bool keep);

    MainWindow* window_;
    TrackNameEdit* title_ = nullptr;
    TrackNameEdit* nameEditor_ = nullptr;
    int nameRow_ = -1;
};

}  // namespace sonabrix::qtui
