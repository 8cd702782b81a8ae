// The in-band properties of a managed subnet: Revert reads the extension's data once into the working copy,
// Apply writes the whole copy back (also when nothing changed), and the pages edit the copy in between. A
// subnet without the extension gets no pages and nothing is written for it.
//
// Its pages: "Policy" (policy_page.h).
#include "subnet_properties.h"

#include "onchannel_resource_ids.h"
#include "policy_page.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <Onchannel/onchannel.h>
#include <xolm/xolm_shared.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <algorithm>
#include <array>

namespace onchannel_console {

using krx::com::com_ptr;

namespace {

template <class I>
void release_face(I*& face) noexcept {
    if (face)
        face->Release();
    face = nullptr;
}

} // namespace

onchannel_subnet_data copy_of(const IBS_SUBNET_DATA& r) {
    onchannel_subnet_data d;
    d.remote_modulator = com_ptr<IKwsIbModulator>(r.Modulator);
    d.home_extra = bytes_of(r.Home.Extra);
    d.home_power = r.Home.Power;
    d.home_bit_rate = r.Home.BitRate;
    d.home_frequency = r.Home.Frequency;
    d.downlink_modulator = com_ptr<IKwsIbModulator>(r.Home.Modulator);
    d.uplink_demodulator = com_ptr<IKwsDemodulator>(r.Home.Demodulator);
    if (r.DomainExtras)
        for (ULONG i = 0; i < r.DomainExtraCount; ++i)
            d.extras.push_back(
                {com_ptr<IKwsSlotProvider>(r.DomainExtras[i].Provider), bytes_of(r.DomainExtras[i].Extra)});
    d.policy = copy_of(r.Policy);
    return d;
}

void release(IBS_SUBNET_DATA& r) noexcept {
    CoTaskMemFree(r.Home.Extra.Data);
    release_face(r.Home.Modulator);
    release_face(r.Home.Demodulator);
    release_face(r.Modulator);
    if (r.DomainExtras)
        for (ULONG i = 0; i < r.DomainExtraCount; ++i) {
            release_face(r.DomainExtras[i].Provider);
            CoTaskMemFree(r.DomainExtras[i].Extra.Data);
        }
    CoTaskMemFree(r.DomainExtras);
    release(r.Policy);
    r = IBS_SUBNET_DATA{};
}

subnet_record::subnet_record(const onchannel_subnet_data& d) : m_policy(d.policy) {
    IBS_SUBNET_DATA& r = m_record;
    r.Home.Extra = {static_cast<ULONG>(d.home_extra.size()),
                    d.home_extra.empty() ? nullptr : const_cast<BYTE*>(d.home_extra.data())};
    r.Home.Power = d.home_power;
    r.Home.BitRate = d.home_bit_rate;
    r.Home.Frequency = d.home_frequency;
    r.Home.Modulator = d.downlink_modulator.get();
    r.Home.Demodulator = d.uplink_demodulator.get();
    r.Modulator = d.remote_modulator.get();

    m_extra_blocks.reserve(d.extras.size());
    for (const domain_extra& e : d.extras) {
        std::vector<BYTE>& block = m_extra_blocks.emplace_back(e.extra);
        m_extras.push_back(
            {e.provider.get(), {static_cast<ULONG>(block.size()), block.empty() ? nullptr : block.data()}});
    }
    r.DomainExtraCount = static_cast<ULONG>(m_extras.size());
    r.DomainExtras = m_extras.empty() ? nullptr : m_extras.data();

    r.Policy = *m_policy.get();
}

namespace {

// A GetPolicy record freed on the way out.
struct held_record {
    IBS_SUBNET_DATA value{};
    ~held_record() { release(value); }
};

class CSubnetProperties : public CComObjectRootEx<CComSingleThreadModel>,
                          public CBaseProperties<CSubnetProperties, IManagedSubnet> {
public:
    BEGIN_COM_MAP(CSubnetProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() {
        com_ptr<IOnchannelSubnet> extension = find_extension();
        m_has_extension = static_cast<bool>(extension);
        if (!extension)
            return;
        held_record record;
        com::check(extension->GetPolicy(&record.value));
        data = copy_of(record.value);
    }

    // A write fails with "Bad pointer" when the extension went since Revert; the copy stays as edited.
    void save() {
        if (!m_has_extension)
            return;
        com_ptr<IOnchannelSubnet> extension = find_extension();
        if (!extension)
            throw bad_pointer{};
        subnet_record record(data);
        com::check(extension->SetPolicy(record.get()));
    }

    UINT page_count() { return m_has_extension ? 1 : 0; }
    HPROPSHEETPAGE create_page(UINT) { return CSimplePage<CSubnetProperties, policy_page>::create(this); }

    // ---- what the pages use ----
    static constexpr bool inherits = true;
    policy_data& policy() noexcept { return data.policy; }
    // "N/A" without a remote modulator; else the policy's extra block as its device UI writes it.
    void format_policy_extra(WCHAR* text, UINT length) {
        if (!data.remote_modulator)
            return;
        com_ptr<ui::IKwsExtraUI> extra_ui;
        com::check(QueryInstanceUI(data.remote_modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void()));
        if (!extra_ui)
            throw bad_pointer{};
        std::vector<BYTE> block = data.policy.extra;
        com::check(extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), text, length));
        text[length - 1] = 0;
    }

    onchannel_subnet_data data;

private:
    com_ptr<IOnchannelSubnet> find_extension() {
        com_ptr<IOnchannelSubnet> extension;
        if (FAILED(
                server()->FindExtension(CLSID_OnchannelSubnet, IID_IOnchannelSubnet, extension.put_void())))
            extension.reset();
        return extension;
    }

    bool m_has_extension = false;
};

} // namespace

HRESULT create_subnet_properties(IManagedSubnet* subnet, ui::IObjectProperties** properties) {
    if (!properties)
        return E_POINTER;
    *properties = nullptr;
    if (!subnet)
        return E_POINTER;
    return com::guarded([&]() -> HRESULT {
        CComObject<CSubnetProperties>* created = nullptr;
        HRESULT hr = CComObject<CSubnetProperties>::CreateInstance(&created);
        if (FAILED(hr))
            return hr;
        com_ptr<IUnknown> hold(static_cast<ui::IObjectProperties*>(created));
        hr = created->initialize(nullptr, nullptr, subnet);
        if (FAILED(hr))
            return hr;
        return created->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(properties));
    });
}

} // namespace onchannel_console
