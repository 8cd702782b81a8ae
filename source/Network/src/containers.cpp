#include "containers.h"

#include "manager.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/moniker.h>
#include <win/combaseapi.h>
#include <win/objbase.h>

#include <algorithm>
#include <cstring>

namespace network {

HRESULT make_network_moniker(NETWORK_OBJECT_TYPE type, std::uint32_t number, IMoniker** moniker) {
    krx::com::com_ptr<ICreateNetworkMoniker> factory;
    HRESULT hr = CoGetClassObject(CLSID_NetworkMoniker, CLSCTX_ALL, nullptr, IID_ICreateNetworkMoniker,
                                  factory.put_void());
    if (FAILED(hr))
        return hr;
    return factory->CreateNetworkMoniker(type, number, moniker);
}

bool parse_number(const WCHAR* text, std::uint32_t& number) {
    if (*text == u'+')
        ++text;
    if (*text < u'0' || *text > u'9')
        return false;
    std::uint64_t value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text) {
        value = value * 10 + static_cast<std::uint64_t>(*text - u'0');
        if (value > 0xFFFFFFFFull)
            return false;
    }
    number = static_cast<std::uint32_t>(value);
    return true;
}

} // namespace network
