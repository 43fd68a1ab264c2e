/*
 * Builds and drives the frameless main window of skinned controls. Build orders pictures beneath
 * the other widgets, AddControl makes one skin widget per known control kind and connects its
 * input to the dialog model, and Render applies each model change to that widget. The view also
 * carries behaviour of its own: dragging the window by its bare surface, accepting dropped local
 * files once the drop ends, toggling all track checks from the header, and the in-place editor for
 * track names. The editor hands each kept name to onTrackNameEdited and reopens when the name is
 * refused.
 */
#include "qtui/main_window_view.h"

#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <memory>

#include "base/text_cut.h"
#include "qtui/front_end.h"
#include "qtui/skin.h"
#include "qtui/skin_controls.h"
#include "qtui/track_name_edit.h"
#include "shell/quorin_dlg.h"
#include "view_util.h"

namespace sonabrix::qtui {
namespace {

// Reports focus entering a widget (the title box) without subclassing it.
class FocusWatch : public QObject {
  public:
    // Only focus that comes from the user, by tab, click or the like, is reported. Focus moved
    // with OtherFocusReason stays silent. The event always goes on to the widget.
    FocusWatch(QObject* parent, std::function<void()> onFocusIn)
        : QObject(parent), onFocusIn_(std::move(onFocusIn)) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::FocusIn &&
            static_cast<QFocusEvent*>(e)->reason() != Qt::OtherFocusReason)
            onFocusIn_();
        return QObject::eventFilter(watched, e);
    }

  private:
    std::function<void()> onFocusIn_;
};

// Ends the in-place name editor on Enter (keep), Escape (drop) or losing the focus (keep).
class EditorKeys : public QObject {
  public:
    EditorKeys(QObject* parent, std::function<void(bool keep)> end)
        : QObject(parent), end_(std::move(end)) {}

  protected:
    // Enter and Escape are consumed so the editor's window never sees them. FocusOut is passed on
    // after the edit ends.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) {
                end_(key != Qt::Key_Escape);
                return true;
            }
        } else if (e->type() == QEvent::FocusOut) {
            end_(true);
        }
        return QObject::eventFilter(watched, e);
    }

  private:
    std::function<void(bool)> end_;
};

// Any list other than the track list and the internal list gets the card picture.
int ListPicture(int id) {
    switch (id) {
        case res::IDC_TRACK_LIST:
            return skin::IDB_LIST_TRACKS;
        case res::IDC_INTERNAL_LIST:
            return skin::IDB_LIST_INTERNAL;
        default:
            return skin::IDB_LIST_CARD;
    }
}

