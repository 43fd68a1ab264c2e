// sonabrix-screenshots: runs the real program with its Qt windows and saves pictures of its
// windows as a user would see them. The scenario drives the program through its model, as a
// user's clicks would, and waits for each state before taking its picture.
//
//   sonabrix-screenshots disconnected DIR   main window and the first dialog (no dictionary),
//                                           then the user renaming dialog
//   sonabrix-screenshots connected DIR      login, connected main window with the disc of the
//                                           virtual drive, function menu, drive and bit-rate
//                                           dialogs, About
//   sonabrix-screenshots transfer DIR       the disc sent (ripping and transfer dialogs while
//                                           they work), a card title deleted, the card
//                                           formatted, the media player notice
//
// The caller provides the installation and, for "connected", the emulator (SONABRIX_DEVICE);
// scripts/screenshots does both.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/function_menu.h"
#include "base/main_window.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "qtui/front_end.h"
#include "qtui/main_window_view.h"
#include "qtui/skin.h"
#include "res/dialogs.h"
#include "res/transfer_strings.h"
#include "ripfront/rip_events.h"
#include "shell/headless.h"
#include "shell/quorin_dlg.h"

namespace {

using sonabrix::qtui::MainWindowView;

constexpr int kFirstDialog = 155;
constexpr int kConnectingDialog = 156;
constexpr int kMainShot = 0;

// The offscreen platform draws no window frames: a plain title bar shows the caption.
QImage WithTitleBar(const QImage& client, const QString& title) {
    const int bar = 28;
    QImage out(client.width(), client.height() + bar, QImage::Format_ARGB32);
    out.fill(QColor(0xd6, 0xdc, 0xe1));
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.drawImage(0, bar, client);
    p.drawImage(QRect(8, 6, 16, 16), sonabrix::qtui::skin::ProgramIcon().pixmap(16).toImage());
    QFont f(QStringLiteral("WenQuanYi Micro Hei"));
    f.setPixelSize(13);
    p.setFont(f);
    p.setPen(QColor(0x22, 0x33, 0x44));
    p.drawText(QRect(30, 0, client.width() - 60, bar), Qt::AlignLeft | Qt::AlignVCenter, title);
    p.setPen(QPen(QColor(0x55, 0x66, 0x77), 1.6));
    const QPointF m(client.width() - 16, bar / 2.0);
    p.drawLine(m + QPointF(-4, -4), m + QPointF(4, 4));
    p.drawLine(m + QPointF(-4, 4), m + QPointF(4, -4));
    p.setPen(QColor(0xaa, 0xb4, 0xbd));
    p.drawRect(out.rect().adjusted(0, 0, -1, -1));
    return out;
}

struct Step {
    std::string what;
    std::function<bool()> ready;  // polled until true
    std::function<void()> act;
};

class Scenario {
  public:
    Scenario(QString dir, std::shared_ptr<sonabrix::qtui::QtUiPort> port)
        : dir_(std::move(dir)), port_(std::move(port)) {
        port_->SetViewHook([this](plat::Dialog& d, QWidget& view) {
            std::fprintf(stderr, "opened: %d\n", d.GetResourceId());
            open_[d.GetResourceId()] = {&d, &view, d.GetSafeHwnd()};
            // The backup of the media player's settings is over quickly: pictured as it opens.
            if (d.GetResourceId() == sonabrix::res::IDD_BACKUP_RESTORE && !backupSaved_) {
                backupSaved_ = true;
                Save(&view, "dialog-288-backup-restore");
            }
            if (auto it = whileWorking_.find(d.GetResourceId()); it != whileWorking_.end())
                PictureWhileWorking(d, view, it->second);
        });
        // Nobody is there to answer: boxes get the answer of nobody choosing.
        port_->SetBoxHook(
            [](const std::string& text, const std::string& caption, plat::UINT flags) {
                std::fprintf(stderr, "box: %s: %s\n", caption.c_str(), text.c_str());
                return std::optional<int>(plat::DefaultMessageBoxAnswer(flags));
            });
        timer_.setInterval(100);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { Poll(); });
    }

