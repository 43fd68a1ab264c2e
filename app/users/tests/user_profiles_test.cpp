// Choosing the user at connection and renaming users through dialogs 148 and 252.
#include "users/user_profiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/codepage.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

class UsersTest : public ::testing::Test {
  protected:
    // Each test gets its own scratch environment and install folder. It also gets a headless UI
    // port, which records opened dialogs and message boxes and runs the handler a test registers
    // for a dialog when that dialog opens.
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("users"));
        res::InstallDialogTemplates();
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
        folder_ = testsupport::ScratchDir("install");
        SetInstallFolder(PathText(folder_));
        file_ = SettingsPath();
        log_ = std::make_unique<CQuorinLibLog>(folder_ / "Quorinlog.txt");
    }
    // Removing the port keeps later tests from seeing this test's UI.
    void TearDown() override { plat::InstallUiPort(nullptr); }

    void WriteUsers(const std::vector<std::string>& users) {
        // The file is written in binary so the CRLF line ends stay exact. An empty list leaves a
        // Users section with no keys.
        std::ofstream out(HostPath(file_), std::ios::binary);
        out << "[Users]\r\n";
        for (const std::string& u : users)
            out << u << "=1\r\n";
    }

    std::string LogText() {
        // Destroying the log before the file is read means LogText belongs after a test's last
        // logging call.
        log_.reset();
        std::ifstream in(folder_ / "Quorinlog.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<plat::HeadlessUi> ui_;
    fs::path folder_;
    std::string file_;
    std::unique_ptr<CQuorinLibLog> log_;
};

// Covers both limits: no file and an empty list, then 100 names u0 to u99, which are refused with
// no dialog at all; finally 99 names, which are accepted.
TEST_F(UsersTest, NoSettingsOrUnusableListChoosesNobody) {
    UserProfiles profiles(*log_);
    EXPECT_FALSE(profiles.ChooseUser(nullptr));  // no settings file
    WriteUsers({});
    EXPECT_FALSE(profiles.ChooseUser(nullptr));
    std::vector<std::string> many;
    for (int i = 0; i < 100; ++i)
        many.push_back(std::string("u").append(std::to_string(i)));
    WriteUsers(many);
    EXPECT_FALSE(profiles.ChooseUser(nullptr));
    EXPECT_TRUE(ui_->OpenedDialogs().empty());
    many.pop_back();  // 99 users are fine
    WriteUsers(many);
    // The handler clicks OK at once, so the preselected first row, u0, is chosen.
    ui_->OnDialogOpen(res::IDD_LOGIN, [](plat::Dialog& d) { d.InputClick(plat::IDOK); });
    EXPECT_TRUE(profiles.ChooseUser(nullptr));
    EXPECT_EQ(profiles.CurrentUser(), "u0");
}

// A single user is taken silently. The callback does not run, no dialog opens and one log line is
// written.
TEST_F(UsersTest, ASingleUserIsTakenWithoutAsking) {
    WriteUsers({"anna"});
    UserProfiles profiles(*log_);
    bool rebuilt = false;
    ASSERT_TRUE(profiles.ChooseUser(nullptr, [&] { rebuilt = true; }));
    EXPECT_EQ(profiles.CurrentUser(), "anna");
    EXPECT_FALSE(rebuilt);
    EXPECT_TRUE(ui_->OpenedDialogs().empty());
    // The expected log line is the prefix in Shift-JIS, then the name's own bytes, then CRLF.
    EXPECT_EQ(LogText(), plat::Utf8ToShiftJis("ユーザー名：") + "anna\r\n");
}

// Three users are offered in file order with row 0 preselected. Picking row 1 yields the two-byte
// name, runs the callback and logs that name.
TEST_F(UsersTest, TheLoginDialogOffersEveryUser) {
    WriteUsers({"anna", plat::Utf8ToAnsi("张伟"), "carl"});
    UserProfiles profiles(*log_);
    ui_->OnDialogOpen(res::IDD_LOGIN, [](plat::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), res::LoadString(res::IDS_CHOOSE_USER));
        EXPECT_EQ(d.GetCount(res::IDC_LOGIN_USERS), 3);
        EXPECT_EQ(d.GetCurSel(res::IDC_LOGIN_USERS), 0);
        d.InputClickRow(res::IDC_LOGIN_USERS, 1);
        d.InputClick(plat::IDOK);
    });
    bool rebuilt = false;
    ASSERT_TRUE(profiles.ChooseUser(nullptr, [&] { rebuilt = true; }));
    EXPECT_EQ(profiles.CurrentUser(), plat::Utf8ToAnsi("张伟"));
    EXPECT_TRUE(rebuilt);
    EXPECT_EQ(LogText(), plat::Utf8ToShiftJis("ユーザー名：") + plat::Utf8ToAnsi("张伟") + "\r\n");

    // Cancel in the dialog makes ChooseUser return false.
    ui_->OnDialogOpen(res::IDD_LOGIN, [](plat::Dialog& d) { d.InputClick(plat::IDCANCEL); });
    EXPECT_FALSE(profiles.ChooseUser(nullptr));
}

