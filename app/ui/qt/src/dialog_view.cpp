/*
 * Builds a Qt form for any plain dialog of the platform layer from its control model. The
 * template's dialog-unit rectangles are scaled to pixels, and each control kind gets a stock Qt
 * widget or a small local one. Build creates every widget first and then renders each from the
 * model, and user input on a widget calls the model's Input methods. The model then reports its
 * changes back through Render. Render blocks the widget's signals, so showing a value never echoes
 * back as input.
 */
#include "qtui/dialog_view.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>

#include "qtui/skin.h"
#include "view_util.h"

namespace sonabrix::qtui {
namespace {

using plat::ControlKind;

// The window style bits of a multi-line edit and of an editable combo box.
constexpr plat::DWORD ES_MULTILINE = 0x0004;
constexpr plat::DWORD CBS_DROPDOWN = 0x0002;
// An edit taller than this (dialog units) holds several lines.
constexpr long kTallEdit = 24;

// Each edge is rounded on its own and the size is the difference of the rounded edges, so two
// controls that share an edge in the template also share a pixel edge here. Adding 0.5 before
// truncating rounds to the nearest pixel for the non-negative coordinates of a template.
QRect Scaled(const plat::RECT& r) {
    const auto x = [](long v) { return static_cast<int>(v * DialogView::kUnitX + 0.5); };
    const auto y = [](long v) { return static_cast<int>(v * DialogView::kUnitY + 0.5); };
    return QRect(x(r.left), y(r.top), x(r.right) - x(r.left), y(r.bottom) - y(r.top));
}

// A label that reports clicks (statics with SS_NOTIFY).
class ClickLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // Empty unless the static has SS_NOTIFY, so a plain label ignores presses.
    std::function<void()> onClick;

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (onClick && e->button() == Qt::LeftButton)
            onClick();
    }
};

// An animation control: the skin's frames while it plays.
class AnimationView : public QWidget {
  public:
    // One frame every 90 ms: the 12 frames of a clip take about 1.08 s before they wrap to frame
    // 0.
    explicit AnimationView(QWidget* parent) : QWidget(parent) {
        timer_.setInterval(90);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] {
            frame_ = (frame_ + 1) % skin::kAnimationFrames;
            update();
        });
    }
    // The frame counter is kept across stops and clip changes, so a restarted animation goes on
    // from the frame it stopped at. Starting only when inactive keeps repeated calls from
    // restarting the interval.
    void Set(int clip, bool playing) {
        clip_ = clip;
        if (playing && !timer_.isActive())
            timer_.start();
        else if (!playing)
            timer_.stop();
        update();
    }

  protected:
    // Clip 0 means no clip: nothing is drawn, and the parent dialog shows through.
    void paintEvent(QPaintEvent*) override {
        if (clip_ == 0)
            return;
        QPainter p(this);
        p.drawImage(QPoint(0, 0), skin::AnimationFrame(clip_, frame_, size(), devicePixelRatioF()));
    }

  private:
    QTimer timer_;
    int clip_ = 0;
    int frame_ = 0;
};

// A picture static. The program icon and the warning icon come from icon sources; any other id is
// a skin bitmap, which may be null and then draws nothing.
class PictureLabel : public QWidget {
  public:
    using QWidget::QWidget;
    void Set(int id) {
        id_ = id;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        if (id_ == 0)
            return;
        QPainter p(this);
        QImage img;
        if (id_ == res::IDI_MAINFRAME)
            img = skin::ProgramIcon().pixmap(size(), devicePixelRatioF()).toImage();
        else if (id_ == res::IDI_WARNING)  // the system's own icon, as the desktop draws it
            img = style()
                      ->standardIcon(QStyle::SP_MessageBoxWarning)
                      .pixmap(size(), devicePixelRatioF())
                      .toImage();
        else
            img = skin::Bitmap(id_, devicePixelRatioF());
        if (!img.isNull())
            p.drawImage(QPoint(0, 0), img);
    }

  private:
    int id_ = 0;
};

// A list view allows extended selection unless its style has LVS_SINGLESEL.
bool IsMultiSelect(const plat::Control& c) {
    return (c.style & plat::LVS_SINGLESEL) == 0;
}

}  // namespace