    void Add(Step step) { steps_.push_back(std::move(step)); }

    // Dialogs that work on their own once open (ripping, transfer, delete, format): each is
    // pictured while it works, `name` being its picture's name.
    void PictureWhileWorking(int id, QString name) { whileWorking_[id] = std::move(name); }
    void Start() { timer_.start(); }
    bool Failed() const { return failed_; }

    plat::Dialog* Open(int id) {
        auto it = open_.find(id);
        if (it == open_.end() || !plat::IsWindow(it->second.hwnd))
            return nullptr;
        return it->second.dialog;
    }
    QWidget* View(int id) { return Open(id) ? open_[id].view : nullptr; }
    MainWindowView* Main() { return dynamic_cast<MainWindowView*>(View(sonabrix::res::IDD_MAIN)); }

    // Saves `view` (its shape applied) as DIR/name.png.
    void Save(QWidget* view, const QString& name, const QImage& over = {}, QPoint at = {}) {
        QImage img = view->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        if (!view->mask().isEmpty()) {
            QImage shaped(img.size(), QImage::Format_ARGB32);
            shaped.setDevicePixelRatio(img.devicePixelRatio());
            shaped.fill(Qt::transparent);
            QPainter p(&shaped);
            p.setClipRegion(view->mask());
            p.drawImage(0, 0, img);
            img = shaped;
        }
        if (!over.isNull()) {
            QPainter p(&img);
            p.drawImage(at, over);
        }
        if (view->mask().isEmpty())
            img = WithTitleBar(img, view->windowTitle());
        const QString path = dir_ + "/" + name + ".png";
        std::printf("%s\n", path.toStdString().c_str());
        std::fflush(stdout);
        if (!img.save(path))
            failed_ = true;
    }

  private:
    // The ripping dialog once its counters show a track done; the others a moment after they
    // opened (their animation running), if they are still open then.
    void PictureWhileWorking(plat::Dialog& d, QWidget& view, const QString& name) {
        using namespace sonabrix;
        if (d.GetResourceId() == res::IDD_RIPPING) {
            auto saved = std::make_shared<bool>(false);
            d.AddObserver([this, &view, name, saved](plat::Dialog& rip, const plat::ControlChange& c) {
                const std::optional<plat::Control> bar = rip.GetControl(res::IDC_RIP_PROGRESS);
                if (*saved || c.id != res::IDC_RIP_PROGRESS || !bar || bar->pos < 1)
                    return;
                *saved = true;
                Save(&view, name);
            });
            return;
        }
        // The format is over soonest; the send is pictured with some of its files sent.
        const int ms = d.GetResourceId() == res::IDD_FORMAT ? 100
                       : d.GetResourceId() == res::IDD_SEND ? 1500
                                                            : 500;
        QWidget* v = &view;
        QTimer::singleShot(ms, v, [this, v, name] { Save(v, name); });
    }

    struct OpenDialog {
        plat::Dialog* dialog;
        QWidget* view;
        plat::HWND hwnd;
    };

    void Poll() {
        if (next_ >= steps_.size())
            return;
        Step& s = steps_[next_];
        if (!s.ready || s.ready()) {
            std::fprintf(stderr, "step: %s\n", s.what.c_str());
            ++next_;
            waited_ = 0;
            if (s.act)
                s.act();
            return;
        }
        if (++waited_ > 300) {  // 30 s
            std::fprintf(stderr, "sonabrix-screenshots: gave up waiting: %s\n", s.what.c_str());
            failed_ = true;
            next_ = steps_.size();
            if (auto* m = Main())
                m->Model().PostMessage(plat::WM_COMMAND,
                                       plat::MAKEWPARAM(sonabrix::res::IDC_CLOSE, 0), 0);
        }
    }

    QString dir_;
    std::shared_ptr<sonabrix::qtui::QtUiPort> port_;
    std::map<int, OpenDialog> open_;
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int waited_ = 0;
    bool failed_ = false;
    bool backupSaved_ = false;
    std::map<int, QString> whileWorking_;
    QTimer timer_;
};

