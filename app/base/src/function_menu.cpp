/*
 * Builds the function menu's entries from the menu resource, enabling each one by the current mode
 * word and disc state, and shows them through a replaceable presenter. The presenter is kept under
 * a mutex so one thread can replace it while another shows the menu.
 */
#include "base/function_menu.h"

#include <mutex>

#include "base/main_window.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

std::mutex g_mutex;
FunctionMenuPresenter g_presenter;

}  // namespace

// The disc-image entry goes right after the reread-CD entry. Its label says eject or insert, and
// it is grayed while either busy bit is set.
std::vector<FunctionMenuEntry> FunctionMenuEntries(plat::DWORD mode, bool discInDrive,
                                                   bool imageInserted) {
    const bool connected = (mode & kModeConnected) != 0;
    std::vector<FunctionMenuEntry> entries;
    for (const res::MenuItem& item : res::FunctionMenu()) {
        bool enabled = true;
        if (item.command == res::ID_CHANGE_USER_NAME)
            enabled = !connected;
        else if (item.command == res::ID_BIT_RATE)
            enabled = connected;
        else if (item.command == res::ID_REREAD_CD)
            enabled = discInDrive;
        entries.push_back({item.command, item.text, enabled});
        if (item.command == res::ID_REREAD_CD) {
            const bool busy = (mode & (kModeInternalBusy | kModeCardBusy)) != 0;
            entries.push_back({res::ID_DISC_IMAGE,
                               res::LoadString(imageInserted ? res::IDS_EJECT_DISC_IMAGE_ITEM
                                                             : res::IDS_INSERT_DISC_IMAGE_ITEM),
                               !busy});
        }
    }
    return entries;
}

void SetFunctionMenuPresenter(FunctionMenuPresenter presenter) {
    std::lock_guard lk(g_mutex);
    g_presenter = std::move(presenter);
}

int ShowFunctionMenu(plat::HWND owner, const std::vector<FunctionMenuEntry>& entries, int x,
                     int y) {
    FunctionMenuPresenter presenter;
    {
        std::lock_guard lk(g_mutex);
        // The copy is taken under the lock and called outside it. A presenter that blocks, or that
        // sets a new presenter, therefore never holds up the mutex.
        presenter = g_presenter;
    }
    // With no presenter, nothing is shown and 0 stands for no choice.
    if (!presenter)
        return 0;
    const int chosen = presenter(owner, entries, x, y);
    // A grayed or unknown item cannot be chosen.
    for (const FunctionMenuEntry& e : entries) {
        if (e.command != 0 && e.command == chosen)
            return e.enabled ? chosen : 0;
    }
    return 0;
}

}  // namespace sonabrix
