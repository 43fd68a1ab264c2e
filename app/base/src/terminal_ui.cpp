#include "base/terminal_ui.h"

#include <cstdio>

#include "platform/terminal.h"

namespace sonabrix {
namespace {

class TerminalUi final : public plat::UiPort {
  public:
    int MessageBox(plat::HWND, const std::string& text, const std::string& caption,
                   plat::UINT flags) override {
        // The text may hold a title from the device or a disc.
        std::fprintf(stderr, "[%s] %s\n", plat::AnsiToTerminal(caption).c_str(),
                     plat::AnsiToTerminal(text, plat::LineBreaks::kKeep).c_str());
        std::fflush(stderr);
        return plat::DefaultMessageBoxAnswer(flags);
    }
};

}  // namespace

std::shared_ptr<plat::UiPort> MakeTerminalUi() {
    return std::make_shared<TerminalUi>();
}

}  // namespace sonabrix