// The control widgets must exist before Observe, or the first changes would find no widget.
// RenderDialogState comes last, so the window appears only once it is built and placed.
DialogView::DialogView(plat::Dialog& dialog, QWidget* owner)
    : ControlModelView(
          dialog, owner,
          Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowIcon(skin::ProgramIcon());
    setFont(ListFont());
    Build();
    Observe();
    RenderDialogState();
}

// The window's size is the union of all control rectangles plus a margin of 7 horizontal dialog
// units on the right and bottom. The horizontal unit is used for the bottom margin too.
void DialogView::Build() {
    QRect extent;
    for (int id : dialog_.GetControlIds()) {
        if (auto c = dialog_.GetControl(id)) {
            AddControl(*c);
            extent = extent.united(Scaled(c->rect));
        }
    }
    const int margin = static_cast<int>(7 * kUnitX);
    setFixedSize(extent.right() + margin, extent.bottom() + margin);
    // Rendering starts only after every widget exists. Rendering one control may therefore rely on
    // the others being present.
    for (int id : dialog_.GetControlIds())
        Render(id);
    // Centred over the owner, or on the screen.
    const QRect over = parentWidget() && parentWidget()->isVisible()
                           ? parentWidget()->frameGeometry()
                           : screen()->availableGeometry();
    // Moving by the difference of the centres puts the dialog's centre on the owner's frame, or on
    // the available screen area when the owner is absent or hidden.
    move(over.center() - rect().center());
}

