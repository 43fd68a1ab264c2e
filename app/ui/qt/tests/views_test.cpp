// The Qt views without a display (QT_QPA_PLATFORM=offscreen): shapes, image buttons, the
// track list's header check image, the track-name editor's byte rules, and the generic dialog
// view. Each view is driven with QTest's mouse and keys; what reaches the dialog model is
// applied by pumping the platform's queue, as the program's loop would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/messages.h"
#include "qt_app.h"
#include "qtui/dialog_view.h"
#include "qtui/main_window_view.h"
#include "qtui/skin.h"
#include "qtui/skin_controls.h"
#include "qtui/track_name_edit.h"
#include "res/dialogs.h"

namespace sonabrix::qtui {
namespace {

// A dialog that records the clicks it gets (not the controls' other notifications).
class RecordingDialog : public plat::Dialog {
  public:
    // The id is the dialog's resource id. The views build their controls from the template
    // installed under that id, so it must name a template res::InstallDialogTemplates provides.
    explicit RecordingDialog(int id) : Dialog(id) {}
    // Ids of the clicks, in the order the pumped queue delivered them. The tests compare the whole
    // vector, so an extra or repeated command fails them as surely as a missing one.
    std::vector<int> commands;
    std::vector<std::string> endedNames;  // LVN_ENDLABELEDIT of the track list, all taken

  protected:
    // Records a BN_CLICKED only when IsNotification says no. An id with no control in the template
    // also counts as a click, because a null control makes IsNotification false. Every command
    // returns true, recorded or not.
    bool OnCommand(int id, int code) override {
        if (code == plat::BN_CLICKED && !IsNotification(id))
            commands.push_back(id);
        return true;
    }
    // Any other control or code returns false and is left unhandled. For the track list's end of
    // editing, one entry "row:text" is kept. For example, row 1 edited to Largo gives "1:Largo".
    // Setting *result to 1 takes the name.
    bool OnNotify(int id, plat::NMHDR* header, plat::LRESULT* result) override {
        if (id != res::IDC_TRACK_LIST || header->code != plat::LVN_ENDLABELEDIT)
            return false;
        // The header is the leading part of the display-info record sent with this code. That is
        // why the cast reaches iItem and pszText.
        const auto* info = reinterpret_cast<const plat::NMLVDISPINFO*>(header);
        endedNames.push_back(std::to_string(info->iItem) + ":" + info->pszText);
        *result = 1;
        return true;
    }

  private:
    // True only for a control that exists and is not a plain Button. Check boxes, radio buttons
    // and lists are kinds other than Button, so their BN_CLICKED codes never land in commands.
    bool IsNotification(int id) const {
        const auto c = GetControl(id);
        return c && c->kind != plat::ControlKind::Button;
    }
};

// Each test gets a QApplication before any widget is made. It also gets installed templates, which
// Create and the views look up by resource id.
class Views : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::EnsureQtApp();
        res::InstallDialogTemplates();
    }
};

// --- Shapes
// -----------------------------------------------------------------------------------------

TEST_F(Views, RegionLeavesOutEveryPixelOfTheKeyColour) {
    // 6 x 3, key colour K: rows "K..K..", "......", "KKKKKK".
    QImage img(6, 3, QImage::Format_ARGB32);
    img.fill(Qt::white);
    const QRgb key = qRgb(255, 0, 255);
    for (QPoint p : {QPoint(0, 0), QPoint(3, 0)})
        img.setPixel(p, key);
    for (int x = 0; x < 6; ++x)
        img.setPixel(x, 2, key);
    // QRegion compares by covered area, not by how its rectangles were added. So the three
    // expected strips match however RegionWithout splits the runs. Row 0 keeps pixels 1–2 and 4–5,
    // row 1 stays whole, and row 2 is all key colour and drops out.
    const QRegion r = skin::RegionWithout(img, key);
    QRegion expected;
    expected += QRect(1, 0, 2, 1);
    expected += QRect(4, 0, 2, 1);
    expected += QRect(0, 1, 6, 1);
    EXPECT_EQ(r, expected);
}

