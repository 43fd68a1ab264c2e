// User profiles: choosing the current user when a connection starts, and renaming users.
//
// The users are the key names of the settings file's "Users" section, in file order. The
// program never creates or deletes them (the setup and sonabrix-users do).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/oplog.h"
#include "platform/dialog.h"
#include "platform/profile.h"

namespace sonabrix {

// Dialog 148: pick the user to connect as.
class CLoginDialog : public plat::Dialog {
  public:
    explicit CLoginDialog(std::vector<std::string> users);
    // The chosen user after IDOK.
    const std::string& Chosen() const { return chosen_; }

  protected:
    bool OnInitDialog() override;
    void OnOK() override;

  private:
    std::vector<std::string> users_;
    std::string chosen_;
};

// Dialog 252: edit the names of all users; IDOK hands back the whole list (entry i is the
// new name of user i).
class CChangeUserName : public plat::Dialog {
  public:
    explicit CChangeUserName(std::vector<std::string> users);
    const std::vector<std::string>& Names() const { return names_; }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnClose() override;
    bool PreTranslateMessage(plat::MSG& msg) override;

  private:
    void OnChange();
    void ShowError(int stringId);

    std::vector<std::string> names_;
    bool cutting_ = false;
};

class UserProfiles {
  public:
    explicit UserProfiles(CQuorinLibLog& log) : log_(log) {}

    // Chooses the current user before a connection: false when the settings file is missing,
    // the user list is empty or holds 100 or more names, or the user cancels the choice.
    // With two or more users dialog 148 asks; after a choice there, `chosenInDialog` runs
    // (the title lists start over for that user). Logs the user.
    bool ChooseUser(plat::HWND owner, const std::function<void()>& chosenInDialog = {});

    // The function menu's "change user name": dialog 252, then the renames in two phases, so
    // that swapped or chained names never collide. The user's content folder keeps its name.
    void RenameUsers(plat::HWND owner);

    const std::string& CurrentUser() const { return current_; }
    const std::vector<std::string>& Users() const { return users_; }

  private:
    CQuorinLibLog& log_;
    std::vector<std::string> users_;
    std::string current_;
};

// The temporary names of the first phase: one per user, the decimal numbers 0, 1, 2, ... that
// equal no old and no new name; at most three times the user count are tried. Fewer names
// than users when they run out.
std::vector<std::string> PickTemporaryNames(const std::vector<std::string>& oldNames,
                                            const std::vector<std::string>& newNames);

// Renames users i from `oldNames[i]` to `newNames[i]` in the settings file `file`: first each
// changed user to a temporary number (0, 1, 2, ..., skipping every old and new name; at most
// three times the user count are tried, else nothing is renamed), then each to its new name.
// Returns the names as they are afterwards (a user whose move failed keeps where it got).
std::vector<std::string> RenameInTwoPhases(const std::vector<std::string>& oldNames,
                                           const std::vector<std::string>& newNames,
                                           const std::string& file);

// The users listed in the settings file, in file order.
std::vector<std::string> ReadUserList(const std::string& file);
// The same from a settings file's bytes held in memory.
std::vector<std::string> ReadUserList(const plat::ProfileText& text);

}  // namespace sonabrix
