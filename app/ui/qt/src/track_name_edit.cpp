#include "qtui/track_name_edit.h"

#include <QApplication>

#include "base/text_cut.h"
#include "view_util.h"

namespace sonabrix::qtui {

TrackNameEdit::TrackNameEdit(std::size_t limitBytes, QWidget* parent)
    : QLineEdit(parent), limit_(limitBytes) {
    // Every kind of insertion (keys, paste, drop, input method) ends in one edit: the part
    // that came in is cut to the free room, so one rule serves them all.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& t) { Edited(t); });
}

std::string TrackNameEdit::AnsiText() const {
    return sonabrix::qtui::AnsiText(text());
}

void TrackNameEdit::SetAnsiText(const std::string& ansi) {
    last_ = QtText(ByteCut(ansi, limit_));
    setText(last_);
}

void TrackNameEdit::Edited(const QString& now) {
    // What changed: the common head and tail of the old and the new text stay.
    qsizetype head = 0;
    while (head < last_.size() && head < now.size() && last_[head] == now[head])
        ++head;
    qsizetype tail = 0;
    while (tail < last_.size() - head && tail < now.size() - head &&
           last_[last_.size() - 1 - tail] == now[now.size() - 1 - tail])
        ++tail;
    const QString kept = last_.left(head) + last_.right(tail);
    const std::string inserted = sonabrix::qtui::AnsiText(now.mid(head, now.size() - head - tail));
    const std::size_t used = sonabrix::qtui::AnsiText(kept).size();
    const std::size_t room = used < limit_ ? limit_ - used : 0;
    const std::string fits = ByteCut(inserted, room);
    if (fits.size() == inserted.size()) {
        last_ = now;
        return;
    }
    QApplication::beep();
    const QString in = QtText(fits);
    last_ = last_.left(head) + in + last_.right(tail);
    setText(last_);
    setCursorPosition(static_cast<int>(head + in.size()));
}

}  // namespace sonabrix::qtui