QMessageBox* VisibleBox() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// A capacity label that shows a measured free space, not the zero of the start.
bool Measured(const plat::Dialog& main, int label) {
    const std::string text = plat::AnsiToUtf8(main.GetDlgItemText(label));
    return !text.empty() && text.find(" 0.0MB") == std::string::npos;
}

void Click(plat::Dialog* d, int id) {
    if (d)
        d->PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(id, plat::BN_CLICKED), 0);
}

// A short pause for painting (the views render at once; this lets the window system settle).
std::function<bool()> After(int polls) {
    auto left = std::make_shared<int>(polls);
    return [left] { return --*left <= 0; };
}

// Two users: the login dialog comes first; the first user is chosen.
void Login(Scenario& s, bool save) {
    using namespace sonabrix;
    s.Add({"login", [&s] { return s.View(res::IDD_LOGIN); },
           [&s] { s.Open(res::IDD_LOGIN)->InputClickRow(res::IDC_LOGIN_USERS, 0); }});
    s.Add({"settle", After(5), [&s, save] {
               if (save)
                   s.Save(s.View(res::IDD_LOGIN), "dialog-148-login");
               Click(s.Open(res::IDD_LOGIN), plat::IDOK);
           }});
}

void Disconnected(Scenario& s) {
    Login(s, true);
    s.Add({"first dialog", [&s] { return s.View(kFirstDialog) && s.Main(); }, {}});
    s.Add({"settle", After(5), [&s] {
               s.Save(s.Main(), "main-disconnected");
               s.Save(s.View(kFirstDialog), "dialog-155-first");
               s.Open(kFirstDialog)->InputClose();
           }});
    s.Add({"rename users", [&s] { return !s.Open(kFirstDialog); },
           [&s] { Click(s.Open(sonabrix::res::IDD_MAIN), sonabrix::res::ID_CHANGE_USER_NAME); }});
    s.Add({"rename dialog", [&s] { return s.View(sonabrix::res::IDD_CHANGE_USER_NAME); },
           [&s] {
               plat::Dialog* d = s.Open(sonabrix::res::IDD_CHANGE_USER_NAME);
               d->InputClickRow(sonabrix::res::IDC_CHANGE_NAME_USERS, 0);
           }});
    s.Add({"settle", After(5), [&s] {
               s.Save(s.View(sonabrix::res::IDD_CHANGE_USER_NAME), "dialog-252-rename-users");
               Click(s.Open(sonabrix::res::IDD_CHANGE_USER_NAME), plat::IDCANCEL);
           }});
    s.Add({"close", [&s] { return !s.Open(sonabrix::res::IDD_CHANGE_USER_NAME); },
           [&s] { Click(s.Open(sonabrix::res::IDD_MAIN), sonabrix::res::IDC_CLOSE); }});
}

