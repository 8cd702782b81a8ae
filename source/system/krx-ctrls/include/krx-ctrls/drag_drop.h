// Drag and drop of the views' objects, without a toolkit. A drag carries its data object under a private
// type whose token names it in this process, and the object's moniker display name (IMonikerSource) under
// a second private type. A drop in this process takes the data object as it is, also when the drag was
// started by the KRX-Ctrls module and the drop is taken by another module with its own copy of this code
// (the module exports its lookup, KrxCtrlsQueryDrag); a drop in another program binds the name over the
// target's root and answers it as IDropObject; data with neither is refused. A drop links or does nothing:
// the effects are link or none.
#pragma once

#include <krx/com/ptr.h>
#include <krx-ctrls/viewctl_shared.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace krx_ctrls {

inline constexpr char drag_object_type[] = "application/x-krx-ctrls-object";
inline constexpr char drag_moniker_type[] = "application/x-krx-ctrls-moniker";

inline constexpr DWORD drop_effect_none = 0;
inline constexpr DWORD drop_effect_link = 4;

// The formats of a drag: type to bytes.
using drag_formats = std::map<std::string, std::vector<std::uint8_t>>;

// A data object answering IDropObject for object (E_POINTER for none).
HRESULT create_drop_object(IUnknown* object, IDropObject** result);

// The drag of object: its data object, registered in this process under a token until the drag ends,
// and its moniker's display name when it has one.
class drag {
public:
    explicit drag(IUnknown* object);
    ~drag();
    drag(const drag&) = delete;
    drag& operator=(const drag&) = delete;

    const drag_formats& formats() const { return m_formats; }

private:
    drag_formats m_formats;
    std::string m_token;
};

// The data object of a drag under way in this module's copy of the table by its token; null when there
// is none.
krx::com::com_ptr<IDropObject> drag_under_way(const std::string& token);

// The module whose views start the drags, and its export: HRESULT KrxCtrlsQueryDrag(LPCSTR token,
// IDropObject** object) answers S_OK with the data object of the drag under way by that token, S_FALSE
// and null when there is none, E_POINTER without a token or an out pointer.
inline constexpr char16_t views_module[] = u"KRX-Ctrls";
inline constexpr char query_drag_entry[] = "KrxCtrlsQueryDrag";
using query_drag_function = HRESULT (*)(const char* token, IDropObject** object);

// Binds a moniker display name over root: the object it names, or a failure.
using name_binder = std::function<HRESULT(IUnknown* root, const std::u16string& name, IUnknown** object)>;

// CreateKrxBindCtx over root, then the name parsed and bound.
HRESULT bind_display_name(IUnknown* root, const std::u16string& name, IUnknown** object);

// The dragged object of dropped data: the data object of a drag in this process (this copy's or the
// loaded KRX-Ctrls module's), else the object its moniker name binds to over root, else none.
krx::com::com_ptr<IDropObject> dropped_object(const drag_formats& formats, IUnknown* root,
                                              const name_binder& bind = bind_display_name);

// The effect of dropping dragged on container (null: none): link when CanInsert answers S_OK. With
// insert, a link inserts the object.
DWORD drop_on(IUnknown* container, IDropObject* dragged, bool insert);

} // namespace krx_ctrls