// 64 × 64 cells, with a cell on where x+y is even. That is 2048 on cells, 32 one-pixel runs in
// each row, and 2048 runs in all, many more than one batch. (63,63) sums to 126, so it is on.
// (63,62) sums to 125, so it is off.
TEST_F(Views, RegionOfManyRunsMergesEveryBatch) {
    // A checkerboard has more one-pixel runs than one batch of 200 holds.
    QImage img(64, 64, QImage::Format_ARGB32);
    int cells = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool on = (x + y) % 2 == 0;
            img.setPixel(x, y, on ? qRgb(10, 20, 30) : qRgb(255, 0, 0));
            cells += on;
        }
    const QRegion r = skin::RegionWithout(img, qRgb(255, 0, 0));
    int area = 0;
    for (const QRect& rect : r)
        area += rect.width() * rect.height();
    EXPECT_EQ(area, cells);
    EXPECT_TRUE(r.contains(QPoint(63, 63)));
    EXPECT_FALSE(r.contains(QPoint(63, 62)));
}

// The loop checks every seventh row across its full width. OR-ing 0xFF000000 makes the alpha
// opaque, so a pixel is judged by its RGB alone against the opaque red qRgb returns.
TEST_F(Views, WindowShapeIsTheBackgroundWithoutItsRedCorners) {
    const QImage bg = skin::Bitmap(res::IDB_BACKGROUND);
    ASSERT_EQ(bg.size(), QSize(786, 554));
    const QRegion shape = skin::WindowShape();
    for (QPoint corner : {QPoint(0, 0), QPoint(785, 0), QPoint(0, 553), QPoint(785, 553)}) {
        EXPECT_EQ(bg.pixel(corner), qRgb(255, 0, 0));
        EXPECT_FALSE(shape.contains(corner));
    }
    EXPECT_TRUE(shape.contains(QPoint(393, 277)));
    EXPECT_TRUE(shape.contains(QPoint(12, 0)));  // the straight edge past the rounding
    // Every red pixel is outside, every other pixel inside.
    for (int y = 0; y < bg.height(); y += 7)
        for (int x = 0; x < bg.width(); ++x)
            ASSERT_EQ(shape.contains(QPoint(x, y)),
                      (bg.pixel(x, y) | 0xFF000000u) != qRgb(255, 0, 0))
                << x << "," << y;
}

// For each listed bitmap, the bottom-left pixel must fall outside the shape and the centre inside
// it. The doubled-ratio SmoothBitmap must be exactly twice the size.
TEST_F(Views, EveryButtonBitmapHasItsBottomLeftColourOutsideItsShape) {
    for (int id : {141, 142, 204, 208, 209, 210, 183, 184, 205, 185, 186, 206,
                   187, 188, 222, 223, 189, 190, 191, 192, 144, 147, 146, 145}) {
        const QImage img = skin::Bitmap(id);
        ASSERT_FALSE(img.isNull()) << id;
        const QRegion shape = skin::ButtonShape(id);
        EXPECT_FALSE(shape.contains(QPoint(0, img.height() - 1))) << id;
        EXPECT_TRUE(shape.contains(QPoint(img.width() / 2, img.height() / 2))) << id;
        // The screen's smooth drawing has the same size at twice the ratio.
        EXPECT_EQ(skin::SmoothBitmap(id, 2.0).size(), img.size() * 2) << id;
    }
}

// --- The main window's controls
// ---------------------------------------------------------------------

class MainWindowViews : public Views {
  protected:
    // The model is set up before the view exists: images, two columns and the check-box style. The
    // view then picks them up at construction. The send button's size, checked later, comes from
    // these images.
    void SetUp() override {
        Views::SetUp();
        ASSERT_TRUE(dialog_.Create(nullptr, true));
        dialog_.SetControlImages(res::IDC_SEND_INTERNAL, {141, 142, 0, 204});
        dialog_.InsertColumn(res::IDC_TRACK_LIST, 0, "Track", plat::LVCFMT_LEFT, 230);
        dialog_.InsertColumn(res::IDC_TRACK_LIST, 1, "Time", plat::LVCFMT_RIGHT, 78);
        dialog_.ModifyStyleEx(res::IDC_TRACK_LIST, 0, plat::LVS_EX_CHECKBOXES);
        view_ = std::make_unique<MainWindowView>(dialog_, nullptr);
        view_->show();
    }
    // The view goes first, while the dialog it was built on still has its window.
    void TearDown() override {
        view_.reset();
        dialog_.DestroyWindow();
    }

    // Declared before view_, so the language destroys view_ first even if TearDown did not reset
    // it.
    RecordingDialog dialog_{res::IDD_MAIN};
    std::unique_ptr<MainWindowView> view_;
};