// Main window rectangles are already pixels, unlike the dialog units of plain dialogs.
QRect Rect(const plat::RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

// The window has no frame, a fixed size and a mask cut from the background's shape, so only the
// painted part of the skin takes input.
MainWindowView::MainWindowView(plat::Dialog& dialog, MainWindow* window)
    : ControlModelView(dialog, nullptr, Qt::Window | Qt::FramelessWindowHint), window_(window) {
    setObjectName(QStringLiteral("Sonabrix_Cn"));
    setFixedSize(skin::kWindowWidth, skin::kWindowHeight);
    setMask(skin::WindowShape());
    setWindowIcon(skin::ProgramIcon());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFont(ListFont());
    setAcceptDrops(true);
    // Does nothing when the dialog is not the main CQuorinDlg.
    onFilesDropped = [this](const std::vector<std::filesystem::path>& paths) {
        if (auto* main = dynamic_cast<CQuorinDlg*>(&dialog_))
            main->DropFiles(paths);
    };
    onTrackNameEdited = [this](int row, const std::string& name) {
        // The window decides: the ripping front end stores the name for the disc and shows
        // its display cut in the row.
        plat::NMLVDISPINFO info{};
        info.hdr =
            plat::NMHDR{dialog_.GetSafeHwnd(), static_cast<plat::UINT_PTR>(res::IDC_TRACK_LIST),
                        plat::LVN_ENDLABELEDIT};
        info.iItem = row;
        // The pointer stays valid because SendMessage delivers the notification before returning.
        // A nonzero result means the name was taken.
        info.pszText = name.c_str();
        return plat::SendMessage(dialog_.GetSafeHwnd(), plat::WM_NOTIFY,
                                 static_cast<plat::WPARAM>(res::IDC_TRACK_LIST),
                                 reinterpret_cast<plat::LPARAM>(&info)) != 0;
    };
    Build();
    Observe();
    // Centred on the desktop.
    if (QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
    RenderDialogState();
}

// Null when the id has no widget or its widget is not a SkinList.
SkinList* MainWindowView::List(int id) const {
    return dynamic_cast<SkinList*>(ControlWidget(id));
}

RgnButton* MainWindowView::Button(int id) const {
    return dynamic_cast<RgnButton*>(ControlWidget(id));
}

void MainWindowView::Build() {
    // Pictures lie under everything else, whatever their place in the tab order.
    std::vector<plat::Control> controls;
    for (int id : dialog_.GetControlIds()) {
        if (auto c = dialog_.GetControl(id))
            controls.push_back(*c);
    }
    // Qt stacks later siblings above earlier ones, so moving pictures to the front of the creation
    // order puts them beneath the other controls. The stable partition keeps the template order
    // inside each group.
    std::stable_partition(controls.begin(), controls.end(), [](const plat::Control& c) {
        return c.kind == plat::ControlKind::Picture;
    });
    for (const plat::Control& c : controls)
        AddControl(c);
    // Rendering happens only after every widget exists.
    for (const plat::Control& c : controls)
        Render(c.id);
}

void MainWindowView::AddControl(const plat::Control& c) {
    const int id = c.id;
    plat::Dialog& d = dialog_;
    QWidget* w = nullptr;
    switch (c.kind) {
        case plat::ControlKind::ListView: {
            auto* list = new SkinList(ListPicture(id), id == res::IDC_TRACK_LIST, this);
            list->onRowClicked = [&d, id](int row, plat::ClickKind kind) {
                d.InputClickRow(id, row, kind);
            };
            list->onCheckClicked = [&d, id](int row, bool checked) {
                d.InputCheckRow(id, row, checked);
            };
            list->onFocusIn = [&d, id] { d.InputFocus(id); };
            // On the title lists Delete posts a click of their delete button. F2 on the track list
            // edits the row at the selection mark, and EditTrackName ignores a mark of -1. Every
            // other key goes to the model.
            list->onKey = [this, &d, id](int vk) {
                // The title lists turn Delete into their delete command.
                if (vk == plat::VK_DELETE && id != res::IDC_TRACK_LIST) {
                    const int cmd = id == res::IDC_INTERNAL_LIST ? res::IDC_DELETE_INTERNAL
                                                                 : res::IDC_DELETE_CARD;
                    d.PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(cmd, plat::BN_CLICKED), 0);
                } else if (vk == plat::VK_F2 && id == res::IDC_TRACK_LIST) {
                    EditTrackName(d.GetSelectionMark(id));
                } else {
                    d.InputKey(static_cast<plat::UINT>(vk));
                }
            };
            if (id == res::IDC_TRACK_LIST)
                list->Header()->onCheckImageClicked = [this] { ToggleAllTracks(); };
            w = list;
            break;
        }
        case plat::ControlKind::Edit: {
            // The edit enforces the model's byte limit for the text. textEdited reports only the
            // user's edits, as ANSI text.
            auto* edit = new TrackNameEdit(c.limit, this);
            edit->setFrame(false);
            edit->setFont(ListFont());
            QObject::connect(edit, &QLineEdit::textEdited, edit,
                             [&d, id, edit](const QString&) { d.InputText(id, edit->AnsiText()); });
            edit->installEventFilter(new FocusWatch(edit, [&d, id] { d.InputFocus(id); }));
            if (id == res::IDC_CD_TITLE)
                title_ = edit;
            w = edit;
            break;
        }
        case plat::ControlKind::Button: {
            auto* b = new RgnButton(this);
            QObject::connect(b, &QAbstractButton::clicked, b, [&d, id] { d.InputClick(id); });
            w = b;
            break;
        }
        case plat::ControlKind::Static:
            if (id == res::IDC_INTERNAL_GAUGE || id == res::IDC_CARD_GAUGE)
                w = new GaugeView(this);
            else
                w = new CapacityLabel(this);
            // Statics other than the two gauges become capacity labels.
            break;
        case plat::ControlKind::Picture:
            // The track panel is part of the background itself.
            if (id == res::IDC_TRACK_PANEL)
                return;
            w = new PictureView(this);
            // Presses fall through to the controls beneath or to the window, where a press drags
            // it.
            w->setAttribute(Qt::WA_TransparentForMouseEvents);
            break;
        default:
            // Control kinds without a case get no widget, so Render finds none and skips them.
            return;
    }
    w->setGeometry(Rect(c.rect));
    // The CD title box is inset by 2 px on each side and 1 px at top and bottom within its
    // template rectangle.
    if (id == res::IDC_CD_TITLE)
        w->setGeometry(Rect(c.rect).adjusted(2, 1, -2, -1));
    w->setObjectName(QString::number(id));
    widgets_[id] = w;
}

void MainWindowView::Render(int id) {
    QWidget* w = ControlWidget(id);
    const auto c = dialog_.GetControl(id);
    if (!w || !c)
        return;
    auto image = [&c](std::size_t i) { return i < c->images.size() ? c->images[i] : 0; };
    // A list takes the whole control and renders it itself, so it returns before the shared steps
    // below.
    if (auto* list = dynamic_cast<SkinList*>(w)) {
        list->Render(*c);
        return;
    }
    if (auto* b = dynamic_cast<RgnButton*>(w)) {
        b->SetBitmaps(c->images);
    } else if (auto* pic = dynamic_cast<PictureView*>(w)) {
        pic->SetImage(image(0));
    } else if (auto* gauge = dynamic_cast<GaugeView*>(w)) {
        gauge->SetFilled(static_cast<int>(c->value));
    } else if (auto* label = dynamic_cast<CapacityLabel*>(w)) {
        label->SetText(QtText(c->text));
    } else if (auto* edit = dynamic_cast<TrackNameEdit*>(w)) {
        // The text is compared as ANSI before it is set, so a change the user just typed does not
        // reset the cursor. The blocker keeps textEdited silent.
        if (edit->AnsiText() != c->text) {
            const QSignalBlocker block(edit);
            edit->SetAnsiText(c->text);
        }
    }
    w->setEnabled(c->enabled);
    w->setVisible(c->visible);
}

// Hidden wins over iconic, and iconic wins over normal. The window is raised and activated only
// when it comes back from hidden or minimised, not on every render.
void MainWindowView::RenderDialogState() {
    const plat::HWND h = dialog_.GetSafeHwnd();
    setEnabled(plat::IsWindowEnabled(h));
    if (!plat::IsWindowVisible(h)) {
        hide();
    } else if (plat::IsIconic(h)) {
        showMinimized();
    } else if (!isVisible() || isMinimized()) {
        showNormal();
        raise();
        activateWindow();
    }
}

// Restoring only clears the program's iconic state. Minimising in Qt does not tell the model.
void MainWindowView::changeEvent(QEvent* e) {
    // Restored from the task bar: the window is no longer iconic for the program either.
    if (e->type() == QEvent::WindowStateChange && !isMinimized() &&
        plat::IsIconic(dialog_.GetSafeHwnd()))
        plat::ShowWindow(dialog_.GetSafeHwnd(), plat::SW_RESTORE);
    QWidget::changeEvent(e);
}

namespace {

// Non-local URLs are skipped. Paths are taken from the UTF-8 form of the local file name.
std::vector<std::filesystem::path> LocalFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> paths;
    if (data == nullptr || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile())
            paths.emplace_back(url.toLocalFile().toStdString());
    }
    return paths;
}

}  // namespace

