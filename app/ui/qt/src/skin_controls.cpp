/*
 * Draws skinned widgets from skin bitmaps: buttons whose presses count only inside a shape, a
 * static picture, a text label, a fill gauge, and a list that mirrors a platform list-control
 * description. SkinList is the largest part. Render copies columns, rows, check states, selection
 * and focus from a plat::Control into the QTreeWidget. SkinListDelegate paints each cell with its
 * own highlight and check-strip image, and LockHeader paints the titles with a three-state check
 * image. Presses, double clicks, arrow and space keys and focus are not acted on by the tree
 * itself; they are reported through callbacks such as onRowClicked and onCheckClicked.
 */
#include "qtui/skin_controls.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include "platform/codepage.h"
#include "qtui/skin.h"
#include "res/dialogs.h"
#include "view_util.h"

namespace sonabrix::qtui {

// --- RgnButton
// ------------------------------------------------------------------------------------

RgnButton::RgnButton(QWidget* parent) : QAbstractButton(parent) {
    // Buttons never take keyboard focus, and without a system background the area the image leaves
    // transparent shows what lies behind.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

// Images are indexed by state: 0 normal, 1 pressed, 3 disabled. An unchanged list does nothing,
// and size and hit shape are recomputed only when the normal image changes, so swapping only the
// pressed or disabled image just repaints.
void RgnButton::SetBitmaps(const std::vector<int>& images) {
    if (images == images_)
        return;
    const int oldNormal = Image(0);
    images_ = images;
    if (Image(0) != oldNormal) {
        const QSize size = skin::BitmapSize(Image(0));
        // An image with no known size keeps the current geometry.
        if (!size.isEmpty())
            resize(size);
        // The shape decides where presses count. It is not the widget's mask: the smooth
        // drawing already leaves the outside transparent, and a mask of whole pixels would
        // make its edges jagged on a HiDPI screen.
        shape_ = skin::ButtonShape(Image(0));
    }
    update();
}

// An index past the end or a zero entry falls back to the normal image, and no images at all gives
// 0; e.g. images_ {5, 0} gives 5 for index 1 and for index 3.
int RgnButton::Image(std::size_t index) const {
    if (images_.empty())
        return 0;
    if (index < images_.size() && images_[index] != 0)
        return images_[index];
    return images_[0];
}

void RgnButton::paintEvent(QPaintEvent*) {
    // Disabled takes precedence over pressed, and pressed over normal.
    const int id = !isEnabled() ? Image(3) : isDown() ? Image(1) : Image(0);
    QPainter p(this);
    p.drawImage(QPoint(0, 0), skin::SmoothBitmap(id, devicePixelRatioF()));
}

bool RgnButton::hitButton(const QPoint& pos) const {
    // QAbstractButton asks this while tracking presses and releases, so the click area matches the
    // shape tested in mousePressEvent.
    return shape_.contains(pos);
}

void RgnButton::mousePressEvent(QMouseEvent* e) {
    // A press outside the shape falls through to the window (which drags it).
    if (!shape_.contains(e->position().toPoint())) {
        // An ignored event is passed on by Qt to the parent widget.
        e->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(e);
}

// --- PictureView, CapacityLabel, GaugeView
// --------------------------------------------------------

void PictureView::SetImage(int id) {
    // An id with no known size keeps the current geometry; an id of 0 draws nothing at all.
    if (id == image_)
        return;
    image_ = id;
    const QSize size = skin::BitmapSize(id);
    if (!size.isEmpty())
        resize(size);
    update();
}

void PictureView::paintEvent(QPaintEvent*) {
    if (image_ == 0)
        return;
    QPainter p(this);
    p.drawImage(QPoint(0, 0), skin::Bitmap(image_, devicePixelRatioF()));
}

CapacityLabel::CapacityLabel(QWidget* parent) : QWidget(parent) {
    // Presses go through to whatever lies beneath, so the label never blocks them.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(ListFont());
}

void CapacityLabel::SetText(const QString& text) {
    if (text == text_)
        return;
    text_ = text;
    update();
}

void CapacityLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(Qt::black);
    p.setFont(font());
    // One line anchored top-left; text wider than the widget is clipped, neither wrapped nor
    // elided.
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text_);
}

void GaugeView::SetFilled(int width) {
    if (width == filled_)
        return;
    filled_ = width;
    update();
}

void GaugeView::paintEvent(QPaintEvent*) {
    // Zero or negative leaves the gauge empty.
    if (filled_ <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage gauge = skin::Bitmap(res::IDB_GAUGE, devicePixelRatioF());
    // The whole gauge bitmap is scaled into the filled width rather than cropped: filled_ 50 on a
    // 200-pixel widget squeezes the full image into 50 pixels, and the filled part never exceeds
    // the widget.
    p.drawImage(QRect(0, 0, std::min(filled_, width()), height()), gauge);
}

// --- LockHeader
// -------------------------------------------------------------------------------------

LockHeader::LockHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    // The header is inert: no sort clicks, no moving or resizing; column widths come from
    // SkinList::Render.
    setSectionsClickable(false);
    setSectionsMovable(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setHighlightSections(false);
    setFont(ListFont());
}

// The index selects a 13-pixel cell of the check strip; a negative index hides the image and
// removes its hit area.
void LockHeader::SetCheckImage(int index) {
    if (index == checkImage_)
        return;
    checkImage_ = index;
    viewport()->update();
}

QRect LockHeader::CheckImageRect() const {
    if (checkImage_ < 0)
        return {};
    // Centred in the space left of the first row's label (the check box column).
    const int space = 20;
    // With the 20-pixel check column the box starts at x = (20 - 13) / 2 + 2 = 5 and is centred
    // vertically, e.g. y = 5 in a 23-pixel header; the 13 must match the strip cell width used in
    // paintSection.
    return QRect((space - 13) / 2 + 2, (height() - 13) / 2, 13, 13);
}

void LockHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    painter->save();
    // Each section paints its own flat fill with a bottom and right rule instead of the style's
    // header look.
    painter->fillRect(rect, QColor(0xf1, 0xf4, 0xf7));
    painter->setPen(QColor(0xd3, 0xdc, 0xe3));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QRect text = rect.adjusted(6, 0, -6, 0);
    if (logicalIndex == 0 && checkImage_ >= 0) {
        const QRect box = CheckImageRect();
        const QImage strip = skin::Bitmap(skin::IDB_CHECK_STRIP, devicePixelRatioF());
        const qreal dpr = strip.devicePixelRatio();
        // Strip cells lie side by side, 13 logical pixels wide; the source rectangle is in
        // physical pixels, so checkImage_ 2 reads from x = 26 * dpr.
        painter->drawImage(box, strip, QRectF(checkImage_ * 13 * dpr, 0, 13 * dpr, 13 * dpr));
        text.setLeft(box.right() + 6);
    }
    painter->setPen(QColor(0x22, 0x33, 0x44));
    painter->setFont(font());
    // Alignment comes from the header data set per column in SkinList::Render; a missing value (0)
    // falls back to left.
    const auto align =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal, Qt::TextAlignmentRole).toInt()
                : 0;
    painter->drawText(
        text, (align ? align : int(Qt::AlignLeft)) | Qt::AlignVCenter,
        model() ? model()->headerData(logicalIndex, Qt::Horizontal).toString() : QString());
    painter->restore();
}

