// The texts of a model's WriteProps record (a unit's or a device's settings): task memory, unless the
// model's description M names another allocator with copy_text and free_text (the BSTR records of the QX410
// and QX530 objects).
#pragma once

#include <win/combaseapi.h>
#include <win/types.h>

#include <string>

namespace qx520l_ui::devices {

LPWSTR task_copy(const std::u16string& text);

template <class M>
auto props_text(const std::u16string& text) {
    if constexpr (requires { M::copy_text(text); })
        return M::copy_text(text);
    else
        return task_copy(text);
}
template <class M, class Text>
void free_props_text(Text text) noexcept {
    if constexpr (requires { M::free_text(text); })
        M::free_text(text);
    else
        CoTaskMemFree(text);
}

} // namespace qx520l_ui::devices