// A drag is accepted only while the window is enabled and carries at least one local file.
// dragMoveEvent repeats the test so the cursor keeps showing that a drop is possible.
void MainWindowView::dragEnterEvent(QDragEnterEvent* e) {
    if (isEnabled() && !LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
}

void MainWindowView::dragMoveEvent(QDragMoveEvent* e) {
    if (isEnabled() && !LocalFiles(e->mimeData()).empty())
        e->acceptProposedAction();
}

void MainWindowView::dropEvent(QDropEvent* e) {
    std::vector<std::filesystem::path> paths = LocalFiles(e->mimeData());
    if (!isEnabled() || paths.empty())
        return;
    // With a zero delay the handler runs from the event loop after dropEvent returns. The QPointer
    // and the timer's context object both keep it from running on a view that is already deleted.
    e->acceptProposedAction();
    // Making a disc image takes a while: let the drop end first, so the file manager the
    // files came from is not kept waiting.
    QPointer<MainWindowView> self(this);
    QTimer::singleShot(0, this, [self, paths = std::move(paths)] {
        if (self && self->onFilesDropped)
            self->onFilesDropped(paths);
    });
}

void MainWindowView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The background covers the whole surface, which matches WA_OpaquePaintEvent.
    p.drawImage(QPoint(0, 0), skin::Bitmap(res::IDB_BACKGROUND, devicePixelRatioF()));
}