void LockHeader::mousePressEvent(QMouseEvent* e) {
    // The header neither sorts nor sizes; a press on the check image toggles every track.
    if (e->button() == Qt::LeftButton && CheckImageRect().contains(e->position().toPoint()) &&
        onCheckImageClicked)
        onCheckImageClicked();
    // Accepting keeps the press from reaching the parent list.
    e->accept();
}

// --- SkinList
// ----------------------------------------------------------------------------------------

class SkinListDelegate : public QStyledItemDelegate {
  public:
    // Parented to the list so it is freed with it; list_ supplies focus state, options and
    // check-box geometry while painting.
    explicit SkinListDelegate(SkinList* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem o = option;
        initStyleOption(&o, index);
        const bool selected = o.state & QStyle::State_Selected;
        // A selected row is highlighted only while the list has focus, unless the control asked to
        // keep its selection visible (set in Render from LVS_SHOWSELALWAYS).
        const bool highlighted = selected && (list_->hasFocus() || list_->ShowSelectionAlways());
        QRect r = o.rect;
        if (index.column() == list_->columnCount() - 1)
            r.setRight(list_->viewport()->width());  // the whole row up to the client edge
        if (highlighted)
            p->fillRect(r, o.palette.highlight());
        QRect textRect = o.rect;
        // Only track lists draw a check box, from the same strip as the header: cell 1 when
        // checked, cell 0 otherwise.
        if (index.column() == 0 && list_->trackList_) {
            const QRect box = list_->CheckBoxRect(index);
            const QImage strip = skin::Bitmap(skin::IDB_CHECK_STRIP, list_->devicePixelRatioF());
            const qreal dpr = strip.devicePixelRatio();
            const int image = index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? 1 : 0;
            p->drawImage(box, strip, QRectF(image * 13 * dpr, 0, 13 * dpr, 13 * dpr));
            textRect.setLeft(box.right() + 3);
        }
        // One space width of margin on each side of the text.
        const int margin = o.fontMetrics.horizontalAdvance(QLatin1Char(' '));
        textRect.adjust(margin, 0, -margin, 0);
        // Only the horizontal part of the cell's alignment is used; the text is always centred
        // vertically.
        const int align = index.data(Qt::TextAlignmentRole).isValid()
                              ? index.data(Qt::TextAlignmentRole).toInt()
                              : int(Qt::AlignLeft);
        const QString text = o.fontMetrics.elidedText(o.text, Qt::ElideRight, textRect.width());
        p->setPen(highlighted ? o.palette.color(QPalette::HighlightedText)
                              : QColor(0x22, 0x33, 0x44));
        p->setFont(o.font);
        p->drawText(textRect, (align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, text);
        // One dotted focus frame spanning the whole row width, drawn from column 0 and only while
        // the list itself has focus.
        if (index.column() == 0 && (o.state & QStyle::State_HasFocus) && list_->hasFocus()) {
            p->setPen(QPen(QColor(0x2f, 0x86, 0xb3), 1, Qt::DotLine));
            p->drawRect(QRect(o.rect.left(), o.rect.top(), list_->viewport()->width() - 1,
                              o.rect.height() - 1));
        }
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Rows are at least 18 pixels tall, leaving room for the 13-pixel check box.
        s.setHeight(std::max(s.height(), 18));
        return s;
    }

  private:
    SkinList* list_;
};

// pictureId_ names a skin bitmap drawn behind the rows; trackList_ turns on check boxes, the
// header check image and multi-row selection.
SkinList::SkinList(int pictureId, bool trackList, QWidget* parent)
    : QTreeWidget(parent), pictureId_(pictureId), trackList_(trackList) {
    header_ = new LockHeader(this);
    setHeader(header_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(trackList ? QAbstractItemView::ExtendedSelection
                               : QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    setFont(ListFont());
    setItemDelegate(new SkinListDelegate(this));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A transparent base with no auto fill lets paintEvent paint the white background and picture,
    // with the rows drawn over them.
    viewport()->setAutoFillBackground(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Highlight, QColor(0x2f, 0x86, 0xb3));
    pal.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(pal);
}

QRect SkinList::CheckBoxRect(const QModelIndex& index) const {
    const QRect row = visualRect(index);
    // 13 × 13, 4 pixels in from the row's left and centred vertically; e.g. an 18-pixel row at top
    // 36 gives y = 36 + (18 - 13) / 2 = 38.
    return QRect(row.left() + 4, row.top() + (row.height() - 13) / 2, 13, 13);
}

// May run repeatedly for the same control: rows are reused, and labels and cell texts are set only
// when they differ.
void SkinList::Render(const plat::Control& c) {
    showSelAlways_ = (c.style & plat::LVS_SHOWSELALWAYS) != 0;
    // Columns.
    QStringList titles;
    for (const auto& col : c.columns)
        titles << QtText(col.title);
    // Labels are compared only by count and first title; when both match, the existing labels
    // stay.
    if (columnCount() != static_cast<int>(c.columns.size()) ||
        headerItem()->text(0) != (titles.isEmpty() ? QString() : titles.first()))
        setHeaderLabels(titles);
    // At least one column always exists; with none described the header is hidden below.
    setColumnCount(std::max<int>(1, static_cast<int>(c.columns.size())));
    for (std::size_t i = 0; i < c.columns.size(); ++i) {
        setColumnWidth(static_cast<int>(i), c.columns[i].width);
        const int align = c.columns[i].format == plat::LVCFMT_RIGHT    ? Qt::AlignRight
                          : c.columns[i].format == plat::LVCFMT_CENTER ? Qt::AlignHCenter
                                                                       : Qt::AlignLeft;
        headerItem()->setTextAlignment(static_cast<int>(i), Qt::Alignment(align));
    }
    if (c.columns.empty())
        setHeaderHidden(true);
    // Rows.
    const bool checks = (c.exStyle & plat::LVS_EX_CHECKBOXES) != 0;
    // Blocks the tree's own signals, such as itemSelectionChanged, while rows, selection and
    // current item are rewritten.
    const QSignalBlocker block(this);
    // Surplus rows are deleted from the end and missing ones appended, so the leading items are
    // kept.
    while (topLevelItemCount() > static_cast<int>(c.rows.size()))
        delete takeTopLevelItem(topLevelItemCount() - 1);
    while (topLevelItemCount() < static_cast<int>(c.rows.size()))
        addTopLevelItem(new QTreeWidgetItem());
    QTreeWidgetItem* current = nullptr;
    int checkedRows = 0;
    for (int r = 0; r < topLevelItemCount(); ++r) {
        const plat::ListRow& row = c.rows[static_cast<std::size_t>(r)];
        QTreeWidgetItem* item = topLevelItem(r);
        for (int col = 0; col < columnCount(); ++col) {
            const QString text = col < static_cast<int>(row.cells.size())
                                     ? QtText(row.cells[static_cast<std::size_t>(col)])
                                     : QString();
            if (item->text(col) != text)
                item->setText(col, text);
            item->setTextAlignment(col, Qt::Alignment(headerItem()->textAlignment(col)));
        }
        // Checked means the state-image bits equal INDEXTOSTATEIMAGEMASK(2); such rows are counted
        // even when the control has no check boxes.
        const bool checked =
            (row.state & plat::LVIS_STATEIMAGEMASK) == plat::INDEXTOSTATEIMAGEMASK(2);
        checkedRows += checked ? 1 : 0;
        if (checks)
            item->setData(0, Qt::CheckStateRole, checked ? Qt::Checked : Qt::Unchecked);
        item->setSelected((row.state & plat::LVIS_SELECTED) != 0);
        if (row.state & plat::LVIS_FOCUSED)
            current = item;
    }
    // The focused row becomes current without changing the selection set in the loop.
    if (current)
        setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    if (trackList_) {
        const int n = topLevelItemCount();
        // Header image: none without check boxes or rows, 1 when all rows are checked, 0 when none
        // are, and 2 for a mix, e.g. 3 of 5 checked.
        header_->SetCheckImage(!checks || n == 0  ? -1
                               : checkedRows == n ? 1
                               : checkedRows == 0 ? 0
                                                  : 2);
    }
    setEnabled(c.enabled);
    setVisible(c.visible);
    viewport()->update();
}

void SkinList::paintEvent(QPaintEvent* e) {
    {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), Qt::white);
        const QSize size = skin::BitmapSize(pictureId_);
        if (!size.isEmpty()) {
            // Centred in the client area (the header counts as part of it, as the list's
            // own drawing does), 8 or 9 pixels lower.
            const int headerFlag = trackList_ ? 1 : 0;
            // Viewport coordinates start below the header, so its height is added to centre over
            // the whole area and subtracted again. E.g. a 200-pixel viewport, 20-pixel header and
            // 100-pixel picture in a track list give y = (220 - 100) / 2 + 8 + 1 - 20 = 49.
            const int clientHeight = viewport()->height() + header_->height();
            const QPoint at(
                (viewport()->width() - size.width()) / 2,
                (clientHeight - size.height()) / 2 + 8 + headerFlag - header_->height());
            p.drawImage(at, skin::Bitmap(pictureId_, devicePixelRatioF()));
        }
    }
    QTreeWidget::paintEvent(e);
}

// The base class is not called, so a press never changes the selection here; it only takes focus
// and reports. Any button other than the right one is reported as a left click, and a press below
// the last row reports row -1.
void SkinList::mousePressEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    const int row = index.isValid() ? index.row() : -1;
    setFocus(Qt::MouseFocusReason);
    // A left press within 2 pixels of a row's check box reports the opposite of its shown state
    // instead of a row click.
    if (trackList_ && row >= 0 && e->button() == Qt::LeftButton &&
        CheckBoxRect(index.siblingAtColumn(0))
            .adjusted(-2, -2, 2, 2)
            .contains(e->position().toPoint())) {
        if (onCheckClicked)
            onCheckClicked(
                row, index.siblingAtColumn(0).data(Qt::CheckStateRole).toInt() != Qt::Checked);
        return;
    }
    if (onRowClicked)
        onRowClicked(
            row, e->button() == Qt::RightButton ? plat::ClickKind::Right : plat::ClickKind::Left);
}

