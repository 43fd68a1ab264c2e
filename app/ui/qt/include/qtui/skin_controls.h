// The main window's skinned controls as Qt widgets: image buttons shaped by their bitmap,
// pictures, capacity labels, gauges, and the owner-drawn lists with their centred background
// pictures. Each renders one control of the model and reports user input through callbacks;
// none changes the model itself.
#pragma once

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <functional>
#include <vector>

#include "platform/dialog.h"

namespace sonabrix::qtui {

// `CRgnButton`: normal, pressed, focus, disabled bitmaps (0 = the normal one; the focus image
// is never drawn). Sized to the normal bitmap; only presses inside its shape (the bitmap
// without the colour of its bottom-left pixel) count.
class RgnButton : public QAbstractButton {
  public:
    explicit RgnButton(QWidget* parent = nullptr);
    void SetBitmaps(const std::vector<int>& images);
    const QRegion& Shape() const { return shape_; }

  protected:
    void paintEvent(QPaintEvent*) override;
    bool hitButton(const QPoint& pos) const override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    int Image(std::size_t index) const;
    std::vector<int> images_;
    QRegion shape_;
};

// A picture control: its first image at the top left, at the bitmap's size.
class PictureView : public QWidget {
  public:
    explicit PictureView(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetImage(int id);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int image_ = 0;
};

// `CStaticCapa`: black text on the window's background, the list font, at the top left.
class CapacityLabel : public QWidget {
  public:
    explicit CapacityLabel(QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return text_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString text_;
};

// `CStaticNavi`: bitmap 195 stretched to the filled width, at full height.
class GaugeView : public QWidget {
  public:
    explicit GaugeView(QWidget* parent = nullptr) : QWidget(parent) {}
    void SetFilled(int width);
    int Filled() const { return filled_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    int filled_ = 0;
};

// `CLockHeaderCtrl` and the plain headers of the title lists: sections cannot be sized or
// sorted; the track list's first section carries the check strip image while it has tracks.
class LockHeader : public QHeaderView {
  public:
    explicit LockHeader(QWidget* parent = nullptr);
    // -1 = no image; 0 none checked, 1 all checked, 2 some.
    void SetCheckImage(int index);
    int CheckImage() const { return checkImage_; }
    // Where a press toggles every track (empty while there is no image).
    QRect CheckImageRect() const;
    std::function<void()> onCheckImageClicked;

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;

  private:
    int checkImage_ = -1;
};

// `CListCtrlEx`: a report list drawn over a centred background picture, highlight only while
// the list has the focus or the show-selection-always style, ellipsis at the end of texts.
class SkinList : public QTreeWidget {
  public:
    SkinList(int pictureId, bool trackList, QWidget* parent = nullptr);

    // Renders the control: columns, rows, row states, style.
    void Render(const plat::Control& c);
    LockHeader* Header() const { return header_; }
    bool ShowSelectionAlways() const { return showSelAlways_; }

    // User input (row -1: the empty area).
    std::function<void(int row, plat::ClickKind)> onRowClicked;
    std::function<void(int row, bool checked)> onCheckClicked;
    std::function<void(int vk)> onKey;
    std::function<void()> onFocusIn;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    friend class SkinListDelegate;
    QRect CheckBoxRect(const QModelIndex& index) const;
    int pictureId_;
    bool trackList_;
    bool showSelAlways_ = false;
    LockHeader* header_;
};

}  // namespace sonabrix::qtui
