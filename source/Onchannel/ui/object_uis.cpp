// The small UIs of the class table: the switch event filter's (named from the strings, alike for the
// class and every filter), the in-band extension's (its class named, each extension shown under its
// managed subnet's name and icon), and the in-band manager's creator until its sheets come.
#include "uis.h"

#include "onchannel_resource_ids.h"

#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <krx/com/ptr.h>
#include <subnet/subnet.h>
#include <subnet/subnet_objects.h>

#include <string_view>

namespace onchannel_console {

namespace {

using krx::com::com_ptr;

// --- the switch event filter ---

// One wording: the alternative texts are the same.
struct switch_filter {
    static constexpr UINT name = IDS_FILTER_NAME, long_name = IDS_FILTER_NAME;
    static constexpr UINT description = IDS_FILTER_DESCRIPTION, long_description = IDS_FILTER_DESCRIPTION;
    static constexpr UINT type_name = IDS_FILTER_TYPE_NAME, icon = IDI_FILTER;
};

// --- the in-band extension ---

// The text cut to the buffer's length, always terminated.
void copy_cut(std::u16string_view text, WCHAR* buffer, UINT length) {
    if (length == 0)
        return;
    const std::size_t n = text.size() < length - 1 ? text.size() : length - 1;
    text.copy(buffer, n);
    buffer[n] = 0;
}

class CSubnetExtClassUI : public CComObjectRootEx<CComSingleThreadModel>,
                          public CClassUI<CSubnetExtClassUI>,
                          public IInformationImpl<CSubnetExtClassUI> {
public:
    BEGIN_COM_MAP(CSubnetExtClassUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        copy_cut(alternative ? u"Onchannel Subnet Management Extension" : u"Onchannel Management", buffer,
                 length);
    }
    // No icon of its own (the default answers E_NOTIMPL); neither description nor programmatic name.
};

// Answers ui::IInformation with the managed subnet's, held from the binding on.
class CSubnetExtUI : public CComObjectRootEx<CComSingleThreadModel>,
                     public CInstanceUI<CSubnetExtUI>,
                     public ui::IInformation {
public:
    BEGIN_COM_MAP(CSubnetExtUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()

    HRESULT bind(IUnknown* object) {
        com_ptr<ISubnetExtension> extension;
        if (HRESULT hr = object->QueryInterface(IID_ISubnetExtension, extension.put_void()); FAILED(hr))
            com::raise(hr, nullptr);
        com_ptr<IManagedSubnet> subnet;
        com::check(extension->GetSubnet(subnet.put()));
        if (!subnet)
            throw bad_pointer{};
        m_subnet.reset();
        com::check(QueryInstanceUI(subnet.get(), ui::IID_IInformation, m_subnet.put_void()));
        return S_OK;
    }

    HRESULT QueryName(DWORD kind, WCHAR* buffer, UINT length) override {
        return m_subnet ? m_subnet->QueryName(kind, buffer, length) : E_UNEXPECTED;
    }
    HRESULT QueryIcon(DWORD flags, int cx, int cy, HICON* icon) override {
        return m_subnet ? m_subnet->QueryIcon(flags, cx, cy, icon) : E_UNEXPECTED;
    }

private:
    com_ptr<ui::IInformation> m_subnet;
};

} // namespace

HRESULT create_switch_filter_class_ui(REFIID iid, void** result) {
    return CClassUI<CFilterClassUI<switch_filter>>::create(iid, result);
}

HRESULT create_switch_filter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CFilterInstanceUI<switch_filter>>::create(object, outer, inner);
}

HRESULT create_extension_class_ui(REFIID iid, void** result) {
    return CClassUI<CSubnetExtClassUI>::create(iid, result);
}

HRESULT create_extension_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CSubnetExtUI>::create(object, outer, inner);
}

} // namespace onchannel_console