// The clicks are queued by the view and applied only by PumpMessages. Without the pump, commands
// would stay empty even for a hit, and this test could not tell the two cases apart.
TEST_F(MainWindowViews, ButtonTakesPressesOnlyInsideItsShape) {
    RgnButton* send = view_->Button(res::IDC_SEND_INTERNAL);
    ASSERT_NE(send, nullptr);
    EXPECT_EQ(send->size(), QSize(82, 63));  // sized to its normal bitmap
    // The arrow's corners are transparent: a click there is no click.
    for (QPoint corner : {QPoint(1, 61), QPoint(79, 2), QPoint(79, 60)}) {
        ASSERT_FALSE(send->Shape().contains(corner));
        QTest::mouseClick(send, Qt::LeftButton, {}, corner);
    }
    plat::PumpMessages();
    EXPECT_TRUE(dialog_.commands.empty());
    QTest::mouseClick(send, Qt::LeftButton, {}, QPoint(30, 31));
    plat::PumpMessages();
    EXPECT_EQ(dialog_.commands, std::vector<int>{res::IDC_SEND_INTERNAL});
}

TEST_F(MainWindowViews, DisabledButtonIgnoresClicks) {
    dialog_.EnableWindow(res::IDC_SEND_INTERNAL, false);
    RgnButton* send = view_->Button(res::IDC_SEND_INTERNAL);
    EXPECT_FALSE(send->isEnabled());
    QTest::mouseClick(send, Qt::LeftButton, {}, QPoint(30, 31));
    plat::PumpMessages();
    EXPECT_TRUE(dialog_.commands.empty());
}

// Image values seen here: -1 with no rows, 2 with some checked, 1 with all checked, 0 with none. A
// click on the image from state 2 checks all three rows. A second click unchecks them all.
TEST_F(MainWindowViews, HeaderCheckImageTogglesAllTracks) {
    SkinList* tracks = view_->List(res::IDC_TRACK_LIST);
    ASSERT_NE(tracks, nullptr);
    EXPECT_EQ(tracks->Header()->CheckImage(), -1);  // no tracks: no image
    for (int i = 0; i < 3; ++i)
        dialog_.InsertItem(res::IDC_TRACK_LIST, i, "track " + std::to_string(i + 1));
    dialog_.SetCheck(res::IDC_TRACK_LIST, 1, true);
    EXPECT_EQ(tracks->Header()->CheckImage(), 2);  // some checked

    auto clickImage = [&] {
        QTest::mouseClick(tracks->Header()->viewport(), Qt::LeftButton, {},
                          tracks->Header()->CheckImageRect().center());
        plat::PumpMessages();
    };
    clickImage();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(dialog_.GetCheck(res::IDC_TRACK_LIST, i)) << i;
    EXPECT_EQ(tracks->Header()->CheckImage(), 1);
    clickImage();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(dialog_.GetCheck(res::IDC_TRACK_LIST, i)) << i;
    EXPECT_EQ(tracks->Header()->CheckImage(), 0);
    // A press on the header beside the image changes nothing.
    QTest::mouseClick(tracks->Header()->viewport(), Qt::LeftButton, {}, QPoint(150, 5));
    plat::PumpMessages();
    EXPECT_FALSE(dialog_.GetCheck(res::IDC_TRACK_LIST, 0));
    dialog_.DeleteAllItems(res::IDC_TRACK_LIST);
    EXPECT_EQ(tracks->Header()->CheckImage(), -1);
}

// The Delete key on each title list becomes that list's delete command. Both wait in the queue
// until the single pump, so the order follows the loop: internal, then card.
TEST_F(MainWindowViews, TitleListDeleteKeyIsTheDeleteCommand) {
    dialog_.InsertItem(res::IDC_CARD_LIST, 0, "CD");
    dialog_.InsertItem(res::IDC_INTERNAL_LIST, 0, "CD");
    for (int id : {res::IDC_INTERNAL_LIST, res::IDC_CARD_LIST}) {
        QTest::keyClick(view_->List(id), Qt::Key_Delete);
    }
    plat::PumpMessages();
    EXPECT_EQ(dialog_.commands, (std::vector<int>{res::IDC_DELETE_INTERNAL, res::IDC_DELETE_CARD}));
}

