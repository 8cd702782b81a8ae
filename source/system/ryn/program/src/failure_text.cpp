#include "failure_text.h"

#include <win/message.h>
#include <win/text.h>

#include <cstdio>

namespace ryn::program {

void print_failure(const std::string& what, HRESULT hr) {
    WCHAR buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        static_cast<DWORD>(hr), 0, buffer, 512, nullptr);
    std::u16string text(buffer, length);
    while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n'))
        text.pop_back();
    std::fprintf(stderr, "ryn: %s: 0x%08X%s%s\n", what.c_str(), static_cast<unsigned>(hr),
                 text.empty() ? "" : " ", krx::platform::to_utf8(text).c_str());
}

} // namespace ryn::program
