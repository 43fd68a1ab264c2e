// The string table. Texts are used byte for byte as the program shows them: line breaks are
// "\n" (or "\r\n" where the text has them), U+3000 ideographic spaces and full-width
// punctuation are part of the texts, and format strings keep their conversions.
#include "res/strings.h"

#include <algorithm>
#include <iterator>

#include "platform/codepage.h"

namespace sonabrix::res {
namespace {

struct Entry {
    int id;
    const char* text;
};

// Sorted by number.
// clang-format off
constexpr Entry kStrings[] = {
    // The list font's face name: empty, so the font mapper picks a GB2312 face.
    {102, ""},
    {103, "曲目"},
    {104, "长度"},
    {110, "到存储卡"},
    {113, "更改"},
    {116, "数据传输中。\n请勿拔取\nUSB接线及存储卡。"},
    {126, "传输数据到电子辞典内存中吗？"},
    {127, "超出了内存容量或文件的个数。"},
    {128, "是否可以删除电子辞典内存中被选中CD标题中的语音数据？"},
    {129, "存储卡要格式化吗？"},
    {130, "存储卡格式化中。\n请勿拔取USB接线和存储卡。"},
    {131, "传输数据到存储卡中吗？"},
    {135, "删除CD标题"},
    {138, "错误信息"},
    {141, "传输语音数据"},
    {142, "从电脑传输到电子辞典内存中。"},
    {143, "存储卡格式化"},
    {145, "从电脑传输到存储卡中。"},
    {146, "无法格式化。\n请拔取现插入的存储卡后, \n再次通信。"},
    {147, "正在从电子辞典内存中删除。"},
    {156, "从存储卡中删除。"},
    {158, "可追加容量估算 约  %.1fMB"},
    {159, "Vantelo 语音Sonabrix"},
    {160, "目前正在通信中，可以结束吗？"},
    {162, "[Vantelo 语音Sonabrix]以外的数据也\n将全部失去，可以吗？"},
    {163, "因为没有正确连接，\n通信中断。"},
    {167, "Vantelo 语音Sonabrix"},
    {168, "SOFTWARE\\Norva\\Sonabrix\\V1.00"},
    {169, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Timeout"},
    {170, "传输中"},
    {171, "请选择想更改的用户名"},
    {172, "更改用户名"},
    {173, "更改用户名"},
    {174, "输入用户名"},
    {175, "指定的用户名已存在。\n请指定其他用户名。"},
    {176, "未插入存储卡。"},
    {178, "选择用户"},
    {179, "版本信息"},
    {180, "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry"},
    {181, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Sonabrix_Cn.exe"},
    {182, "开始"},
    {183, "通信中"},
    {185, "电子辞典不是通信准备的状态。"},
    {192, "取消中。请稍等。"},
    {194, "把该语音CD数据传输到存储卡中\n约需要   %.1fMB。"},
    {195, "传输已中断。"},
    {201, "用户名过长。"},
    {202, "用户名无法使用以下的文字。\n\\\"|*?><:/."},
    {204, "传输中的文件为%d/%d   现在的文件为 %d%%"},
    {206, "通信中发生了错误。"},
    {214, "存储卡已格式化。\n要使用该存储卡，\n请中断通信后再次连接。"},
    // The placeholder of the box for a model that does not take audio titles.
    {219, "no message"},
    // Size of the ticked tracks beside the track list, in MB.
    {220, "%.1fMB"},
    {221, "CD标题名过长。"},
    {222, "请输入CD标题名。"},
    {223, "数据读取光驱设置"},
    {224, "数据压缩比特率设置"},
    {225, "读取CD数据"},
    {226, "警告"},
    {227, "Windows Media Player启动状态时，本软件无法使用。\n请在关闭Windows Media Player后，启动本软件。"},
    {228, "启动本软件需事先安装好下述版本的Windows Media Player。\n\n　Windows XP      ：版本 10～11\n　Windows Vista   ：版本 11\n　Windows 7        ：版本 12\n　Windows 8        ：版本 12"},
    {229, "读取光驱"},
    {230, "备份数据复原中"},
    {231, "数据复原"},
    {232, "CD驱动器(:)"},
    {233, "Windows Media Player的设置，我的书库的内容可\n能被檫写，请确认。"},
    {234, "确认信息"},
    {235, "Windows Media Player的设置，我的书库的内容复原到上次的\nVantelo 语音Sonabrix启动前的状态可以吗？"},
    {236, "语音CD数据读取中(%d/%d)"},
    {237, "语音CD曲目数据更换中(%d/%d)"},
    {284, "超过了可传输到电子辞典的语音CD数据个数（100）\n请删除已传输到电子辞典的语音CD数据。"},
    {285, "应用程序的启动所需要的信息取得失败了。\n请再次安装Vantelo 语音Sonabrix。"},
    {286, "是否可以删除存储卡中被选中CD标题中的语音数据？"},
    {288, "CD标题"},
    {289, "存在有上次应用程序运行时的备份数据。\n\n复原到以前的状态可以吗？"},
    {290, "存在相同标题的CD数据。\n可以进行数据替换吗？\n[是] →[删除上次相同标题CD的语音数据，数据替换为新数据]\n[否] → [传输中断]"},
    {291, "WMP数据备份中"},
    {292, "数据备份"},
    {293, "在抓轨处理或编码处理中\n发生错误。"},
    {294, "抓轨和编码处理取消中"},
    {295, "取消了抓轨处理和编码处理。"},
    {296, "正在启动Vantelo软件。\n请结束Vantelo软件之后启动。"},
    {297, "不存在CD/DVD驱动器。\n请确认硬件构成后启动软件。"},
    {298, "未插入CD。"},
    {299, "Windows Media Player的初始化失败了。"},
    {300, "结束应用程序。\n请再次复原应用程序。"},
    {301, "因读取的数据已更改，所以中断数据传输。"},
    {302, "传输正常结束。"},
    {303, "Windows Media Player数据的备份处理失败了。"},
    {304, "抓轨处理操作文件夹没有制作成功。"},
    {305, "容量不足。请关闭其他程序后，启动本软件。"},
    {306, "其他程序正在使用Dynamic Link Library TAVIK_CN.DLL。\n若不关闭使用中的程序，本软件无法使用。"},
    {307, "包含不同版本的文件。\n请重新安装。"},
    {308, "没有成功获得驱动器信息。"},
    {309, "没有成功地获得应用程序数据文件夹信息。"},
    {310, "没有成功地获得Windows Media Player的安装组件。"},
    {311, "对应用程序数据文件夹的访问被拒绝了。"},
    {312, "对抓轨处理操作文件夹的访问被拒绝了。"},
    {313, "注册表编辑发生了错误。"},
    {314, "对Windows Media Player 数据文件夹的访问被拒绝了。"},
    {315, "\r\n（错误代码: %08X）"},
    {316, "已编辑的CD标题、曲目名称将无效。\r\n执行重新获得CD信息的操作吗？"},
    {317, "CD信息数据库初始化过程中发生了问题。\n已编辑的CD标题、曲目名称无法自动保存。"},
    {318, "无法打开CD信息数据库。\n已编辑的CD标题、曲目名称没有能够自动保存。"},
    {319, "CD信息数据库读取过程中发生了问题。\n已编辑的CD标题、曲目名称没有能够自动保存。"},
    {320, "CD信息数据库编辑过程中发生了问题。\n已编辑的CD标题、曲目名称没有能够自动保存。"},
    {323, "可追加容量估算 约  %.1fGB"},
    {324, "因在抓轨处理中进行了音乐库的操作\n所以中断处理。"},
    {32771, "更改用户名。"},
    {32776, "读取用户信息文件。"},
    {32778, "保存用户信息文件。"},
    {32780, "存储卡格式化。"},
    {32782, "重新获得CD信息。"},
    // Ours, outside the product's numbers: the check after a transfer found a file missing.
    {40001, "传输后的确认中发现电子辞典中的文件与电脑中的不一致。\n传输的数据可能已损坏，请重新传输。"},
    // Ours: disc images in the virtual drive, from the function menu or dropped on the window.
    {40010, "插入光盘映像(&I)..."},
    {40011, "弹出光盘映像(&E)"},
    {40012, "选择要插入的光盘映像"},
    {40013, "光盘映像"},
    {40014, "无法使用光盘映像“%s”。\n%s"},
    {40015, "无法用这些音频文件制作光盘映像。\n%s"},
    {40016, "拖放的内容中没有光盘映像（.cue、.toc）或音频文件。"},
    {40017, "传输或抓轨处理中无法更换光盘映像。"},
    {40018, "光盘映像"},
};
// clang-format on

const Entry* Find(int id) {
    auto it = std::lower_bound(std::begin(kStrings), std::end(kStrings), id,
                               [](const Entry& e, int key) { return e.id < key; });
    return it != std::end(kStrings) && it->id == id ? it : nullptr;
}

}  // namespace

std::string LoadString(int id) {
    const Entry* e = Find(id);
    return e ? plat::Utf8ToAnsi(e->text) : std::string();
}

const char* StringUtf8(int id) {
    const Entry* e = Find(id);
    return e ? e->text : nullptr;
}

bool HasString(int id) {
    return Find(id) != nullptr;
}

std::vector<int> StringIds() {
    std::vector<int> ids;
    for (const Entry& e : kStrings)
        ids.push_back(e.id);
    return ids;
}

}  // namespace sonabrix::res
