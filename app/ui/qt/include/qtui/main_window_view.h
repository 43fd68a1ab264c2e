// The view of the main window (dialog 102): a caption-less 786 x 554 window shaped by its
// background bitmap, with the skinned controls placed where the template puts them. It
// renders the control model and the mode word and sends user input into the model; the
// flows behind the window never see Qt.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "base/function_menu.h"
#include "base/main_window.h"
#include "qtui/model_view.h"

class QMenu;

namespace sonabrix::qtui {

class RgnButton;
class SkinList;
class TrackNameEdit;

// The function menu of `entries` (the main window's FunctionMenuEntries) as a Qt menu.
QMenu* BuildFunctionMenu(const std::vector<FunctionMenuEntry>& entries, QWidget* parent);
// Shows it at (x, y) of `owner` in a loop of its own and returns the chosen command, 0 when
// none was chosen: the function menu presenter of the Qt front end.
int PopupFunctionMenu(QWidget* owner, const std::vector<FunctionMenuEntry>& entries, int x, int y);

class MainWindowView : public ControlModelView {
  public:
    // `dialog` is the main dialog (also its MainWindow when `window` is given) and outlives
    // the view.
    MainWindowView(plat::Dialog& dialog, MainWindow* window);
    SkinList* List(int id) const;
    RgnButton* Button(int id) const;
    TrackNameEdit* TitleBox() const { return title_; }

    // Opens the in-place editor of track `row`'s name; nullptr when there is no such row.
    TrackNameEdit* EditTrackName(int row);
    // What an ended track-name edit does with the name (ANSI); false when the name is refused
    // and the editor opens again. The default asks the window (LVN_ENDLABELEDIT), whose ripping
    // front end stores the name and shows its display cut in the row.
    std::function<bool(int row, const std::string& name)> onTrackNameEdited;

    // What files dropped on the window do (local paths, in the order dropped); runs once the
    // drop has ended. The default hands them to the main dialog (CQuorinDlg::DropFiles), which
    // puts a disc image or the audio files made into one into the virtual drive.
    std::function<void(const std::vector<std::filesystem::path>&)> onFilesDropped;

  protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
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
    void EndTrackNameEdit(bool keep);

    MainWindow* window_;
    TrackNameEdit* title_ = nullptr;
    TrackNameEdit* nameEditor_ = nullptr;
    int nameRow_ = -1;
};

}  // namespace sonabrix::qtui