// A refused name (onTrackNameEdited returns false) puts an editor back on the same row. Each ended
// edit calls the hook once, so both attempts show up in edited.
TEST_F(MainWindowViews, TrackNameEditorReopensOnARefusedNameAndHandsOverTheRest) {
    dialog_.InsertItem(res::IDC_TRACK_LIST, 0, "Track 1");
    std::vector<std::pair<int, std::string>> edited;
    // The window refuses an empty name, as the ripping front end does.
    view_->onTrackNameEdited = [&edited](int row, const std::string& name) {
        edited.emplace_back(row, name);
        return !name.empty();
    };
    // Row 1 does not exist with a single row, so no editor opens.
    EXPECT_EQ(view_->EditTrackName(1), nullptr);  // no such row
    TrackNameEdit* editor = view_->EditTrackName(0);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->LimitBytes(), 200u);
    EXPECT_EQ(editor->AnsiText(), "Track 1");
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(edited, (std::vector<std::pair<int, std::string>>{{0, ""}}));
    // The editor is open again on the same row.
    editor = nullptr;
    for (TrackNameEdit* e :
         view_->List(res::IDC_TRACK_LIST)->viewport()->findChildren<TrackNameEdit*>())
        if (e->isVisible())
            editor = e;
    ASSERT_NE(editor, nullptr);
    // In the ANSI code page this name uses two bytes per Chinese character and one for the space.
    // That keeps it well under the 200-byte limit.
    const std::string name = plat::Utf8ToAnsi("第一乐章 快板");
    editor->SetAnsiText(name);
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(edited, (std::vector<std::pair<int, std::string>>{{0, ""}, {0, name}}));
}

// With no onTrackNameEdited set, the end of the edit reaches the dialog as LVN_ENDLABELEDIT during
// the key click itself. No pump runs before endedNames is read.
TEST_F(MainWindowViews, AnEndedTrackNameEditIsHandedToTheWindow) {
    dialog_.InsertItem(res::IDC_TRACK_LIST, 0, "Track 1");
    dialog_.InsertItem(res::IDC_TRACK_LIST, 1, "Track 2");
    TrackNameEdit* editor = view_->EditTrackName(1);
    ASSERT_NE(editor, nullptr);
    editor->SetAnsiText("Largo");
    QTest::keyClick(editor, Qt::Key_Return);
    EXPECT_EQ(dialog_.endedNames, std::vector<std::string>{"1:Largo"});
    // The view leaves the row to the window.
    EXPECT_EQ(dialog_.GetItemText(res::IDC_TRACK_LIST, 1, 0), "Track 2");
}

// Each model change shows in the view at once, with no pump. The label's text, the gauge's 120 and
// the hidden list are read straight back, and the connect button is resized to its new first
// image.
TEST_F(MainWindowViews, ModelChangesReachTheView) {
    dialog_.SetDlgItemText(res::IDC_INTERNAL_CAPACITY,
                           plat::Utf8ToAnsi("可追加容量估算 约  63.7MB"));
    dialog_.SetControlValue(res::IDC_CARD_GAUGE, 120);
    dialog_.ShowWindow(res::IDC_CARD_LIST, plat::SW_HIDE);
    dialog_.SetControlImages(res::IDC_CONNECT, {187, 188});
    auto* label = dynamic_cast<CapacityLabel*>(view_->ControlWidget(res::IDC_INTERNAL_CAPACITY));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Text(), QStringLiteral("可追加容量估算 约  63.7MB"));
    EXPECT_EQ(dynamic_cast<GaugeView*>(view_->ControlWidget(res::IDC_CARD_GAUGE))->Filled(), 120);
    EXPECT_FALSE(view_->List(res::IDC_CARD_LIST)->isVisible());
    EXPECT_EQ(view_->Button(res::IDC_CONNECT)->size(), QSize(103, 68));
}

// --- The track-name editor
// ------------------------------------------------------------------------