void Connected(Scenario& s) {
    using namespace sonabrix;
    Login(s, false);
    // The connecting dialog stays while the dictionary answers (the emulator answers slowly).
    s.Add({"connecting", [&s] { return s.View(kConnectingDialog) != nullptr; },
           [&s] { s.Save(s.View(kConnectingDialog), "dialog-156-connecting"); }});
    s.Add({"connected",
           [&s] {
               auto* w = dynamic_cast<MainWindow*>(s.Open(res::IDD_MAIN));
               return w && (w->GetMode() & kModeConnected) &&
                      s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_CARD_LIST) > 0 &&
                      s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_TRACK_LIST) > 0 &&
                      Measured(*s.Open(res::IDD_MAIN), res::IDC_INTERNAL_CAPACITY) &&
                      Measured(*s.Open(res::IDD_MAIN), res::IDC_CARD_CAPACITY);
           },
           [&s] {
               // The card list shows itself when it takes the focus.
               s.Open(res::IDD_MAIN)->InputClickRow(res::IDC_CARD_LIST, 1);
           }});
    s.Add({"settle", After(10), [&s] {
               MainWindowView* m = s.Main();
               s.Save(m, "main-connected");
               // The function button opens the program's own menu; it is pictured over the
               // window and left without a choice.
               SetFunctionMenuPresenter([&s, m](plat::HWND,
                                                const std::vector<FunctionMenuEntry>& entries,
                                                int x, int y) {
                   QMenu* menu = qtui::BuildFunctionMenu(entries, m);
                   menu->popup(m->mapToGlobal(QPoint(x, y)));
                   QImage shot = menu->grab().toImage();
                   s.Save(m, "main-function-menu", shot, QPoint(x, y));
                   menu->close();
                   delete menu;
                   return 0;
               });
               s.Open(res::IDD_MAIN)->InputClick(res::IDC_FUNCTION);
               Click(s.Open(res::IDD_MAIN), res::ID_CD_DRIVE);
           }});
    // The two function-menu dialogs of the CD, each pictured and cancelled.
    const std::pair<int, const char*> cdDialogs[] = {{res::IDD_CD_DRIVE, "dialog-286-cd-drive"},
                                                     {res::IDD_BIT_RATE, "dialog-287-bit-rate"}};
    for (const auto& [id, name] : cdDialogs) {
        s.Add({name, [&s, id = id] { return s.View(id); }, {}});
        s.Add({"settle", After(5), [&s, id = id, name = name] {
                   s.Save(s.View(id), name);
                   Click(s.Open(id), plat::IDCANCEL);
               }});
        if (id == res::IDD_CD_DRIVE) {
            s.Add({"closed", [&s] { return !s.Open(res::IDD_CD_DRIVE); },
                   [&s] { Click(s.Open(res::IDD_MAIN), res::ID_BIT_RATE); }});
        }
    }
    s.Add({"closed", [&s] { return !s.Open(res::IDD_BIT_RATE); },
           [&s] { Click(s.Open(res::IDD_MAIN), res::ID_APP_ABOUT); }});
    s.Add({"about", [&s] { return s.View(res::IDD_ABOUTBOX); }, {}});
    s.Add({"settle", After(5), [&s] {
               s.Save(s.View(res::IDD_ABOUTBOX), "dialog-100-about");
               Click(s.Open(res::IDD_ABOUTBOX), plat::IDOK);
           }});
    s.Add({"close", [&s] { return !s.Open(res::IDD_ABOUTBOX); },
           [&s] { Click(s.Open(res::IDD_MAIN), res::IDC_CLOSE); }});
    // The close button asks first while connected; the box is shown, pictured and answered.
    s.Add({"close question", [] { return VisibleBox() != nullptr; }, {}});
    s.Add({"settle", After(5), [&s] {
               QMessageBox* box = VisibleBox();
               s.Save(box, "box-close-question");
               box->button(QMessageBox::Yes)->click();
           }});
}

bool Idle(Scenario& s) {
    auto* w = dynamic_cast<sonabrix::MainWindow*>(s.Open(sonabrix::res::IDD_MAIN));
    return w && (w->GetMode() & sonabrix::kModeConnected) &&
           !(w->GetMode() & (sonabrix::kModeInternalBusy | sonabrix::kModeCardBusy)) &&
           s.Main() && s.Main()->isEnabled();
}

