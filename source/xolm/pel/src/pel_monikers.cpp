#include "pel_monikers.h"

#include <foundation/error.h>
#include <krx/com/ptr.h>
#include <naming/pel_interfaces.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

namespace pel {

namespace {

template <class Create>
HRESULT with_factory(Create create) {
    krx::com::com_ptr<ICreatePelMoniker> factory;
    const HRESULT got =
        CoGetClassObject(CLSID_PelMoniker, CLSCTX_ALL, nullptr, IID_ICreatePelMoniker, factory.put_void());
    if (FAILED(got))
        return got;
    if (!factory)
        throw bad_pointer();
    return create(*factory);
}

} // namespace

HRESULT create_mac_moniker(const std::uint8_t* mac, IMoniker** moniker) {
    return with_factory([&](ICreatePelMoniker& f) { return f.CreateMacMoniker(mac, moniker); });
}

HRESULT create_node_moniker(tarnwick::node_key node, IMoniker** moniker) {
    return with_factory(
        [&](ICreatePelMoniker& f) { return f.CreateNodeMoniker(node.type, node.address, moniker); });
}

HRESULT create_device_moniker(tarnwick::node_key node, std::uint8_t device_type, std::uint32_t device_address,
                              IMoniker** moniker) {
    return with_factory([&](ICreatePelMoniker& f) {
        return f.CreateDeviceMoniker(node.type, node.address, device_type, device_address, moniker);
    });
}

HRESULT create_transponder_moniker(std::uint8_t transponder, IMoniker** moniker) {
    return with_factory(
        [&](ICreatePelMoniker& f) { return f.CreateTransponderMoniker(transponder, moniker); });
}

} // namespace pel
