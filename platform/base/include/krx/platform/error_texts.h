// Registers the texts of an area's own list of error codes (see krx/platform/error_constants.h) with
// the message table while the program or module that includes it is loaded. In one source file:
//
//     #define KRX_ERROR_LIST <area/error_codes.inc>
//     #include <krx/platform/error_texts.h>
//
// A list with a code that the table already has stops the program at load with a message: two areas must
// never give one code two meanings.
#include <win/message.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>

#ifndef KRX_ERROR_LIST
#error "define KRX_ERROR_LIST as the area's list before including krx/platform/error_texts.h"
#endif

namespace {

constexpr krx::platform::message_entry krx_area_messages[] = {
#define KRX_WIN32(name, value, text) {value, u"" text},
#define KRX_HR(name, value, text) {static_cast<DWORD>(value##u), u"" text},
#define KRX_HR_NOTEXT(name, value) KRX_HR(name, value, "")
#include KRX_ERROR_LIST
#undef KRX_WIN32
#undef KRX_HR
#undef KRX_HR_NOTEXT
};

const struct krx_area_registration {
    krx_area_registration() {
        if (!krx::platform::add_messages(krx_area_messages, std::size(krx_area_messages))) {
            std::fputs("krx: an area's error list repeats a code the message table already has\n", stderr);
            std::abort();
        }
    }
    ~krx_area_registration() { krx::platform::remove_messages(krx_area_messages); }
} krx_area_registration_instance;

} // namespace

#undef KRX_ERROR_LIST
