// Compiled with KRX_GUID_TEXT set to a malformed text; the build of this file must fail.
#include <win/guid.h>

constexpr GUID bad = krx::guid(KRX_GUID_TEXT);

int main() {
    return static_cast<int>(bad.Data1);
}
