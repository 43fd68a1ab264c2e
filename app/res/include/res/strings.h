// The program's string table: every user-visible text, the registry key names and the
// format strings, by number.
//
// Texts are kept as UTF-8 in the source and handed out in the ANSI code page (codepage.h),
// which is what every text of the program is in (GB2312/GBK on the target systems).
#pragma once

#include <string>
#include <vector>

namespace sonabrix::res {

// The program's title (strings 159 and 167 both hold it).
inline constexpr int IDS_APP_TITLE = 167;

// Texts of the ripping front end (CD view and store, drive and bit-rate choice, ripping).
// clang-format off
inline constexpr int IDS_TRACK_COLUMN_TITLE = 103;    // "曲目"
inline constexpr int IDS_LENGTH_COLUMN_TITLE = 104;   // "长度"
inline constexpr int IDS_ERROR_CAPTION = 138;         // "错误信息"
inline constexpr int IDS_APP_CAPTION = 159;           // the program's title, as a box caption
inline constexpr int IDS_TRANSFER_STOPPED = 195;     // "传输已中断。"
inline constexpr int IDS_SIZE_LABEL = 220;            // "%.1fMB"
inline constexpr int IDS_TITLE_TOO_LONG = 221;        // "CD标题名过长。"
inline constexpr int IDS_CD_DRIVE_CAPTION = 223;      // "数据读取光驱设置"
inline constexpr int IDS_BIT_RATE_CAPTION = 224;      // "数据压缩比特率设置"
inline constexpr int IDS_RIPPING_CAPTION = 225;       // "读取CD数据"
inline constexpr int IDS_WARNING_CAPTION = 226;       // "警告"
inline constexpr int IDS_CD_DRIVE_LABEL = 229;        // "读取光驱"
inline constexpr int IDS_CD_DRIVE_ENTRY = 232;        // "CD驱动器(:)", the letter goes at byte 9
inline constexpr int IDS_LIBRARY_RESTORE = 235;       // restore the player's library?
inline constexpr int IDS_RIP_READING = 236;           // "语音CD数据读取中(%d/%d)"
inline constexpr int IDS_RIP_CONVERTING = 237;        // "语音CD曲目数据更换中(%d/%d)"
inline constexpr int IDS_RIP_FAILED = 293;            // an error while ripping or encoding
inline constexpr int IDS_RIP_CANCELLING = 294;        // "抓轨和编码处理取消中"
inline constexpr int IDS_RIP_CANCELLED = 295;         // "取消了抓轨处理和编码处理。"
inline constexpr int IDS_NOT_INSTALLED = 285;         // start-up information missing: reinstall
inline constexpr int IDS_NO_CD_DRIVE = 297;           // "不存在CD/DVD驱动器。..."
inline constexpr int IDS_NO_CD = 298;                 // "未插入CD。"
inline constexpr int IDS_FORGET_CD_QUESTION = 316;    // forget the edited title and names?
inline constexpr int IDS_CD_INFO_STORE_FAILED = 317;  // the CD information store did not start
inline constexpr int IDS_STORE_OPEN_FAILED = 318;     // the store could not be opened
inline constexpr int IDS_STORE_READ_FAILED = 319;     // the store could not be read
inline constexpr int IDS_STORE_EDIT_FAILED = 320;     // the store could not be written
inline constexpr int IDS_RIP_LIBRARY_CHANGED = 324;   // the player's library changed while ripping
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
