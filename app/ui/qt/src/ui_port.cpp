/*
 * Connects the platform layer to Qt. QtUiPort keeps one Qt view per platform window handle;
 * DialogOpened creates a MainWindowView or DialogView, DialogClosed deletes it, and the destructor
 * deletes any left. The port also shows message boxes (on the GUI thread, from any thread), sets
 * the wait cursor, holds the desktop screen-saver inhibit and opens help files. InstallQtFrontEnd
 * builds a loop driver on Qt's current event dispatcher and installs Qt's Chinese translation, the
 * application font and icon, the port and the function-menu presenter. RunForeignLoop keeps
 * platform messages flowing while a nested Qt loop such as a modal box runs.
 */
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <map>
#include <optional>

#include "base/main_window.h"
#include "loop_driver.h"
#include "qtui/dialog_view.h"
#include "qtui/front_end.h"
#include "qtui/main_window_view.h"
#include "qtui/skin.h"
#include "view_util.h"

namespace sonabrix::qtui {
namespace {

// Pairs a platform answer code with the Qt button that yields it.
struct BoxButton {
    int answer;
    QMessageBox::StandardButton button;
};

// Buttons in the order MessageBoxAnswers gives for the flags. Retry and Ignore each serve two
// answers, and at() throws std::out_of_range for an answer not in the table.
std::vector<BoxButton> ButtonsFor(plat::UINT flags) {
    static const std::map<int, QMessageBox::StandardButton> kButtons = {
        {plat::IDOK, QMessageBox::Ok},           {plat::IDCANCEL, QMessageBox::Cancel},
        {plat::IDABORT, QMessageBox::Abort},     {plat::IDRETRY, QMessageBox::Retry},
        {plat::IDIGNORE, QMessageBox::Ignore},   {plat::IDYES, QMessageBox::Yes},
        {plat::IDNO, QMessageBox::No},           {plat::IDTRYAGAIN, QMessageBox::Retry},
        {plat::IDCONTINUE, QMessageBox::Ignore},
    };
    std::vector<BoxButton> out;
    for (int answer : plat::MessageBoxAnswers(flags))
        out.push_back({answer, kButtons.at(answer)});
    return out;
}

QMessageBox::Icon IconFor(plat::UINT flags) {
    switch (flags & plat::MB_ICONMASK) {
        case plat::MB_ICONERROR:
            return QMessageBox::Critical;
        case plat::MB_ICONQUESTION:
            return QMessageBox::Question;
        case plat::MB_ICONWARNING:
            return QMessageBox::Warning;
        case plat::MB_ICONINFORMATION:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

// A weak reference only; ownership goes with the shared pointer passed to SetLoopDriver.
std::weak_ptr<QtLoopDriver> g_driver;

}  // namespace

struct QtUiPort::Views {
    // Views owned by the port, keyed by platform window handle.
    std::map<plat::HWND, QWidget*> byWindow;
    std::optional<quint32> inhibitCookie;  // the desktop's screen-saver inhibit we hold
};

QtUiPort::QtUiPort() : views_(std::make_unique<Views>()) {}

QtUiPort::~QtUiPort() {
    for (auto& [h, w] : views_->byWindow)
        delete w;
}

QWidget* QtUiPort::ViewFor(plat::HWND hwnd) const {
    auto it = views_->byWindow.find(hwnd);
    return it == views_->byWindow.end() ? nullptr : it->second;
}

int QtUiPort::MessageBox(plat::HWND owner, const std::string& text, const std::string& caption,
                         plat::UINT flags) {
    // Off the GUI thread the call is re-run on it while the worker blocks, which is why the lambda
    // may capture by reference. If the call cannot be delivered, the preset default answer is
    // returned.
    if (QThread::currentThread() != qApp->thread()) {
        // Boxes belong to the GUI thread; a worker waits for the answer.
        int answer = plat::DefaultMessageBoxAnswer(flags);
        QMetaObject::invokeMethod(
            qApp, [&] { answer = MessageBox(owner, text, caption, flags); },
            Qt::BlockingQueuedConnection);
        return answer;
    }
    const std::string utf8Text = plat::AnsiToUtf8(text);
    const std::string utf8Caption = plat::AnsiToUtf8(caption);
    // A hook gets the UTF-8 texts and may answer instead of the box; nullopt lets the real box
    // show.
    if (boxHook_) {
        if (std::optional<int> answer = boxHook_(utf8Text, utf8Caption, flags))
            return *answer;
    }
    // An owner without a view gives a null parent, making the box top-level.
    QWidget* parent = ViewFor(owner);
    QMessageBox box(IconFor(flags), QString::fromStdString(utf8Caption),
                    QString::fromStdString(utf8Text), QMessageBox::NoButton, parent);
    box.setWindowIcon(skin::ProgramIcon());
    const std::vector<BoxButton> buttons = ButtonsFor(flags);
    std::map<QAbstractButton*, int> answers;
    for (const BoxButton& b : buttons)
        answers[box.addButton(b.button)] = b.answer;
    // The default-button bits, shifted down by 8, index the button list: masked bits of 0x100 give
    // index 1, the second button; an index past the list leaves Qt's choice.
    const std::size_t def = ((flags & plat::MB_DEFMASK) >> 8);
    if (def < buttons.size())
        box.setDefaultButton(buttons[def].button);
    // Escape answers the declining button, as closing the box does.
    const int decline = plat::DefaultMessageBoxAnswer(flags);
    for (const BoxButton& b : buttons) {
        if (b.answer == decline)
            box.setEscapeButton(b.button);
    }
    // Runs the modal loop inside RunForeignLoop so platform messages and timers keep running while
    // the box waits.
    RunForeignLoop([&] { box.exec(); });
    auto it = answers.find(box.clickedButton());
    // Closing without a button returns the declining answer.
    return it == answers.end() ? decline : it->second;
}

void QtUiPort::DialogOpened(plat::Dialog& dialog) {
    const plat::HWND h = dialog.GetSafeHwnd();
    // A handle that already has a view is not wrapped twice.
    if (ViewFor(h))
        return;
    QWidget* view = nullptr;
    if (dialog.GetResourceId() == res::IDD_MAIN) {
        // Every other dialog gets a DialogView parented to its owner's view, or to nothing when
        // the owner has no view.
        view = new MainWindowView(dialog, dynamic_cast<MainWindow*>(&dialog));
    } else {
        view = new DialogView(dialog, ViewFor(plat::GetWindowOwner(h)));
    }
    views_->byWindow[h] = view;
    // The hook sees each new view once, after it is registered.
    if (viewHook_)
        viewHook_(dialog, *view);
}

void QtUiPort::DialogClosed(plat::Dialog& dialog) {
    auto it = views_->byWindow.find(dialog.GetSafeHwnd());
    if (it == views_->byWindow.end())
        return;
    QWidget* view = it->second;
    // Erased before deletion, so ViewFor never returns the widget being destroyed.
    views_->byWindow.erase(it);
    // Dialogs owned by this one were closed before it; their views are gone already.
    view->hide();
    delete view;
}

void QtUiPort::SetWaitCursor(bool on) {
    // Qt's override cursors stack, so each call with true needs one matching call with false.
    if (on)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

// The freedesktop screen-saver inhibit on the session bus. Without a session bus or a desktop
// that offers the service nothing happens: the screen saver may start, nothing else is lost.
void QtUiPort::KeepScreenAwake(bool on) {
    static constexpr int kBusTimeoutMs = 2000;  // a hung bus must not freeze the window
    const QString service = QStringLiteral("org.freedesktop.ScreenSaver");
    const QString path = QStringLiteral("/org/freedesktop/ScreenSaver");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // At most one inhibit is held: a repeated on or off does nothing, and a cookie is kept only
    // from a proper reply, so a failed Inhibit leaves nothing to release.
    if (on && !views_->inhibitCookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service,
                                                           QStringLiteral("Inhibit"));
        call << QStringLiteral("Sonabrix_Cn") << QStringLiteral("Ripping or sending a CD");
        const QDBusMessage reply = bus.call(call, QDBus::Block, kBusTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            views_->inhibitCookie = reply.arguments().first().toUInt();
    } else if (!on && views_->inhibitCookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(service, path, service,
                                                           QStringLiteral("UnInhibit"));
        call << *views_->inhibitCookie;
        // The cookie is dropped before the call, so a failed UnInhibit is not retried.
        views_->inhibitCookie.reset();
        bus.call(call, QDBus::Block, kBusTimeoutMs);
    }
}

bool QtUiPort::OpenHelp(const std::string& htmlPath) {
    // Opens the local file with the desktop's default handler; false when none could be started.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(htmlPath)));
}

void RunForeignLoop(const std::function<void()>& body) {
    // While Qt runs a loop of its own the platform's loop is not waiting in the driver, so a
    // timer dispatches what was posted meanwhile and the timers that fell due.
    QTimer pump;
    // Fires every 25 ms while body runs; the timer stops when pump is destroyed on return.
    pump.setInterval(25);
    QObject::connect(&pump, &QTimer::timeout, &pump, [] { plat::PumpMessages(); });
    pump.start();
    body();
}

std::shared_ptr<QtUiPort> InstallQtFrontEnd() {
    auto driver = std::make_shared<QtLoopDriver>(QAbstractEventDispatcher::instance());
    g_driver = driver;
    plat::SetLoopDriver(driver);

    // Qt's own texts (the message boxes' buttons) in Chinese.
    static QTranslator qtTexts;
    if (qtTexts.load(QStringLiteral("qtbase_zh_CN"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTexts);
    QApplication::setFont(ListFont());
    QApplication::setWindowIcon(skin::ProgramIcon());

    auto port = std::make_shared<QtUiPort>();
    plat::InstallUiPort(port);
    // The function menu pops up from the main window's view.
    std::weak_ptr<QtUiPort> weak = port;
    SetFunctionMenuPresenter(
        [weak](plat::HWND owner, const std::vector<FunctionMenuEntry>& entries, int x, int y) {
            const auto p = weak.lock();
            return PopupFunctionMenu(p ? p->ViewFor(owner) : nullptr, entries, x, y);
        });
    return port;
}

}  // namespace sonabrix::qtui
