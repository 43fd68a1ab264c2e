#include "text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "names.h"

namespace devsim {

namespace {

class Iconv {
  public:
    Iconv(const char* from, const char* to) : cd_(iconv_open(to, from)) {}
    ~Iconv() {
        if (ok())
            iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

}  // namespace

std::optional<std::string> ConvertText(std::string_view text, const char* from, const char* to) {
    Iconv cd(from, to);
    if (!cd.ok())
        return std::nullopt;
    std::vector<char> in(text.begin(), text.end());
    std::string out(text.size() * 4 + 16, '\0');
    char* inp = in.data();
    size_t inLeft = in.size();
    char* outp = out.data();
    size_t outLeft = out.size();
    if (iconv(cd.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1))
        return std::nullopt;
    if (iconv(cd.get(), nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1))
        return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::string TitleForDisplay(std::string_view title) {
    if (auto utf8 = ConvertText(title, kDeviceCodePage, "UTF-8"))
        return *utf8;
    return Printable(title);
}

}  // namespace devsim
