// Texts and dialog controls of sending a CD, deleting titles and formatting the card.
#pragma once

namespace sonabrix::res {

// Captions.
inline constexpr int IDS_CD_TO_CARD_CAPTION = 110;     // "到存储卡"
inline constexpr int IDS_DELETE_CAPTION = 135;         // "删除CD标题"
inline constexpr int IDS_SEND_CAPTION = 141;           // "传输语音数据"
inline constexpr int IDS_FORMAT_CAPTION = 143;         // "存储卡格式化"
inline constexpr int IDS_SENDING_CAPTION = 170;        // "传输中"

// Questions.
inline constexpr int IDS_SEND_INTERNAL_QUESTION = 126;  // send to the internal memory?
inline constexpr int IDS_SEND_CARD_QUESTION = 131;      // send to the card?
inline constexpr int IDS_DELETE_INTERNAL_QUESTION = 128;
inline constexpr int IDS_DELETE_CARD_QUESTION = 286;
inline constexpr int IDS_FORMAT_QUESTION = 129;        // "存储卡要格式化吗？"
inline constexpr int IDS_FORMAT_LOSS_QUESTION = 162;   // everything on the card is lost?
inline constexpr int IDS_CARD_SIZE_QUESTION = 194;     // needs about %.1fMB on the card
inline constexpr int IDS_REPLACE_QUESTION = 290;       // same title: replace?

// Notices.
inline constexpr int IDS_NO_ROOM = 127;                 // memory full or too many files
inline constexpr int IDS_FORMATTING = 130;              // formatting, do not unplug
inline constexpr int IDS_SENDING_INTERNAL = 142;        // "从电脑传输到电子辞典内存中。"
inline constexpr int IDS_SENDING_CARD = 145;            // "从电脑传输到存储卡中。"
inline constexpr int IDS_FORMAT_FAILED = 146;           // the card could not be formatted
inline constexpr int IDS_DELETING_INTERNAL = 147;       // "正在从电子辞典内存中删除。"
inline constexpr int IDS_DELETING_CARD = 156;           // "从存储卡中删除。"
inline constexpr int IDS_NO_CARD = 176;                 // "未插入存储卡。"
inline constexpr int IDS_CANCELLING = 192;              // "取消中。请稍等。"
inline constexpr int IDS_SEND_PROGRESS = 204;           // file %d/%d, current file %d%%
inline constexpr int IDS_CARD_FORMATTED = 214;          // formatted: reconnect to use it
inline constexpr int IDS_MODEL_REFUSES_AUDIO = 219;     // "no message"
inline constexpr int IDS_ENTER_TITLE = 222;             // "请输入CD标题名。"
inline constexpr int IDS_TOO_MANY_TITLES = 284;         // more than 100 CD titles
inline constexpr int IDS_CD_CHANGED = 301;              // the CD changed: transfer stopped
inline constexpr int IDS_SEND_DONE = 302;               // "传输正常结束。"
// Ours: a file on the dictionary differs in size from the file sent.
inline constexpr int IDS_SEND_VERIFY_FAILED = 40001;

// Transfer dialog 226, delete dialog 169, format dialog 171.
inline constexpr int IDD_SEND = 226;
inline constexpr int IDD_DELETE = 169;
inline constexpr int IDD_FORMAT = 171;
inline constexpr int IDC_TRANSFER_ANIMATION = 1000;   // dialogs 226 and 169 (AVI 228)
inline constexpr int IDC_FORMAT_ANIMATION = 1001;     // dialog 171 (AVI 229)
inline constexpr int IDC_TRANSFER_STATUS = 1017;
inline constexpr int IDC_TRANSFER_TITLE = 1015;
inline constexpr int IDR_AVI_TRANSFER = 228;
inline constexpr int IDR_AVI_FORMAT = 229;

}  // namespace sonabrix::res
