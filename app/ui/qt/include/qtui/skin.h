// The program's artwork, drawn by code at any device pixel ratio (1 for the shapes, 2 for
// HiDPI screens), and the shapes computed from it.
//
// Every bitmap the main window and the dialogs name by resource id is here: the background
// 143 with its pure red cut-outs, the image buttons' normal/pressed/disabled states (their
// bottom-left pixel is the transparent colour), labels, panels, list watermarks, the header
// check strip 30996, the gauge 195, the icon 128 and the dialogs' animations.
#pragma once

#include <QIcon>
#include <QImage>
#include <QRegion>

#include "res/dialogs.h"

namespace sonabrix::qtui::skin {

inline constexpr int kWindowWidth = 786;
inline constexpr int kWindowHeight = 554;
inline constexpr int IDB_CHECK_STRIP = 30996;
inline constexpr int IDB_LIST_CARD = 130;
inline constexpr int IDB_LIST_TRACKS = res::IDB_TRACK_PANEL;
inline constexpr int IDB_LIST_INTERNAL = 132;

// Bitmap `id` drawn at `dpr` (its pixel size is the logical size times dpr, and it carries
// that ratio). A null image for an id the skin does not have.
QImage Bitmap(int id, qreal dpr = 1.0);
// The same drawn for the screen: an image button on transparency with smooth edges (its shape
// only decides where presses count); other bitmaps as Bitmap gives them.
QImage SmoothBitmap(int id, qreal dpr = 1.0);
// The logical size of bitmap `id` (empty for an unknown id).
QSize BitmapSize(int id);

// The region of `image` (at ratio 1) without the pixels of colour `transparent`: each row is
// scanned left to right, every run of other pixels becomes a rectangle one pixel high, and the
// rectangles are merged into the result in batches of 200.
QRegion RegionWithout(const QImage& image, QRgb transparent);
// The main window's shape: background 143 without pure red.
QRegion WindowShape();
// An image button's shape: its normal bitmap without the colour of its bottom-left pixel.
QRegion ButtonShape(int normalId);

// Frame `frame` of dialog animation `clip` (any id: the transfer animation), `size` logical.
QImage AnimationFrame(int clip, int frame, QSize size, qreal dpr = 1.0);
inline constexpr int kAnimationFrames = 12;

// The program icon (bitmap 128) at the usual sizes.
QIcon ProgramIcon();

}  // namespace sonabrix::qtui::skin
