#include "base/errors.h"

#include <algorithm>
#include <cstdio>

#include "res/strings.h"

namespace sonabrix {
namespace {

int StringFor(std::uint32_t code) {
    switch (code) {
        case 0xE0010001:
        case 0xE0010002:
        case 0xE0010003:
            return 303;
        case 0xE0010007:
            return 304;
        case 0xE0010008:
            return 297;
        case 0xE0020001:
            return 307;
        case 0xE0020002:
            return 306;
        case 0xE0020003:
            return 227;
        case 0xE0020004:
        case 0xE0020023:
            return 228;
        case 0xE0020005:
            return 313;
        case 0xE0020011:
        case 0xE002001A:
        case 0xE002001C:
            return 312;
        case 0xE0020013:
        case 0xE002001E:
            return 309;
        case 0xE0020014:
            return 311;
        case 0xE002001B:
        case 0xE002001D:
            return 314;
        case 0xE0020026:
        case 0xE0020029:
            return 305;
        case 0xE002002C:
        case 0xE002004C:
            return 310;
        case 0xE002004A:
            return 308;
        default:
            break;
    }
    if (code >= 0xE002002F && code <= 0xE0020038)
        return 310;
    return 299;
}

}  // namespace

std::string ErrorTextFor(std::uint32_t code) {
    return res::LoadString(StringFor(code));
}

void AppendErrorCode(std::string& text, std::uint32_t code) {
    if (!IsErrorCode(code))
        return;
    std::string format = res::LoadString(315);
    char buffer[128];
    int n = std::snprintf(buffer, sizeof buffer, format.c_str(), static_cast<unsigned>(code));
    if (n > 0)
        text.append(buffer, std::min(static_cast<std::size_t>(n), sizeof buffer - 1));
}

std::string ErrorMessageFor(std::uint32_t code) {
    std::string text = ErrorTextFor(code);
    AppendErrorCode(text, code);
    return text;
}

}  // namespace sonabrix
