/*
 * Connects drags over the earth view with the server's containers: one hook turns dragged data
 * into an object, the other asks the site whether it takes it.
 */
#include <tarnglobe/site_drops.h>

#include <tarnglobe/earth_view.h>

#include <krx-ctrls/drag_drop.h>
#include <krx/com/ptr.h>
#include <system/krx.h>
#include <krx-ctrls/qt/view_drag.h>

#include <utility>

namespace tarnglobe {

// With insert false the site is only asked; with true the object is really inserted.
bool site_takes(IUnknown* site, IDropObject* dragged, bool insert) {
    if (!site || !dragged)
        return false;
    krx::com::com_ptr<IContainer> container;
    if (FAILED(site->QueryInterface(IID_IContainer, container.put_void())) || !container)
        return false;
    krx::com::com_ptr<IUnknown> object;
    if (FAILED(dragged->QueryObject(object.put())) || !object)
        return false;
    // Only S_OK counts as yes; S_FALSE, though a success code, refuses.
    return (insert ? container->Insert(object.get()) : container->CanInsert(object.get())) == S_OK;
}

void accept_site_drops(earth_view& view, std::function<IUnknown*()> server) {
    view.dragged_of = [server = std::move(server)](const QMimeData* data) {
        // The server is fetched anew for each drag.
        return krx_ctrls::dropped_object(krx_ctrls::qt::formats_of(data), server ? server() : nullptr);
    };
    view.drop_on_site = [](void* key, IDropObject* dragged, bool insert) {
        return site_takes(static_cast<IUnknown*>(key), dragged, insert);
    };
}

} // namespace tarnglobe