TEST_F(UsersTest, LoginOkWithoutASelectionDoesNothing) {
    WriteUsers({"anna", "bert"});
    UserProfiles profiles(*log_);
    ui_->OnDialogOpen(res::IDD_LOGIN, [](plat::Dialog& d) {
        // With no selection, the first OK leaves the dialog open, and the handler goes on to pick
        // row 1.
        d.SetCurSel(res::IDC_LOGIN_USERS, -1);
        d.InputClick(plat::IDOK);  // stays open
        d.InputClickRow(res::IDC_LOGIN_USERS, 1);
        d.InputClick(plat::IDOK);
    });
    ASSERT_TRUE(profiles.ChooseUser(nullptr));
    EXPECT_EQ(profiles.CurrentUser(), "bert");
}

// Worked cases. No letter names are numbers, so the rotation gets 0, 1, 2. An old name "0" pushes
// the numbers to 1, 2. Old "1" and new "0" give 2, 3. With 0 to 3 all taken, only 4 and 5 are left
// among the six candidates.
TEST_F(UsersTest, TemporaryNamesSkipEveryOldAndNewName) {
    EXPECT_EQ(PickTemporaryNames({"A", "B", "C"}, {"B", "C", "A"}),
              (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(PickTemporaryNames({"0", "B"}, {"Z", "B"}), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(PickTemporaryNames({"A", "1"}, {"A", "0"}), (std::vector<std::string>{"2", "3"}));
    EXPECT_EQ(PickTemporaryNames({"0", "2"}, {"1", "3"}), (std::vector<std::string>{"4", "5"}));
}

// Each user owns three sections whose value is its own name. After the rotation every value must
// sit under its new owner, and no section may remain under a temporary number.
TEST_F(UsersTest, SwappedNamesMoveEverySectionToItsNewOwner) {
    WriteUsers({"A", "B", "C"});
    for (const char* u : {"A", "B", "C"}) {
        std::string user = u;
        ASSERT_TRUE(WriteSetting((user + ":Contents").c_str(), "CD001", u, file_));
        ASSERT_TRUE(WriteSetting((user + ":Settings").c_str(), "SendToDicCD001", u, file_));
        ASSERT_TRUE(WriteSetting((user + ":BitRate").c_str(), "BitRate", u, file_));
    }
    auto after = RenameInTwoPhases({"A", "B", "C"}, {"B", "C", "A"}, file_);
    EXPECT_EQ(after, (std::vector<std::string>{"B", "C", "A"}));
    EXPECT_EQ(ReadUserList(file_), (std::vector<std::string>{"B", "C", "A"}));
    // What was A's is now B's, and so on.
    const std::pair<const char*, const char*> owners[] = {{"B", "A"}, {"C", "B"}, {"A", "C"}};
    for (const auto& [owner, was] : owners) {
        std::string user = owner;
        EXPECT_EQ(ReadSettingText(user + ":Contents", "CD001", "", file_), was);
        EXPECT_EQ(ReadSettingText(user + ":Settings", "SendToDicCD001", "", file_), was);
        EXPECT_EQ(ReadSettingText(user + ":BitRate", "BitRate", "", file_), was);
    }
    for (const char* temp : {"0", "1", "2"})
        EXPECT_TRUE(ReadSettingKeys(std::string(temp) + ":Contents", file_).empty());
}

// One Change click for each rule, in order: empty (174), nine two-byte characters of 18 bytes
// (201), "a/b" after stripping (202), blanks only (202), a change of case only (175) and another
// user's name in other case (175). Eight two-byte characters, 16 bytes, are accepted.
TEST_F(UsersTest, TheRenameDialogAppliesTheNameRulesInOrder) {
    WriteUsers({"anna", "bert"});
    ASSERT_TRUE(WriteSetting("anna:BitRate", "BitRate", "16", file_));
    UserProfiles profiles(*log_);
    std::vector<std::string> editTexts;
    ui_->OnDialogOpen(res::IDD_CHANGE_USER_NAME, [&](plat::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), res::LoadString(res::IDS_CHANGE_USER_NAME));
        EXPECT_EQ(d.GetDlgItemText(res::IDC_CHANGE_NAME_PROMPT),
                  res::LoadString(res::IDS_CHOOSE_USER_TO_RENAME));
        EXPECT_EQ(d.GetDlgItemText(res::IDC_CHANGE_NAME_BUTTON),
                  res::LoadString(res::IDS_CHANGE_BUTTON));
        EXPECT_EQ(d.GetDlgItemText(res::IDC_CHANGE_NAME_EDIT), "anna");
        // The observer records every text the edit box is given, so the stripped "a/b" written
        // back by OnChange can be found.
        d.AddObserver([&](plat::Dialog& dlg, const plat::ControlChange& c) {
            if (c.id == res::IDC_CHANGE_NAME_EDIT && c.aspect == plat::Aspect::Text)
                editTexts.push_back(dlg.GetDlgItemText(res::IDC_CHANGE_NAME_EDIT));
        });
        const int edit = res::IDC_CHANGE_NAME_EDIT;
        const int change = res::IDC_CHANGE_NAME_BUTTON;
        d.InputText(edit, "");
        d.InputClick(change);  // 174
        d.InputText(edit, plat::Utf8ToAnsi("一二三四五六七八九"));
        d.InputClick(change);  // 201
        d.InputText(edit, " a/b ");
        d.InputClick(change);  // 202, and the box shows "a/b"
        d.InputText(edit, plat::Utf8ToAnsi("\u3000 \u3000"));
        d.InputClick(change);  // 202: nothing left
        d.InputText(edit, "ANNA");
        d.InputClick(change);  // 175: only the case differs
        d.InputText(edit, "Bert");
        d.InputClick(change);  // 175: another user's name
        d.InputText(edit, plat::Utf8ToAnsi("一二三四五六七八"));
        d.InputClick(change);         // accepted
        // Escape and the system Close are ignored; only the later OK ends the dialog.
        d.InputKey(plat::VK_ESCAPE);  // does not close
        d.InputClose();               // neither does the system menu
        d.InputClick(plat::IDOK);
    });
    profiles.RenameUsers(nullptr);
    std::vector<int> messages;
    for (const plat::MessageBoxRecord& box : ui_->Boxes()) {
        EXPECT_EQ(box.caption, res::LoadString(res::IDS_CHANGE_USER_NAME));
        EXPECT_EQ(box.flags & plat::MB_ICONMASK, plat::MB_ICONERROR);
        for (int id : {174, 175, 201, 202})
            if (box.text == res::LoadString(id))
                messages.push_back(id);
    }
    EXPECT_EQ(messages, (std::vector<int>{174, 201, 202, 202, 175, 175}));
    EXPECT_NE(std::find(editTexts.begin(), editTexts.end(), "a/b"), editTexts.end());
    const std::string eight = plat::Utf8ToAnsi("一二三四五六七八");
    // The in-memory list keeps dialog order, while the file now lists the renamed user after bert.
    EXPECT_EQ(profiles.Users(), (std::vector<std::string>{eight, "bert"}));
    EXPECT_EQ(ReadUserList(file_), (std::vector<std::string>{"bert", eight}));
    // The default 32 would mean the section is missing, so 16 shows that anna's section followed
    // the rename.
    EXPECT_EQ(ReadSettingInt((eight + ":BitRate").c_str(), "BitRate", 32, file_), 16);
}

TEST_F(UsersTest, TheNameBoxTakesSixteenCharactersAndCancelKeepsEverything) {
    WriteUsers({"anna"});
    UserProfiles profiles(*log_);
    std::string shown;
    ui_->OnDialogOpen(res::IDD_CHANGE_USER_NAME, [&](plat::Dialog& d) {
        // Typing 21 letters is cut to 16 as the text arrives, and Change then accepts those 16.
        d.InputText(res::IDC_CHANGE_NAME_EDIT, "abcdefghijklmnopqrstu");
        d.InputClick(res::IDC_CHANGE_NAME_BUTTON);
        d.AddObserver([&](plat::Dialog& dlg, const plat::ControlChange& c) {
            if (c.id == res::IDC_CHANGE_NAME_USERS)
                shown = dlg.GetLBText(res::IDC_CHANGE_NAME_USERS, 0);
        });
        d.InputClick(plat::IDCANCEL);
    });
    profiles.RenameUsers(nullptr);
    // The list row shows the 16-letter name, but Cancel writes nothing, so the file still holds
    // anna.
    EXPECT_EQ(shown, "abcdefghijklmnop");
    EXPECT_EQ(ReadUserList(file_), std::vector<std::string>{"anna"});
}

// B can take A's name in the same session because the dialog already holds X for A. B's section
// ends up under A, and X has none, so it reads the default 32.
TEST_F(UsersTest, ChainedRenamesThroughTheDialog) {
    WriteUsers({"A", "B", "C"});
    ASSERT_TRUE(WriteSetting("B:BitRate", "BitRate", "16", file_));
    UserProfiles profiles(*log_);
    ui_->OnDialogOpen(res::IDD_CHANGE_USER_NAME, [](plat::Dialog& d) {
        d.InputText(res::IDC_CHANGE_NAME_EDIT, "X");
        d.InputClick(res::IDC_CHANGE_NAME_BUTTON);  // A -> X
        d.InputClickRow(res::IDC_CHANGE_NAME_USERS, 1);
        d.InputText(res::IDC_CHANGE_NAME_EDIT, "A");
        d.InputClick(res::IDC_CHANGE_NAME_BUTTON);  // B -> A (A is free now)
        d.InputClick(plat::IDOK);
    });
    profiles.RenameUsers(nullptr);
    EXPECT_TRUE(ui_->Boxes().empty());
    EXPECT_EQ(profiles.Users(), (std::vector<std::string>{"X", "A", "C"}));
    EXPECT_EQ(ReadSettingInt("A:BitRate", "BitRate", 32, file_), 16);  // B's, now A's
    EXPECT_EQ(ReadSettingInt("X:BitRate", "BitRate", 32, file_), 32);
}

}  // namespace
}  // namespace sonabrix
