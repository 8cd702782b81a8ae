// What the manager's and the subnets' commands share: names into the host's buffers, the owner of boxes,
// the questions, and an interface of a selected object.
#pragma once

#include <panekit/rows.h>
#include <panekit/ui.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/winuser.h>

#include <algorithm>
#include <string_view>

namespace subnet_console {

// text cut to length - 1 characters and terminated; nothing in a buffer of no room.
inline void copy_text(std::u16string_view text, WCHAR* buffer, UINT length) {
    if (length == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

// The window the context's owner gives; its failure is raised.
inline HWND command_owner(const MENUCONTEXT* context) {
    HWND owner = nullptr;
    if (context->owner)
        com::check(context->owner->GetWindow(&owner));
    return owner;
}

// A Yes/No question with the question icon; true for Yes only.
inline bool confirmed(HWND owner, const WCHAR* text, const WCHAR* caption) {
    return MessageBoxW(owner, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The object's interface I: its refusal as a COM error, a null answer bad_pointer.
template <class I>
krx::com::com_ptr<I> interface_of(IUnknown* object) {
    if (!object)
        throw bad_pointer{};
    krx::com::com_ptr<I> face;
    com::check(object->QueryInterface(krx::com::uuid_of<I>(), face.put_void()));
    if (!face)
        throw bad_pointer{};
    return face;
}

inline constexpr const WCHAR* delete_subnet_question =
    u"You are about to delete a subnet, this change cannot be undone.\nAre your sure?";

} // namespace subnet_console
