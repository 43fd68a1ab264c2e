// The function menu (button 1026, menu 129 popup 0) as a model: its items in order and which
// of them are grayed in the current state of the main window. The views draw it; the main
// dialog posts the chosen command to itself.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/messages.h"

namespace sonabrix {

struct FunctionMenuEntry {
    int command;       // 0 for a separator
    std::string text;  // ANSI
    bool enabled;
};

// "更改用户名(&U)" is grayed while connected, "数据压缩比特率设置(&B)" while not connected,
// "重新获得CD信息(&C)" when the selected drive holds no disc; the rest are always enabled.
// After "重新获得CD信息(&C)" comes our item ID_DISC_IMAGE: "弹出光盘映像(&E)" when the virtual
// drive holds an image (`imageInserted`), else "插入光盘映像(&I)..."; grayed while a send,
// delete or format runs (the busy bits of `mode`), when the disc must not change.
std::vector<FunctionMenuEntry> FunctionMenuEntries(plat::DWORD mode, bool discInDrive,
                                                   bool imageInserted = false);

// Shows the menu with its top left corner at (x, y) of `owner`'s client area and returns the
// chosen command, 0 when none was chosen. Without a presenter (headless) nothing is shown.
using FunctionMenuPresenter =
    std::function<int(plat::HWND owner, const std::vector<FunctionMenuEntry>&, int x, int y)>;
void SetFunctionMenuPresenter(FunctionMenuPresenter presenter);
int ShowFunctionMenu(plat::HWND owner, const std::vector<FunctionMenuEntry>& entries, int x, int y);

}  // namespace sonabrix