// Only presses that no child widget takes reach this point. The press is accepted either way so it
// does not propagate further.
void MainWindowView::mousePressEvent(QMouseEvent* e) {
    // Any free part of the surface is the caption: it drags the window.
    if (e->button() == Qt::LeftButton && windowHandle())
        windowHandle()->startSystemMove();
    e->accept();
}

void MainWindowView::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape reach the focused control as ordinary keys; they never close the window.
    if (const int vk = VirtualKey(e)) {
        if (vk == plat::VK_F1)
            dialog_.InputKey(plat::VK_F1);
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

// If every track is checked, all are unchecked; otherwise all are checked. For example, with 3
// tracks and 2 checked, the first scan stops at the unchecked one and all 3 become checked. Each
// change goes through the model as a user check.
void MainWindowView::ToggleAllTracks() {
    const int n = dialog_.GetItemCount(res::IDC_TRACK_LIST);
    if (n == 0)
        return;
    bool all = true;
    for (int i = 0; i < n && all; ++i)
        all = dialog_.GetCheck(res::IDC_TRACK_LIST, i);
    for (int i = 0; i < n; ++i)
        dialog_.InputCheckRow(res::IDC_TRACK_LIST, i, !all);
}

QMenu* BuildFunctionMenu(const std::vector<FunctionMenuEntry>& entries, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->setFont(ListFont());
    for (const FunctionMenuEntry& e : entries) {
        // Command 0 marks a separator. Every other entry's command rides in its action's data.
        if (e.command == 0) {
            menu->addSeparator();
            continue;
        }
        QAction* a = menu->addAction(QtText(e.text));
        a->setData(e.command);
        a->setEnabled(e.enabled);
    }
    return menu;
}

int PopupFunctionMenu(QWidget* owner, const std::vector<FunctionMenuEntry>& entries, int x, int y) {
    std::unique_ptr<QMenu> menu(BuildFunctionMenu(entries, owner));
    // x and y are relative to the owner. Without an owner the menu opens at the cursor.
    const QPoint at = owner ? owner->mapToGlobal(QPoint(x, y)) : QCursor::pos();
    QAction* chosen = nullptr;
    // The menu's own loop runs inside RunForeignLoop. The unique_ptr deletes the menu afterwards,
    // and a dismissed menu yields 0.
    RunForeignLoop([&] { chosen = menu->exec(at); });
    return chosen ? chosen->data().toInt() : 0;
}

TrackNameEdit* MainWindowView::EditTrackName(int row) {
    SkinList* list = List(res::IDC_TRACK_LIST);
    // An out-of-range row, -1 included, opens nothing.
    if (!list || row < 0 || row >= list->topLevelItemCount())
        return nullptr;
    // An editor still open on another row ends first and keeps its name.
    EndTrackNameEdit(true);
    QTreeWidgetItem* item = list->topLevelItem(row);
    list->scrollToItem(item);
    // The editor is a child of the viewport, so it shares the list's coordinate space. It holds up
    // to 200 bytes and is filled from the model's text for the row.
    nameEditor_ = new TrackNameEdit(200, list->viewport());
    nameEditor_->SetAnsiText(dialog_.GetItemText(res::IDC_TRACK_LIST, row, 0));
    const QRect r = list->visualItemRect(item);
    // It starts 20 px into the first column, clear of the check box, and spans the rest of that
    // column.
    nameEditor_->setGeometry(r.left() + 20, r.top(), list->columnWidth(0) - 20, r.height());
    nameEditor_->installEventFilter(
        new EditorKeys(nameEditor_, [this](bool keep) { EndTrackNameEdit(keep); }));
    nameRow_ = row;
    nameEditor_->show();
    nameEditor_->setFocus();
    nameEditor_->selectAll();
    return nameEditor_;
}

void MainWindowView::EndTrackNameEdit(bool keep) {
    if (!nameEditor_)
        return;
    // State is cleared before hide, because hiding can deliver FocusOut to EditorKeys and call
    // back here. That second call then finds no editor and returns. deleteLater is used because
    // this may run inside the editor's own event filter.
    TrackNameEdit* editor = nameEditor_;
    const int row = nameRow_;
    const std::string name = editor->AnsiText();
    nameEditor_ = nullptr;
    nameRow_ = -1;
    editor->hide();
    editor->deleteLater();
    if (!keep)
        return;
    // A name the window does not take (an empty one) opens the editor again on the same row.
    if (onTrackNameEdited && !onTrackNameEdited(row, name))
        EditTrackName(row);
}

}  // namespace sonabrix::qtui
