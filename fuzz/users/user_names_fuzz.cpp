// Any typed text as a user name (the input split at a zero byte: the name, then another
// user's name): stripping is stable, a name the rules accept really keeps them, and cutting a
// text to n characters gives a prefix of at most n characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testsupport/fuzz_support.h"
#include "users/user_names.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024)
        return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string_view typed = input.substr(0, zero);
    const std::string other(zero == std::string_view::npos ? "" : input.substr(zero + 1));

    const std::string name = sonabrix::StripUserName(typed);
    Check(sonabrix::StripUserName(name) == name);
    Check(typed.find(name) != std::string_view::npos);
    // (The last byte may be a low second byte of a two-byte character: not a blank.)
    if (!name.empty())
        Check(static_cast<unsigned char>(name.front()) > 0x20);
    const int verdict = sonabrix::CheckUserName(name, {other});
    if (verdict == 0) {
        Check(!name.empty() && name.size() <= sonabrix::kUserNameMaxBytes);
        Check(!sonabrix::HasForbiddenUserNameChar(name));
        Check(!sonabrix::SameUserName(name, other));
    }
    Check(sonabrix::SameUserName(name, name));
    for (size_t n : {size_t{0}, size_t{1}, size_t{7}, sonabrix::kUserNameMaxChars}) {
        const std::string cut = sonabrix::AnsiFirstChars(typed, n);
        Check(typed.substr(0, cut.size()) == cut);
        Check(sonabrix::AnsiCharCount(cut) <= n);
    }
    return 0;
}
