// An RT3180 unit made through the equipment server's manager, as "Create Modem Router" makes it. Apart from
// the console test because the equipment server's declarations and the bandwidth objects' share names.
#include <krx/com/ptr.h>
#include <krx/testing/com_client.h>
#include <win/servprov.h>
#include <xolm/pel_naming.h>
#include <xolm/xolm.h>

#include <string>

namespace offchannel_console_testing {

// The unit "Gateway 7" at address (host order) on network 1; the first failing step's result.
HRESULT make_rt3180_unit(ULONG address) {
    krx::com::com_ptr<IUnknown> service;
    krx::com::com_ptr<IServiceProvider> services;
    krx::com::com_ptr<IManagerX> manager;
    std::string step;
    if (HRESULT hr = krx::testing::bind_name(u"ryn:\\\\localhost", service, &step); FAILED(hr))
        return hr;
    if (HRESULT hr = service->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
        return hr;
    if (HRESULT hr = services->QueryService(CLSID_PelManager, IID_IManagerX, manager.put_void()); FAILED(hr))
        return hr;
    std::u16string name = u"Gateway 7";
    RT3180_DATA data{name.data(), 0, 1, address, 0xFFFFFF00, 0, 90000};
    krx::com::com_ptr<IRT3180Unit> made;
    return manager->CreateRT3180(&data, made.put());
}

} // namespace offchannel_console_testing