// The work that runs by itself once asked: a card title deleted, the card formatted, the disc
// sent to the internal memory; every question is answered Yes (main sets the box hook).
void Transfer(Scenario& s) {
    using namespace sonabrix;
    Login(s, false);
    s.PictureWhileWorking(res::IDD_RIPPING, "dialog-289-ripping");
    s.PictureWhileWorking(res::IDD_SEND, "dialog-226-send");
    s.PictureWhileWorking(res::IDD_DELETE, "dialog-169-delete");
    s.PictureWhileWorking(res::IDD_FORMAT, "dialog-171-format");
    s.Add({"connected with the disc",
           [&s] {
               return Idle(s) && s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_TRACK_LIST) > 0 &&
                      s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_CARD_LIST) == 2 &&
                      Measured(*s.Open(res::IDD_MAIN), res::IDC_CARD_CAPACITY);
           },
           [&s] { s.Open(res::IDD_MAIN)->InputClickRow(res::IDC_CARD_LIST, 0); }});
    s.Add({"card title chosen",
           [&s] {
               auto* w = dynamic_cast<MainWindow*>(s.Open(res::IDD_MAIN));
               return w && (w->GetMode() & kModeFocusCard);
           },
           [&s] { Click(s.Open(res::IDD_MAIN), res::IDC_DELETE_CARD); }});
    s.Add({"deleting", [&s] { return s.Open(res::IDD_DELETE) != nullptr; }, {}});
    s.Add({"deleted",
           [&s] {
               return !s.Open(res::IDD_DELETE) && Idle(s) &&
                      s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_CARD_LIST) == 1;
           },
           {}});
    // The lists are read again after a deletion; the format waits until that is over.
    s.Add({"settle", After(30), [&s] { Click(s.Open(res::IDD_MAIN), res::ID_FORMAT_CARD); }});
    s.Add({"formatting", [&s] { return s.Open(res::IDD_FORMAT) != nullptr; }, {}});
    s.Add({"formatted",
           [&s] {
               return !s.Open(res::IDD_FORMAT) && Idle(s) &&
                      s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_CARD_LIST) == 0;
           },
           {}});
    // The same after a format: a send pressed while the lists are read is not taken.
    s.Add({"settle", After(30), [&s] { Click(s.Open(res::IDD_MAIN), res::IDC_SEND_INTERNAL); }});
    s.Add({"sending", [&s] { return s.Open(res::IDD_SEND) != nullptr; }, {}});
    s.Add({"sent",
           [&s] {
               return !s.Open(res::IDD_SEND) && Idle(s) &&
                      s.Open(res::IDD_MAIN)->GetItemCount(res::IDC_INTERNAL_LIST) == 4;
           },
           // The player came up beside the program: the ripping library reports it and the
           // window shows its notice.
           [&s] { s.Open(res::IDD_MAIN)->PostMessage(WM_RIP_PLAYERREDOCKED, 0, 0); }});
    s.Add({"player notice", [&s] { return s.View(res::IDD_WMP_MESSAGE); }, {}});
    s.Add({"settle", After(5), [&s] {
               s.Save(s.View(res::IDD_WMP_MESSAGE), "dialog-290-player-notice");
               Click(s.Open(res::IDD_WMP_MESSAGE), plat::IDOK);
           }});
    // Right after a send the session still reads the catalogue: the close waits for it and
    // the program ends.
    s.Add({"close", [&s] { return !s.Open(res::IDD_WMP_MESSAGE); },
           [&s] { Click(s.Open(res::IDD_MAIN), res::IDC_CLOSE); }});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "connected" && mode != "disconnected" && mode != "transfer") {
        std::fputs("Usage: sonabrix-screenshots connected|disconnected|transfer DIR\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    auto port = sonabrix::qtui::InstallQtFrontEnd();
    const QString dir = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(dir);
    Scenario scenario(dir, port);
    if (mode == "connected" || mode == "transfer") {
        // Boxes that only tell are recorded. Questions: "connected" shows them (the scenario
        // answers them), "transfer" answers each Yes without showing it.
        const std::optional<int> question =
            mode == "transfer" ? std::optional<int>(plat::IDYES) : std::nullopt;
        port->SetBoxHook([question](const std::string& text, const std::string& caption,
                                    plat::UINT flags) -> std::optional<int> {
            std::fprintf(stderr, "box: %s: %s\n", caption.c_str(), text.c_str());
            if ((flags & plat::MB_TYPEMASK) == plat::MB_YESNO)
                return question;
            return std::optional<int>(plat::DefaultMessageBoxAnswer(flags));
        });
        if (mode == "transfer")
            Transfer(scenario);
        else
            Connected(scenario);
    } else {
        Disconnected(scenario);
    }
    scenario.Start();
    sonabrix::AppEnvironment env;
    sonabrix::RunMainProgram({}, std::move(env));
    return scenario.Failed() ? 1 : 0;
}
