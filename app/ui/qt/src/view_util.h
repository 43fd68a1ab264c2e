// Small helpers shared by the views: ANSI text to and from Qt, the list font, key codes.
#pragma once

#include <QFont>
#include <QKeyEvent>
#include <QString>
#include <string>

#include "platform/codepage.h"
#include "platform/dialog.h"
#include "res/dialogs.h"

namespace sonabrix::qtui {

inline QString QtText(const std::string& ansi) {
    return QString::fromStdString(plat::AnsiToUtf8(ansi));
}

inline std::string AnsiText(const QString& text) {
    return plat::Utf8ToAnsi(text.toStdString());
}

// The font of the lists, the capacity labels and the title box: 12 pixels, normal weight, a
// face with the GB2312 characters.
inline QFont ListFont() {
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(12);
    return f;
}

// The virtual key of the keys the dialog model reacts to, 0 for the others.
inline int VirtualKey(const QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return plat::VK_RETURN;
        case Qt::Key_Escape:
            return plat::VK_ESCAPE;
        case Qt::Key_Delete:
            return plat::VK_DELETE;
        case Qt::Key_F1:
            return plat::VK_F1;
        case Qt::Key_F2:
            return plat::VK_F2;
        default:
            return 0;
    }
}

}  // namespace sonabrix::qtui
