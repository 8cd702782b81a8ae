// LomTestUi: names and one status column for the objects the web service's two-peer test lists, so that a
// program with no display (the web service) gets them from panekit as it would from the modules' own
// plug-ins: the network service's networks, groups and sites, the bandwidth service's satellites and
// pools, and the test modems. An instance's name is its kind and, where the object has one, its own name;
// its column "Kind" holds the kind.
#include <panekit/panekit.h>
#include <panekit/plugin.h>

#include <Network/network.h>
#include <Bandwidth/bandwidth_naming.h>
#include <krx/com/ptr.h>
#include <krx/platform/this_module.h>
#include <win/atlcom.h>
#include <win/objbase.h>
#include <win/winuser.h>

#include <algorithm>
#include <string>

namespace {

using krx::com::com_ptr;

using ::CLSID_Group;
using ::CLSID_Network;
using ::CLSID_Site;
constexpr CLSID CLSID_Satellite = CLSID_BandwidthSatellite;
constexpr CLSID CLSID_Pool = CLSID_BandwidthPool;
// The test modems' classes (source/Bandwidth/tests/test_modems).
constexpr CLSID CLSID_FakeModulator = {
    0x6C2E9A41, 0x3B57, 0x4D18, {0x9E, 0x0A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x03}};
constexpr CLSID CLSID_FakeDemodulator = {
    0x6C2E9A41, 0x3B57, 0x4D18, {0x9E, 0x0A, 0x7F, 0x1B, 0x2C, 0x3D, 0x4E, 0x04}};

constexpr UINT IDI_OBJECT = 100;

HRESULT copy_text(const std::u16string& text, WCHAR* buffer, ULONG length) {
    if (!buffer)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    const std::size_t n = std::min<std::size_t>(text.size(), length - 1);
    text.copy(buffer, n);
    buffer[n] = 0;
    return S_OK;
}

// The object's own name, when it is a network, a group or a site.
std::u16string own_name(IUnknown* object) {
    LPWSTR name = nullptr;
    HRESULT hr = E_NOINTERFACE;
    if (com_ptr<INetwork> network; SUCCEEDED(object->QueryInterface(IID_INetwork, network.put_void())))
        hr = network->GetName(&name);
    else if (com_ptr<IGroup> group; SUCCEEDED(object->QueryInterface(IID_IGroup, group.put_void())))
        hr = group->GetName(&name);
    else if (com_ptr<ISite> site; SUCCEEDED(object->QueryInterface(IID_ISite, site.put_void())))
        hr = site->GetName(&name);
    std::u16string text = SUCCEEDED(hr) && name ? std::u16string(name) : std::u16string();
    CoTaskMemFree(name);
    return text;
}

class instance_part : public CComObjectRootEx<CComMultiThreadModel>,
                      public ui::IInformation,
                      public ui::IItemStatus {
public:
    BEGIN_COM_MAP(instance_part)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    END_COM_MAP()

    std::u16string kind;
    IUnknown* object = nullptr; // the cache's object, which outlives its parts

    HRESULT QueryName(DWORD flags, LPWSTR buffer, UINT length) override {
        if ((flags & 0xFFFF) > 2)
            return E_UNEXPECTED;
        const std::u16string name = object ? own_name(object) : std::u16string();
        return copy_text(name.empty() ? kind : kind + u" " + name, buffer, length);
    }
    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        if (!icon)
            return E_POINTER;
        *icon = nullptr;
        if (flags & 1)
            return E_NOTIMPL;
        *icon = static_cast<HICON>(LoadImageW(krx::platform::this_module(), MAKEINTRESOURCEW(IDI_OBJECT),
                                              IMAGE_ICON, cx, cy, LR_SHARED));
        return *icon ? S_OK : HRESULT_FROM_WIN32(GetLastError());
    }
    HRESULT GetStatus(LONG* status) override {
        if (!status)
            return E_POINTER;
        *status = 0;
        return S_OK;
    }
    HRESULT GetColumnCount(ULONG* count) override {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT GetColumnName(ULONG column, LPWSTR buffer, ULONG length) override {
        return column == 0 ? copy_text(u"Kind", buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnText(ULONG column, LPWSTR buffer, ULONG length) override {
        return column == 0 ? copy_text(kind, buffer, length) : E_UNEXPECTED;
    }
    HRESULT GetColumnValue(ULONG column, LONG* value) override {
        if (column != 0)
            return E_UNEXPECTED;
        if (!value)
            return E_POINTER;
        *value = 0;
        return S_FALSE;
    }
};

template <const char16_t* Kind>
HRESULT instance_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    if (!inner)
        return E_POINTER;
    CComAggObject<instance_part>* part = nullptr;
    HRESULT hr = CComAggObject<instance_part>::CreateInstance(outer, &part);
    if (FAILED(hr))
        return hr;
    part->m_contained.kind = Kind;
    part->m_contained.object = object;
    part->AddRef();
    *inner = part;
    return S_OK;
}

constexpr char16_t network_kind[] = u"Network";
constexpr char16_t group_kind[] = u"Group";
constexpr char16_t site_kind[] = u"Site";
constexpr char16_t satellite_kind[] = u"Satellite";
constexpr char16_t pool_kind[] = u"Pool";
constexpr char16_t modulator_kind[] = u"Modulator";
constexpr char16_t demodulator_kind[] = u"Demodulator";

const panekit::class_row classes[] = {
    {&CLSID_Network, nullptr, instance_ui<network_kind>},
    {&CLSID_Group, nullptr, instance_ui<group_kind>},
    {&CLSID_Site, nullptr, instance_ui<site_kind>},
    {&CLSID_Satellite, nullptr, instance_ui<satellite_kind>},
    {&CLSID_Pool, nullptr, instance_ui<pool_kind>},
    {&CLSID_FakeModulator, nullptr, instance_ui<modulator_kind>},
    {&CLSID_FakeDemodulator, nullptr, instance_ui<demodulator_kind>},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(classes, panekit::no_rows<panekit::category_row>,
                           panekit::no_rows<panekit::event_row>)