TEST_F(Views, TrackNameEditCutsPastedTextToItsByteLimit) {
    const std::string lead = plat::Utf8ToAnsi("中");
    ASSERT_EQ(lead.size(), 2u);
    struct Case {
        const char* name;
        std::string before;
        std::string pasted;
        std::size_t expectedBytes;
    };
    // Traces with a 200-byte limit. 199 a's plus a two-byte character would make 201, so the
    // character goes and 199 remain. 150 b's leave room for 50 of the 80 a's. 195 b's leave 5
    // bytes, which hold two two-byte characters, giving 199.
    const Case cases[] = {
        {"exactly 200 bytes stay whole", "", std::string(200, 'a'), 200},
        {"201 bytes are cut to 200", "", std::string(201, 'a'), 200},
        {"a two-byte character at byte 200 is left out", "", std::string(199, 'a') + lead, 199},
        {"only the free room is filled", std::string(150, 'b'), std::string(80, 'a'), 200},
        {"two-byte characters into an odd room", std::string(195, 'b'), lead + lead + lead, 199},
    };
    for (const Case& c : cases) {
        TrackNameEdit edit(200);
        edit.SetAnsiText(c.before);
        // Moves the cursor to the end, so the paste appends after the existing text.
        edit.end(false);
        QApplication::clipboard()->setText(QString::fromStdString(plat::AnsiToUtf8(c.pasted)));
        edit.paste();
        EXPECT_EQ(edit.AnsiText().size(), c.expectedBytes) << c.name;
        // The text before the paste must be unchanged. Only the pasted part is cut.
        EXPECT_EQ(edit.AnsiText().substr(0, c.before.size()), c.before) << c.name;
    }
}

TEST_F(Views, TrackNameEditDropsTypedCharactersThatDoNotFit) {
    // A limit of 4 with "abc" leaves one byte free.
    TrackNameEdit edit(4);
    edit.SetAnsiText("abc");
    edit.end(false);
    QKeyEvent wide(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(&edit, &wide);  // two bytes, one free: dropped
    EXPECT_EQ(edit.AnsiText(), "abc");
    QTest::keyClicks(&edit, QStringLiteral("dz"));  // d fits, z does not
    EXPECT_EQ(edit.AnsiText(), "abcd");
    QTest::keyClick(&edit, Qt::Key_Backspace);  // backspace always passes
    EXPECT_EQ(edit.AnsiText(), "abc");
}

TEST_F(Views, TrackNameEditCutsAnInputMethodResultToTheFreeRoom) {
    // "ab" uses 2 of 7 bytes. Two two-byte characters take 4 of the 5 free bytes and the third
    // would need 2 more. The cursor counts characters: a, b and two Chinese ones make 4.
    TrackNameEdit edit(7);
    edit.SetAnsiText("ab");
    edit.end(false);
    // Five bytes free: two of the three characters fit.
    QInputMethodEvent compose;
    compose.setCommitString(QStringLiteral("中文字"));
    QApplication::sendEvent(&edit, &compose);
    EXPECT_EQ(edit.AnsiText(), "ab" + plat::Utf8ToAnsi("中文"));
    EXPECT_EQ(edit.cursorPosition(), 4);
}

// --- The generic dialog view
// ----------------------------------------------------------------------

TEST_F(Views, DialogViewRendersTheModelAndSendsInputBack) {
    // A RecordingDialog, so the OK click can be checked in commands.
    RecordingDialog login(res::IDD_LOGIN);
    ASSERT_TRUE(login.Create(nullptr, true));
    login.AddString(res::IDC_LOGIN_USERS, plat::Utf8ToAnsi("王小明"));
    login.AddString(res::IDC_LOGIN_USERS, plat::Utf8ToAnsi("李华"));
    DialogView view(login, nullptr);
    auto* users = dynamic_cast<QListWidget*>(view.ControlWidget(res::IDC_LOGIN_USERS));
    ASSERT_NE(users, nullptr);
    ASSERT_EQ(users->count(), 2);
    EXPECT_EQ(users->item(1)->text(), QStringLiteral("李华"));
    auto* cancel = dynamic_cast<QPushButton*>(view.ControlWidget(plat::IDCANCEL));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("取消"));

    // Choosing row 1 is a list notification, not a BN_CLICKED, so only IDOK is recorded. The
    // selection itself must still reach the model, and GetCurSel shows it.
    QTest::mouseClick(users->viewport(), Qt::LeftButton, {},
                      users->visualItemRect(users->item(1)).center());
    QTest::mouseClick(view.ControlWidget(plat::IDOK), Qt::LeftButton);
    plat::PumpMessages();
    EXPECT_EQ(login.GetCurSel(res::IDC_LOGIN_USERS), 1);
    EXPECT_EQ(login.commands, std::vector<int>{plat::IDOK});
    // A disabled dialog (a modal one above it) takes no input.
    plat::EnableWindow(login.GetSafeHwnd(), false);
    EXPECT_FALSE(view.isEnabled());
    login.DestroyWindow();
}