// Every handler captures the dialog by reference and the control by id, which relies on the dialog
// outliving the view. A handler only reports input; the widget changes when the model's change
// comes back through Render.
void DialogView::AddControl(const plat::Control& c) {
    QWidget* w = nullptr;
    const int id = c.id;
    plat::Dialog& d = dialog_;
    switch (c.kind) {
        case ControlKind::Static: {
            auto* label = new ClickLabel(this);
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            if (c.style & plat::SS_NOTIFY)
                label->onClick = [&d, id] { d.InputClick(id); };
            w = label;
            break;
        }
        case ControlKind::Edit: {
            // A single-line edit whose template height exceeds 24 dialog units also becomes a
            // multi-line box.
            if ((c.style & ES_MULTILINE) || c.rect.bottom - c.rect.top > kTallEdit) {
                // A box of several lines (a message shown in a dialog).
                auto* box = new QPlainTextEdit(this);
                QObject::connect(box, &QPlainTextEdit::textChanged, box,
                                 [&d, id, box] { d.InputText(id, AnsiText(box->toPlainText())); });
                w = box;
            } else {
                auto* edit = new QLineEdit(this);
                // textEdited fires only for the user's edits, not for setText from Render.
                QObject::connect(edit, &QLineEdit::textEdited, edit,
                                 [&d, id](const QString& t) { d.InputText(id, AnsiText(t)); });
                w = edit;
            }
            break;
        }
        case ControlKind::Button: {
            auto* b = new QPushButton(this);
            // Not auto-default, so focus on a button does not make Enter press it. Only
            // BS_DEFPUSHBUTTON, applied in Render, makes a default button.
            b->setAutoDefault(false);
            QObject::connect(b, &QPushButton::clicked, b, [&d, id] { d.InputClick(id); });
            w = b;
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            QAbstractButton* b = c.kind == ControlKind::CheckBox
                                     ? static_cast<QAbstractButton*>(new QCheckBox(this))
                                     : new QRadioButton(this);
            // Radio buttons of one parent would otherwise uncheck each other inside Qt. Here only
            // the model decides which one is checked.
            b->setAutoExclusive(false);
            // The model toggles; until it says so the box shows what the model holds.
            QObject::connect(b, &QAbstractButton::clicked, b, [this, &d, id, b] {
                d.InputClick(id);
                if (auto now = d.GetControl(id)) {
                    const QSignalBlocker block(b);
                    b->setChecked(now->check == plat::BST_CHECKED);
                }
            });
            w = b;
            break;
        }
        case ControlKind::ListView: {
            auto* list = new QTreeWidget(this);
            list->setRootIsDecorated(false);
            list->setSelectionMode(IsMultiSelect(c) ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
            list->setEditTriggers(QAbstractItemView::NoEditTriggers);
            // Headers can't be clicked or sized, so the columns keep the template widths that
            // Render sets.
            list->header()->setSectionsClickable(false);
            list->header()->setSectionResizeMode(QHeaderView::Fixed);
            QObject::connect(list, &QTreeWidget::itemPressed, list,
                             [&d, id, list](QTreeWidgetItem* item, int) {
                                 // itemPressed only fires on an item, so presses on the empty area
                                 // are not reported.
                                 d.InputClickRow(id, list->indexOfTopLevelItem(item));
                             });
            QObject::connect(list, &QTreeWidget::itemDoubleClicked, list,
                             [&d, id, list](QTreeWidgetItem* item, int) {
                                 d.InputClickRow(id, list->indexOfTopLevelItem(item),
                                                 plat::ClickKind::Double);
                             });
            QObject::connect(list, &QTreeWidget::itemChanged, list,
                             [&d, id, list](QTreeWidgetItem* item, int column) {
                                 // Only column 0 carries the check box. Text changes also raise
                                 // itemChanged, but Render fills items with signals blocked.
                                 if (column == 0)
                                     d.InputCheckRow(id, list->indexOfTopLevelItem(item),
                                                     item->checkState(0) == Qt::Checked);
                             });
            w = list;
            break;
        }
        case ControlKind::ListBox: {
            auto* list = new QListWidget(this);
            QObject::connect(
                list, &QListWidget::itemPressed, list,
                [&d, id, list](QListWidgetItem* item) { d.InputClickRow(id, list->row(item)); });
            QObject::connect(list, &QListWidget::itemDoubleClicked, list,
                             [&d, id, list](QListWidgetItem* item) {
                                 d.InputClickRow(id, list->row(item), plat::ClickKind::Double);
                             });
            w = list;
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(this);
            // The low two style bits choose the combo kind, and only the drop-down kind has an
            // edit field.
            combo->setEditable((c.style & 0x3) == CBS_DROPDOWN);
            // activated fires only on a user's choice, not on setCurrentIndex from Render.
            QObject::connect(combo, &QComboBox::activated, combo,
                             [&d, id](int row) { d.InputClickRow(id, row); });
            if (combo->isEditable()) {
                QObject::connect(combo, &QComboBox::editTextChanged, combo,
                                 [&d, id](const QString& t) { d.InputText(id, AnsiText(t)); });
            }
            w = combo;
            break;
        }
        case ControlKind::Progress: {
            auto* bar = new QProgressBar(this);
            bar->setTextVisible(false);
            w = bar;
            break;
        }
        case ControlKind::Animation:
            w = new AnimationView(this);
            break;
        case ControlKind::Picture:
            w = new PictureLabel(this);
            break;
    }
    // Dialog units are scaled first, and then the combo height is taken from the widget's own
    // one-line size hint.
    QRect r = Scaled(c.rect);
    // A combo box's template height includes its dropped-down list; the closed box is one line.
    if (c.kind == ControlKind::ComboBox)
        r.setHeight(w->sizeHint().height());
    w->setGeometry(r);
    // The control id is kept as the object name so the widget can be found by id.
    w->setObjectName(QString::number(id));
    widgets_[id] = w;
}

// A control added while the dialog runs is built and shown at once, with no full rebuild.
void DialogView::ControlAdded(int id) {
    if (auto c = dialog_.GetControl(id)) {
        AddControl(*c);
        Render(id);
    }
}

// Widget and control are both looked up again, so an id without either is ignored. The blocker
// covers every setter below, so repopulating lists or setting text does not call the model's Input
// methods.
void DialogView::Render(int id) {
    QWidget* w = ControlWidget(id);
    const auto c = dialog_.GetControl(id);
    if (!w || !c)
        return;
    const QSignalBlocker block(w);
    const QString text = QtText(c->text);
    switch (c->kind) {
        case ControlKind::Static:
            static_cast<QLabel*>(w)->setText(text);
            break;
        case ControlKind::Edit:
            if (auto* box = dynamic_cast<QPlainTextEdit*>(w)) {
                // Windows' line breaks are one break here.
                QString lines = text;
                lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                // The text is compared before it is set, so a render caused by the user's own
                // typing does not reset the cursor and scroll position.
                if (box->toPlainText() != lines)
                    box->setPlainText(lines);
            } else if (auto* edit = dynamic_cast<QLineEdit*>(w); edit && edit->text() != text) {
                edit->setText(text);
            }
            break;
        case ControlKind::Button: {
            auto* b = static_cast<QPushButton*>(w);
            b->setText(text);
            b->setDefault((c->style & plat::BS_DEFPUSHBUTTON) != 0);
            break;
        }
        case ControlKind::CheckBox:
        case ControlKind::RadioButton: {
            auto* b = static_cast<QAbstractButton*>(w);
            b->setText(text);
            b->setChecked(c->check == plat::BST_CHECKED);
            break;
        }
        case ControlKind::ListView: {
            auto* list = static_cast<QTreeWidget*>(w);
            QStringList titles;
            for (const auto& col : c->columns)
                titles << QtText(col.title);
            // With no column titles the header is hidden. One column still exists so the first
            // cell of each row has somewhere to show.
            list->setHeaderHidden(titles.isEmpty());
            list->setColumnCount(std::max<int>(1, static_cast<int>(titles.size())));
            list->setHeaderLabels(titles);
            for (std::size_t i = 0; i < c->columns.size(); ++i)
                list->setColumnWidth(static_cast<int>(i), c->columns[i].width);
            const bool checks = (c->exStyle & plat::LVS_EX_CHECKBOXES) != 0;
            // Rows are rebuilt from scratch on each render, so the Qt items' selection and checks
            // always come from the model's row states.
            list->clear();
            for (const auto& row : c->rows) {
                auto* item = new QTreeWidgetItem(list);
                for (std::size_t i = 0; i < row.cells.size(); ++i)
                    item->setText(static_cast<int>(i), QtText(row.cells[i]));
                if (checks) {
                    // Only state image 2 counts as checked; any other state image, including none,
                    // shows unchecked.
                    const bool on =
                        (row.state & plat::LVIS_STATEIMAGEMASK) == plat::INDEXTOSTATEIMAGEMASK(2);
                    item->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
                }
                item->setSelected((row.state & plat::LVIS_SELECTED) != 0);
            }
            break;
        }
        case ControlKind::ListBox: {
            auto* list = static_cast<QListWidget*>(w);
            list->clear();
            for (const auto& row : c->rows)
                list->addItem(QtText(row.cells.empty() ? std::string() : row.cells[0]));
            // A curSel of -1 leaves no current row.
            list->setCurrentRow(c->curSel);
            break;
        }
        case ControlKind::ComboBox: {
            auto* combo = static_cast<QComboBox*>(w);
            combo->clear();
            for (const auto& row : c->rows)
                combo->addItem(QtText(row.cells.empty() ? std::string() : row.cells[0]));
            // The edit text is set after the index because changing the current index replaces an
            // editable combo's text. The model's text wins when the two differ.
            combo->setCurrentIndex(c->curSel);
            if (combo->isEditable() && combo->currentText() != text)
                combo->setEditText(text);
            break;
        }
        case ControlKind::Progress: {
            auto* bar = static_cast<QProgressBar*>(w);
            bar->setRange(c->rangeMin, c->rangeMax);
            bar->setValue(c->pos);
            break;
        }
        case ControlKind::Animation:
            static_cast<AnimationView*>(w)->Set(c->animation, c->playing);
            break;
        case ControlKind::Picture:
            static_cast<PictureLabel*>(w)->Set(c->images.empty() ? 0 : c->images[0]);
            break;
    }
    // Enabled and shown states are applied last, for every kind.
    w->setEnabled(c->enabled);
    w->setVisible(c->visible);
}

// Show and hide are called only on a change, so repeated renders do not re-show or re-activate the
// window.
void DialogView::RenderDialogState() {
    const plat::HWND h = dialog_.GetSafeHwnd();
    setEnabled(plat::IsWindowEnabled(h));
    const bool shown = plat::IsWindowVisible(h);
    if (shown && !isVisible())
        show();
    else if (!shown && isVisible())
        hide();
}

void DialogView::keyPressEvent(QKeyEvent* e) {
    // Keys that VirtualKey maps to a nonzero code go to the model and are consumed. All other keys
    // take Qt's default handling.
    if (const int vk = VirtualKey(e)) {
        dialog_.InputKey(static_cast<plat::UINT>(vk));
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace sonabrix::qtui
