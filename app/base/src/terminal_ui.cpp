#include "base/terminal_ui.h"

#include <cstdio>

#include "platform/codepage.h"

namespace sonabrix {
namespace {

class TerminalUi final : public plat::UiPort {
  public:
    int MessageBox(plat::HWND, const std::string& text, const std::string& caption,
                   plat::UINT flags) override {
        std::fprintf(stderr, "[%s] %s\n", plat::AnsiToUtf8(caption).c_str(),
                     plat::AnsiToUtf8(text).c_str());
        std::fflush(stderr);
        return plat::DefaultMessageBoxAnswer(flags);
    }
};

}  // namespace

std::shared_ptr<plat::UiPort> MakeTerminalUi() {
    return std::make_shared<TerminalUi>();
}

}  // namespace sonabrix
