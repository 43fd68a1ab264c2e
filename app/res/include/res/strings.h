// The program's string table: every user-visible text, the registry key names and the
// format strings, by number.
//
// Texts are kept as UTF-8 in the source and handed out in the ANSI code page (codepage.h),
// which is what every text of the program is in (GB2312/GBK on the target systems).
#pragma once

#include <string>
#include <vector>

namespace sonabrix::res {

// String numbers the program uses, by what the text says. Every number lives here once; code
// never passes a bare number to LoadString or a message box.
// clang-format off
inline constexpr int IDS_TRACK_COLUMN = 103;             // "曲目"
inline constexpr int IDS_LENGTH_COLUMN = 104;            // "长度"
inline constexpr int IDS_CHANGE_BUTTON = 113;            // "更改"
inline constexpr int IDS_CONNECTING_TEXT = 116;          // "数据传输中。\n请勿拔取\nUSB接线及存储卡。"
inline constexpr int IDS_ERROR_CAPTION = 138;            // "错误信息"
inline constexpr int IDS_CAPACITY_MB = 158;              // "可追加容量估算 约  %.1fMB"
inline constexpr int IDS_APP_CAPTION = 159;              // the program's title, as a box caption
inline constexpr int IDS_QUIT_WHILE_CONNECTED = 160;     // "目前正在通信中，可以结束吗？"
inline constexpr int IDS_TIMEOUT = 163;                  // "因为没有正确连接，\n通信中断。"
inline constexpr int IDS_APP_TITLE = 167;                // the program's title (as 159)
inline constexpr int IDS_CHOOSE_USER_TO_RENAME = 171;    // "请选择想更改的用户名"
inline constexpr int IDS_CHANGE_USER_NAME_LABEL = 172;   // "更改用户名"
inline constexpr int IDS_CHANGE_USER_NAME = 173;         // "更改用户名" (caption)
inline constexpr int IDS_ENTER_USER_NAME = 174;          // "输入用户名"
inline constexpr int IDS_USER_NAME_EXISTS = 175;         // "指定的用户名已存在。..."
inline constexpr int IDS_CHOOSE_USER = 178;              // "选择用户"
inline constexpr int IDS_VERSION_INFO = 179;             // "版本信息"
inline constexpr int IDS_FIRST_TITLE = 182;              // "开始"
inline constexpr int IDS_CONNECTING_TITLE = 183;         // "通信中"
inline constexpr int IDS_NOT_READY = 185;                // "电子辞典不是通信准备的状态。"
inline constexpr int IDS_USER_NAME_TOO_LONG = 201;       // "用户名过长。"
inline constexpr int IDS_USER_NAME_BAD_CHARACTER = 202;  // "用户名无法使用以下的文字。..."
inline constexpr int IDS_COMM_ERROR = 206;               // "通信中发生了错误。"
inline constexpr int IDS_WARNING_CAPTION = 226;          // "警告"
inline constexpr int IDS_PLAYER_RUNNING = 227;           // the media player runs: close it first
inline constexpr int IDS_RESTORING = 230;              // "备份数据复原中"
inline constexpr int IDS_RESTORE_CAPTION = 231;        // "数据复原"
inline constexpr int IDS_PLAYER_VERSION_NEEDED = 228;    // the media player versions needed
inline constexpr int IDS_LIBRARY_MAY_CHANGE = 233;       // the player's library may be rewritten
inline constexpr int IDS_CONFIRM_CAPTION = 234;          // "确认信息"
inline constexpr int IDS_LIBRARY_RESTORE = 235;          // restore the player's library?
inline constexpr int IDS_NOT_INSTALLED = 285;            // start-up information missing: reinstall
inline constexpr int IDS_CD_TITLE_COLUMN = 288;          // "CD标题"
inline constexpr int IDS_BACKUP_FOUND = 289;             // a backup of the last run exists: restore?
inline constexpr int IDS_BACKING_UP = 291;              // "WMP数据备份中"
inline constexpr int IDS_BACKUP_CAPTION = 292;         // "数据备份"
inline constexpr int IDS_OTHER_PROGRAM_RUNNING = 296;    // another program of the family runs
inline constexpr int IDS_NO_CD_DRIVE = 297;              // "不存在CD/DVD驱动器。..."
inline constexpr int IDS_PLAYER_INIT_FAILED = 299;       // the media player failed to start
inline constexpr int IDS_TERMINATING = 300;              // "结束应用程序。\n请再次复原应用程序。"
inline constexpr int IDS_BACKUP_FAILED = 303;            // backing up the player's data failed
inline constexpr int IDS_WORK_FOLDER_NOT_MADE = 304;     // the ripping work folder was not made
inline constexpr int IDS_OUT_OF_MEMORY = 305;            // "容量不足。..."
inline constexpr int IDS_RIPPING_LIBRARY_IN_USE = 306;   // another program uses the ripping library
inline constexpr int IDS_VERSION_MISMATCH = 307;         // files of different versions: reinstall
inline constexpr int IDS_DRIVE_INFO_FAILED = 308;        // "没有成功获得驱动器信息。"
inline constexpr int IDS_APP_DATA_FOLDER_FAILED = 309;   // the application data folder is unknown
inline constexpr int IDS_PLAYER_PARTS_FAILED = 310;      // the media player's parts are unknown
inline constexpr int IDS_APP_DATA_FOLDER_DENIED = 311;   // the application data folder is refused
inline constexpr int IDS_WORK_FOLDER_DENIED = 312;       // the ripping work folder is refused
inline constexpr int IDS_REGISTRY_ERROR = 313;           // "注册表编辑发生了错误。"
inline constexpr int IDS_PLAYER_FOLDER_DENIED = 314;     // the player's data folder is refused
inline constexpr int IDS_ERROR_CODE_FORMAT = 315;        // "\r\n（错误代码: %08X）"
inline constexpr int IDS_CD_INFO_STORE_FAILED = 317;     // the CD information store did not start
inline constexpr int IDS_CAPACITY_GB = 323;              // "可追加容量估算 约  %.1fGB"
// clang-format on

// Texts of the ripping front end (CD view and store, drive and bit-rate choice, ripping).
// clang-format off
inline constexpr int IDS_TRANSFER_STOPPED = 195;     // "传输已中断。"
inline constexpr int IDS_SIZE_LABEL = 220;            // "%.1fMB"
inline constexpr int IDS_TITLE_TOO_LONG = 221;        // "CD标题名过长。"
inline constexpr int IDS_CD_DRIVE_CAPTION = 223;      // "数据读取光驱设置"
inline constexpr int IDS_BIT_RATE_CAPTION = 224;      // "数据压缩比特率设置"
inline constexpr int IDS_RIPPING_CAPTION = 225;       // "读取CD数据"
inline constexpr int IDS_CD_DRIVE_LABEL = 229;        // "读取光驱"
inline constexpr int IDS_CD_DRIVE_ENTRY = 232;        // "CD驱动器(:)", the letter goes at byte 9
inline constexpr int IDS_RIP_READING = 236;           // "语音CD数据读取中(%d/%d)"
inline constexpr int IDS_RIP_CONVERTING = 237;        // "语音CD曲目数据更换中(%d/%d)"
inline constexpr int IDS_RIP_FAILED = 293;            // an error while ripping or encoding
inline constexpr int IDS_RIP_CANCELLING = 294;        // "抓轨和编码处理取消中"
inline constexpr int IDS_RIP_CANCELLED = 295;         // "取消了抓轨处理和编码处理。"
inline constexpr int IDS_NO_CD = 298;                 // "未插入CD。"
inline constexpr int IDS_FORGET_CD_QUESTION = 316;    // forget the edited title and names?
inline constexpr int IDS_STORE_OPEN_FAILED = 318;     // the store could not be opened
inline constexpr int IDS_STORE_READ_FAILED = 319;     // the store could not be read
inline constexpr int IDS_STORE_EDIT_FAILED = 320;     // the store could not be written
inline constexpr int IDS_RIP_LIBRARY_CHANGED = 324;   // the player's library changed while ripping
// Ours, outside the product's numbers: disc images in the virtual drive from the main window.
inline constexpr int IDS_INSERT_DISC_IMAGE_ITEM = 40010;  // "插入光盘映像(&I)..."
inline constexpr int IDS_EJECT_DISC_IMAGE_ITEM = 40011;   // "弹出光盘映像(&E)"
inline constexpr int IDS_CHOOSE_DISC_IMAGE = 40012;       // the file box's caption
inline constexpr int IDS_DISC_IMAGE_FILTER = 40013;       // "光盘映像", the file box's filter
inline constexpr int IDS_BAD_DISC_IMAGE = 40014;          // "...“%s”...\n%s": file, the sheet's fault
inline constexpr int IDS_BAD_AUDIO_FILES = 40015;         // "...\n%s": what could not be read
inline constexpr int IDS_NOTHING_TO_INSERT = 40016;       // no sheet and no audio file dropped
inline constexpr int IDS_DISC_IMAGE_BUSY = 40017;         // not while sending or ripping
inline constexpr int IDS_DISC_IMAGE_CAPTION = 40018;      // "光盘映像", the boxes' caption
// clang-format on

// LoadString: the text of string `id` in the ANSI code page; empty when there is no such
// string (use HasString to tell an empty string from a missing one).
std::string LoadString(int id);

// The same text as UTF-8 (for views that draw UTF-8, and for tests); nullptr when absent.
const char* StringUtf8(int id);

bool HasString(int id);

// Every string number in increasing order.
std::vector<int> StringIds();

}  // namespace sonabrix::res