TEST_F(Views, DialogViewShowsEveryKindOfControl) {
    // A template of every kind the flows' dialogs use (progress, animation, choices).
    plat::DialogTemplate t;
    t.resourceId = 9001;
    t.caption = plat::Utf8ToAnsi("传输中");
    const auto box = [](plat::LONG l, plat::LONG top) { return plat::RECT{l, top, l + 80, top + 12}; };
    t.controls = {
        plat::ControlSpec(10, plat::ControlKind::Progress, "", 0, 0, box(7, 7)),
        plat::ControlSpec(11, plat::ControlKind::Animation, "", 0, 0, {7, 24, 187, 64}),
        plat::ControlSpec(12, plat::ControlKind::CheckBox, plat::Utf8ToAnsi("记住"), 0, 0,
                          box(7, 70)),
        plat::ControlSpec(13, plat::ControlKind::RadioButton, "128", 0, 0, box(7, 84), 1),
        plat::ControlSpec(14, plat::ControlKind::RadioButton, "64", 0, 0, box(90, 84), 1),
        plat::ControlSpec(15, plat::ControlKind::ComboBox, "", 0, 0, box(7, 100)),
        plat::ControlSpec(16, plat::ControlKind::Static, plat::Utf8ToAnsi("第 1 首"), 0, 0,
                          box(7, 116)),
    };
    // The template comes with the dialog itself.
    plat::Dialog local(t.resourceId, t);
    plat::Dialog* dialog = &local;
    ASSERT_TRUE(dialog->Create(nullptr, true));
    // The range, position, animation, items, selection and radio check are all set before the view
    // is built, so the view must read them when it is made. The later SetPos(10, 5) checks that it
    // keeps following the model after that.
    dialog->SetRange(10, 0, 8);
    dialog->SetPos(10, 3);
    dialog->AnimateOpen(11, 169);
    dialog->AnimatePlay(11);
    dialog->AddString(15, "D:");
    dialog->AddString(15, "E:");
    dialog->SetCurSel(15, 1);
    dialog->CheckRadioButton(13, 14, 14);
    DialogView view(*dialog, nullptr);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("传输中"));
    auto* bar = dynamic_cast<QProgressBar*>(view.ControlWidget(10));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->maximum(), 8);
    EXPECT_EQ(bar->value(), 3);
    dialog->SetPos(10, 5);
    EXPECT_EQ(bar->value(), 5);
    EXPECT_EQ(dynamic_cast<QComboBox*>(view.ControlWidget(15))->currentText(),
              QStringLiteral("E:"));
    EXPECT_TRUE(dynamic_cast<QRadioButton*>(view.ControlWidget(14))->isChecked());
    EXPECT_EQ(dynamic_cast<QLabel*>(view.ControlWidget(16))->text(), QStringLiteral("第 1 首"));
    // The check box shows what the model holds after the click, not before.
    auto* check = dynamic_cast<QCheckBox*>(view.ControlWidget(12));
    // x = 6 lands on the box or indicator at the left edge, so the click toggles it rather than
    // only touching the label.
    const auto onBox = [](QWidget* w) { return QPoint(6, w->height() / 2); };
    QTest::mouseClick(check, Qt::LeftButton, {}, onBox(check));
    EXPECT_FALSE(check->isChecked());  // queued, not applied yet
    plat::PumpMessages();
    EXPECT_EQ(dialog->IsDlgButtonChecked(12), plat::BST_CHECKED);
    EXPECT_TRUE(check->isChecked());
    // A radio click goes through the model, which unchecks the group.
    QTest::mouseClick(view.ControlWidget(13), Qt::LeftButton, {}, onBox(view.ControlWidget(13)));
    plat::PumpMessages();
    EXPECT_TRUE(dynamic_cast<QRadioButton*>(view.ControlWidget(13))->isChecked());
    EXPECT_FALSE(dynamic_cast<QRadioButton*>(view.ControlWidget(14))->isChecked());
    // Hidden and disabled controls follow the model.
    dialog->ShowWindow(16, plat::SW_HIDE);
    dialog->EnableWindow(15, false);
    EXPECT_TRUE(view.ControlWidget(16)->isHidden());
    EXPECT_FALSE(view.ControlWidget(15)->isEnabled());
    dialog->DestroyWindow();
}

}  // namespace
}  // namespace sonabrix::qtui