// Reported as a double click with row -1 when off any row; the base class never sees it.
void SkinList::mouseDoubleClickEvent(QMouseEvent* e) {
    const QModelIndex index = indexAt(e->position().toPoint());
    if (onRowClicked)
        onRowClicked(index.isValid() ? index.row() : -1, plat::ClickKind::Double);
}

void SkinList::keyPressEvent(QKeyEvent* e) {
    const int vk = VirtualKey(e);
    // Keys that VirtualKey maps to a nonzero code go only to onKey.
    if (vk != 0 && onKey) {
        onKey(vk);
        return;
    }
    // Cursor keys move the selection through the model.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && onRowClicked) {
        const int row = currentIndex().isValid() ? currentIndex().row() : -1;
        const int next = std::clamp(row + (e->key() == Qt::Key_Up ? -1 : 1), 0,
                                    std::max(0, topLevelItemCount() - 1));
        if (topLevelItemCount() > 0 && next != row)
            onRowClicked(next, plat::ClickKind::Left);
        return;
    }
    // Space reports the current row's check box toggled.
    if (e->key() == Qt::Key_Space && trackList_ && currentIndex().isValid() && onCheckClicked) {
        const QModelIndex i = currentIndex().siblingAtColumn(0);
        onCheckClicked(i.row(), i.data(Qt::CheckStateRole).toInt() != Qt::Checked);
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

void SkinList::focusInEvent(QFocusEvent* e) {
    QTreeWidget::focusInEvent(e);
    // Highlight and focus frame depend on hasFocus, so the rows are repainted.
    viewport()->update();
    // Focus set with OtherFocusReason, the default of a plain setFocus(), does not notify.
    if (onFocusIn && e->reason() != Qt::OtherFocusReason)
        onFocusIn();
}

void SkinList::focusOutEvent(QFocusEvent* e) {
    QTreeWidget::focusOutEvent(e);
    viewport()->update();
}

void SkinList::scrollContentsBy(int dx, int dy) {
    // The picture stays in place: everything is drawn again.
    QTreeWidget::scrollContentsBy(dx, dy);
    // Otherwise the scroll would shift the already drawn background picture along with the rows.
    viewport()->update();
}

}  // namespace sonabrix::qtui
