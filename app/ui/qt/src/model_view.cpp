/*
 * Mirrors a platform dialog in a Qt widget. Observe registers a callback with the dialog, and each
 * change the dialog reports reaches Apply. Apply picks by aspect whether to retitle the window,
 * re-render the dialog state, move focus, add a control or re-render one control by id.
 */
#include "qtui/model_view.h"

#include <QCloseEvent>

#include "view_util.h"

namespace sonabrix::qtui {

ControlModelView::ControlModelView(plat::Dialog& dialog, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), dialog_(dialog) {}

// Unregisters only if Observe ran, so the dialog stops calling back into this widget once it is
// destroyed.
ControlModelView::~ControlModelView() {
    if (observer_)
        dialog_.RemoveObserver(observer_);
}

QWidget* ControlModelView::ControlWidget(int id) const {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
}

void ControlModelView::Observe() {
    setWindowTitle(QtText(dialog_.GetWindowText()));
    observer_ = dialog_.AddObserver(
        [this](plat::Dialog&, const plat::ControlChange& change) { Apply(change); });
}

void ControlModelView::Apply(const plat::ControlChange& change) {
    switch (change.aspect) {
        case plat::Aspect::Caption:
            setWindowTitle(QtText(dialog_.GetWindowText()));
            return;
        case plat::Aspect::DialogState:
            RenderDialogState();
            return;
        case plat::Aspect::Focus:
            // Other-reason focus: the views do not report it back as user input.
            if (QWidget* w = ControlWidget(change.id); w && !w->hasFocus())
                w->setFocus(Qt::OtherFocusReason);
            return;
        case plat::Aspect::ControlAdded:
            ControlAdded(change.id);
            return;
        case plat::Aspect::Opened:
        case plat::Aspect::Closed:
            return;
        // Every remaining aspect re-renders the control it names; a change with id 0 is dropped.
        default:
            if (change.id != 0)
                Render(change.id);
    }
}

// Ignores the event so the window stays open, and passes the request to the dialog instead.
void ControlModelView::closeEvent(QCloseEvent* e) {
    e->ignore();
    dialog_.InputClose();
}

}  // namespace sonabrix::qtui
