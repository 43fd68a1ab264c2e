// Dialog templates and the function menu: control ids, kinds and texts of the program's
// dialogs, as the dialog model (platform/dialog.h) builds them.
#pragma once

#include <string>
#include <vector>

#include "platform/dialog.h"

namespace sonabrix::res {

// Dialog resource ids.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_MAIN = 102;
inline constexpr int IDD_LOGIN = 148;
inline constexpr int IDD_FIRST = 155;          // waits for the dictionary to appear
inline constexpr int IDD_UNDER_CONNECT = 156;  // connects and reads the model record
inline constexpr int IDD_CHANGE_USER_NAME = 252;
inline constexpr int IDD_CD_DRIVE = 286;  // the CD drive to rip from
inline constexpr int IDD_BIT_RATE = 287;  // standard or long-play encoding
inline constexpr int IDD_BACKUP_RESTORE = 288;
inline constexpr int IDD_RIPPING = 289;  // ripping and encoding progress
inline constexpr int IDD_WMP_MESSAGE = 290;

// About box 100.
inline constexpr int IDC_ABOUT_ICON = 1201;
inline constexpr int IDC_ABOUT_VERSION = 1202;
inline constexpr int IDC_ABOUT_NOTICE = 1203;
inline constexpr int IDI_MAINFRAME = 128;

// Main window 102.
inline constexpr int IDC_TRACK_LIST = 1000;
inline constexpr int IDC_INTERNAL_LIST = 1001;
inline constexpr int IDC_CARD_LIST = 1002;
inline constexpr int IDC_CD_TITLE = 1089;
inline constexpr int IDC_TRACK_SIZE = 1090;
inline constexpr int IDC_INTERNAL_CAPACITY = 1013;
inline constexpr int IDC_CARD_CAPACITY = 1014;
inline constexpr int IDC_INTERNAL_GAUGE = 1076;
inline constexpr int IDC_CARD_GAUGE = 1077;
inline constexpr int IDC_SEND_INTERNAL = 1019;
inline constexpr int IDC_SEND_CARD = 1020;
inline constexpr int IDC_DELETE_INTERNAL = 1021;
inline constexpr int IDC_DELETE_CARD = 1022;
inline constexpr int IDC_CLOSE = 1023;
inline constexpr int IDC_MINIMIZE = 1024;
inline constexpr int IDC_CONNECT = 1025;
inline constexpr int IDC_FUNCTION = 1026;
inline constexpr int IDC_HELP_BUTTON = 1027;
inline constexpr int IDC_TRACK_PANEL = 1043;
inline constexpr int IDC_INTERNAL_PANEL = 1044;
inline constexpr int IDC_CARD_PANEL = 1045;
inline constexpr int IDC_SEND_INTERNAL_LABEL = 1060;
inline constexpr int IDC_DELETE_LABEL = 1061;
inline constexpr int IDC_SEND_CARD_LABEL = 1062;

// Main window bitmaps.
inline constexpr int IDB_BACKGROUND = 143;
inline constexpr int IDB_SEND_INTERNAL_LABEL_ON = 218;
inline constexpr int IDB_SEND_INTERNAL_LABEL_OFF = 219;
inline constexpr int IDB_SEND_CARD_LABEL_ON = 220;
inline constexpr int IDB_SEND_CARD_LABEL_OFF = 221;
inline constexpr int IDB_DELETE_LABEL_ON = 214;
inline constexpr int IDB_DELETE_LABEL_OFF = 215;
inline constexpr int IDB_INTERNAL_PANEL_SHOWN = 180;
inline constexpr int IDB_INTERNAL_PANEL_HIDDEN = 207;
inline constexpr int IDB_CARD_PANEL_SHOWN = 181;
inline constexpr int IDB_CARD_PANEL_HIDDEN = 211;
inline constexpr int IDB_GAUGE = 195;
inline constexpr int IDB_TRACK_PANEL = 131;
// Button faces: normal, pressed, disabled.
inline constexpr int IDB_SEND_INTERNAL = 141;
inline constexpr int IDB_SEND_INTERNAL_PRESSED = 142;
inline constexpr int IDB_SEND_INTERNAL_DISABLED = 204;
inline constexpr int IDB_SEND_CARD = 208;
inline constexpr int IDB_SEND_CARD_PRESSED = 209;
inline constexpr int IDB_SEND_CARD_DISABLED = 210;
inline constexpr int IDB_DELETE_INTERNAL = 183;
inline constexpr int IDB_DELETE_INTERNAL_PRESSED = 184;
inline constexpr int IDB_DELETE_INTERNAL_DISABLED = 205;
inline constexpr int IDB_DELETE_CARD = 185;
inline constexpr int IDB_DELETE_CARD_PRESSED = 186;
inline constexpr int IDB_DELETE_CARD_DISABLED = 206;
inline constexpr int IDB_FUNCTION = 189;
inline constexpr int IDB_FUNCTION_PRESSED = 190;
inline constexpr int IDB_HELP = 191;
inline constexpr int IDB_HELP_PRESSED = 192;
inline constexpr int IDB_MINIMIZE = 144;
inline constexpr int IDB_MINIMIZE_PRESSED = 147;
inline constexpr int IDB_CLOSE = 146;
inline constexpr int IDB_CLOSE_PRESSED = 145;
// The Connect button's faces while connected and while not.
inline constexpr int IDB_CONNECT_ON = 187;
inline constexpr int IDB_CONNECT_ON_PRESSED = 188;
inline constexpr int IDB_CONNECT_OFF = 222;
inline constexpr int IDB_CONNECT_OFF_PRESSED = 223;

// Login dialog 148.
inline constexpr int IDC_LOGIN_USERS = 1025;

// Connection dialogs 155 and 156.
inline constexpr int IDC_FIRST_MESSAGE = 1100;
inline constexpr int IDC_UNDER_CONNECT_TEXT = 1017;

// Change-user-name dialog 252.
inline constexpr int IDC_CHANGE_NAME_EDIT = 1071;
inline constexpr int IDC_CHANGE_NAME_LABEL = 1072;
inline constexpr int IDC_CHANGE_NAME_USERS = 1073;
inline constexpr int IDC_CHANGE_NAME_PROMPT = 1074;
inline constexpr int IDC_CHANGE_NAME_BUTTON = 1075;

// CD drive dialog 286.
inline constexpr int IDC_DRIVE_COMBO = 1091;
inline constexpr int IDC_DRIVE_LABEL = 1094;

// Bit-rate dialog 287.
inline constexpr int IDC_BIT_RATE_STANDARD = 1092;
inline constexpr int IDC_BIT_RATE_LP = 1093;

// Ripping dialog 289 (its cancel button is IDCANCEL).
inline constexpr int IDC_RIP_TEXT = 1097;
inline constexpr int IDC_RIP_PROGRESS = 1095;

// Media player backup and restore dialog 288: the activity line, the progress bar; its
// cancel button (IDCANCEL) is hidden.
inline constexpr int IDC_BACKUP_PROGRESS = 1095;
inline constexpr int IDC_BACKUP_TEXT = 1096;

// Media player notice 290: the warning icon and the notice text.
inline constexpr int IDC_WMP_TEXT = 1097;
inline constexpr int IDC_WMP_ICON = 1098;
inline constexpr int IDI_WARNING = 32515;  // the system's warning icon

// Function menu (menu 129, popup 0) commands.
inline constexpr int ID_CHANGE_USER_NAME = 32771;
inline constexpr int ID_CD_DRIVE = 223;
inline constexpr int ID_BIT_RATE = 224;
inline constexpr int ID_FORMAT_CARD = 32780;
inline constexpr int ID_APP_ABOUT = 32781;
inline constexpr int ID_REREAD_CD = 32782;
// Ours: inserts a disc image into the virtual drive, or ejects the one it holds.
inline constexpr int ID_DISC_IMAGE = 40100;

// The template of dialog `id` with its texts in the ANSI code page, or nullptr for a dialog
// this table does not hold. The pointer stays valid until InstallDialogTemplates runs again.
const plat::DialogTemplate* DialogTemplateFor(int id);

// Makes DialogTemplateFor the dialog model's template provider (call once at start-up, and
// again after the ANSI code page changed). `more` is asked first, so later parts of the
// program can add their own dialogs.
void InstallDialogTemplates(plat::DialogTemplateProvider more = {});

// The function menu's resource id (its popup 0 opens under button 1026).
inline constexpr int IDR_FUNCTION_MENU = 129;

struct MenuItem {
    int command;       // 0 for a separator
    std::string text;  // ANSI
};
// The items of the function menu in order, texts in the ANSI code page.
std::vector<MenuItem> FunctionMenu();

}  // namespace sonabrix::res
