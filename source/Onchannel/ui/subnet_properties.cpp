// The in-band properties of a managed subnet: Revert reads the extension's data once into the working copy,
// Apply writes the whole copy back (also when nothing changed), and the pages edit the copy in between. A
// subnet without the extension gets no pages and nothing is written for it.
//
// The "Policy" page (template 205): the three enables as three-state boxes stepped 0 -> 1 -> 2 -> 0 by a
// click (2 is Inherit, shown greyed), the excess and the bounds as bit rates with their unit, the
// application policies listed with their level as the row's state image, and the policy's extra block as
// its remote modulator's device UI writes it.
#include "subnet_properties.h"

#include "onchannel_resource_ids.h"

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

std::vector<BYTE> bytes_of(const KWS_EXTRA& block) {
    if (!block.Data || block.Size == 0)
        return {};
    return std::vector<BYTE>(block.Data, block.Data + block.Size);
}

KWS_EXTRA block_of(std::vector<BYTE>& bytes) {
    return {static_cast<ULONG>(bytes.size()), bytes.empty() ? nullptr : bytes.data()};
}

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
    const IBS_POLICY& p = r.Policy;
    d.policy_extra = bytes_of(p.Extra);
    d.excess = p.Excess;
    d.minimum = p.Minimum;
    d.maximum = p.Maximum;
    d.enable_load = p.EnableLoad;
    d.enable_pelp = p.EnablePelp;
    d.enable_manual = p.EnableManual;
    d.enable_scheduled = p.EnableScheduled;
    if (p.Applications)
        for (ULONG i = 0; i < p.ApplicationCount; ++i) {
            const IBS_APPLICATION_POLICY& a = p.Applications[i];
            d.applications.push_back({a.Type, a.Enable, a.Minimum, a.Maximum});
        }
    if (p.Distribution)
        for (ULONG i = 0; i < p.DistributionCount; ++i) {
            const IBS_DISTRIBUTION_ENTRY& e = p.Distribution[i];
            distribution_list list;
            list.name = e.Name ? std::u16string(e.Name) : std::u16string();
            list.enabled = e.Enabled;
            if (e.Members)
                for (ULONG m = 0; m < e.MemberCount; ++m)
                    list.sites.push_back(com_ptr<IMoniker>(e.Members[m]));
            d.distribution[e.Address] = std::move(list);
        }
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
    IBS_POLICY& p = r.Policy;
    CoTaskMemFree(p.Extra.Data);
    CoTaskMemFree(p.Applications);
    if (p.Distribution)
        for (ULONG i = 0; i < p.DistributionCount; ++i) {
            IBS_DISTRIBUTION_ENTRY& e = p.Distribution[i];
            CoTaskMemFree(e.Name);
            if (e.Members)
                for (ULONG m = 0; m < e.MemberCount; ++m)
                    release_face(e.Members[m]);
            CoTaskMemFree(e.Members);
        }
    CoTaskMemFree(p.Distribution);
    r = IBS_SUBNET_DATA{};
}

subnet_record::subnet_record(const onchannel_subnet_data& d) {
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
        m_extra_blocks.push_back(e.extra);
        m_extras.push_back({e.provider.get(), block_of(m_extra_blocks.back())});
    }
    r.DomainExtraCount = static_cast<ULONG>(m_extras.size());
    r.DomainExtras = m_extras.empty() ? nullptr : m_extras.data();

    IBS_POLICY& p = r.Policy;
    m_policy_extra = d.policy_extra;
    p.Extra = block_of(m_policy_extra);
    p.Excess = d.excess;
    p.Minimum = d.minimum;
    p.Maximum = d.maximum;
    p.EnableLoad = d.enable_load;
    p.EnablePelp = d.enable_pelp;
    p.EnableManual = d.enable_manual;
    p.EnableScheduled = d.enable_scheduled;
    for (const application_policy& a : d.applications)
        m_applications.push_back({a.type, a.enabled, a.minimum, a.maximum});
    std::stable_sort(m_applications.begin(), m_applications.end(),
                     [](const auto& a, const auto& b) { return a.Type < b.Type; });
    p.ApplicationCount = static_cast<ULONG>(m_applications.size());
    p.Applications = m_applications.empty() ? nullptr : m_applications.data();

    m_names.reserve(d.distribution.size());
    m_sites.reserve(d.distribution.size());
    for (const auto& [address, list] : d.distribution) {
        m_names.push_back(list.name);
        std::vector<IMoniker*> sites;
        for (const auto& site : list.sites)
            sites.push_back(site.get());
        m_sites.push_back(std::move(sites));
        m_distribution.push_back({address, m_names.back().data(), list.enabled,
                                  static_cast<ULONG>(m_sites.back().size()),
                                  m_sites.back().empty() ? nullptr : m_sites.back().data()});
    }
    p.DistributionCount = static_cast<ULONG>(m_distribution.size());
    p.Distribution = m_distribution.empty() ? nullptr : m_distribution.data();
}

namespace {

using bit_rate_value = number<service::bitrate_traits>;

// A GetPolicy record freed on the way out.
struct held_record {
    IBS_SUBNET_DATA value{};
    ~held_record() { release(value); }
};

class CSubnetProperties;

// The "Policy" page of the subnet's sheet.
template <class T, class TProperties>
class subnet_policy_page : public CBasePropertyPage<T, TProperties, IDD_POLICY> {
public:
    using CBasePropertyPage<T, TProperties, IDD_POLICY>::CBasePropertyPage;

    void on_init_dialog() {
        HWND list = GetDlgItem(this->m_hWnd, IDC_POLICY_APPLICATIONS);
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        static constexpr std::array<std::pair<const WCHAR*, int>, 3> columns = {
            {{u"Type", 44}, {u"Minimum", 65}, {u"Maximum", 65}}};
        for (int i = 0; i < 3; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            column.cx = columns[static_cast<std::size_t>(i)].second;
            column.pszText = const_cast<WCHAR*>(columns[static_cast<std::size_t>(i)].first);
            SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&column));
        }
    }

    void load_controls() {
        const onchannel_subnet_data& d = this->owner()->data;
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_POLICY_MODEM), d.policy_extra.empty() ? FALSE : TRUE);
        this->put(IDC_POLICY_MINIMUM, bit_rate_value{d.minimum});
        this->put(IDC_POLICY_MAXIMUM, bit_rate_value{d.maximum});
        this->put(IDC_POLICY_EXCESS, bit_rate_value{d.excess});
        m_states = {level(d.enable_load), level(d.enable_pelp), level(d.enable_scheduled)};
        for (std::size_t i = 0; i < boxes.size(); ++i)
            show_state(i);
        load_applications(d.applications);
        this->m_current = IDC_POLICY_EXTRA;
        extra_text(d);
    }

    void save_controls() {
        onchannel_subnet_data& d = this->owner()->data;
        d.minimum = take_bit_rate(IDC_POLICY_MINIMUM);
        d.maximum = take_bit_rate(IDC_POLICY_MAXIMUM);
        if (d.minimum > d.maximum)
            throw generic_error(u"Site minimum must be smaller or equal to site maximum.");
        d.excess = take_bit_rate(IDC_POLICY_EXCESS);
        d.enable_load = m_states[0];
        d.enable_pelp = m_states[1];
        d.enable_scheduled = m_states[2];
        SendDlgItemMessageW(this->m_hWnd, IDC_POLICY_APPLICATIONS, LVM_DELETEALLITEMS, 0, 0);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || this->loading())
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE &&
            (id == IDC_POLICY_EXCESS || id == IDC_POLICY_MINIMUM || id == IDC_POLICY_MAXIMUM)) {
            this->set_modified();
        } else if (code == BN_CLICKED) {
            for (std::size_t i = 0; i < boxes.size(); ++i)
                if (boxes[i] == id) {
                    m_states[i] = (m_states[i] + 1) % 3;
                    show_state(i);
                    this->set_modified();
                }
        }
        return false;
    }

private:
    static constexpr std::array<int, 3> boxes = {IDC_POLICY_LOAD, IDC_POLICY_AUTOMATIC, IDC_POLICY_SCHEDULED};

    // A stored level as a box shows it; an unknown one as Inherit.
    static LONG level(LONG value) { return value >= 0 && value <= 2 ? value : 2; }

    void show_state(std::size_t box) {
        CheckDlgButton(this->m_hWnd, boxes[box], static_cast<UINT>(m_states[box]));
    }

    // A decimal with its unit, in what a signed 32-bit bit rate holds; nothing may follow it.
    LONG take_bit_rate(int id) {
        this->m_current = id;
        WCHAR text[1024] = {};
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        io::text::input in(text);
        const bit_rate_value read = io::text::read<bit_rate_value>(in);
        if (in.remaining() != 0)
            throw generic_error(u"unexpected text after the bit rate");
        return read.value;
    }

    void load_applications(const std::vector<application_policy>& applications) {
        HWND list = GetDlgItem(this->m_hWnd, IDC_POLICY_APPLICATIONS);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        int row = 0;
        for (const application_policy& a : applications) {
            LVITEMW item{};
            item.mask = LVIF_TEXT | LVIF_STATE;
            item.iItem = row;
            item.pszText = const_cast<WCHAR*>(u"");
            item.state = INDEXTOSTATEIMAGEMASK(static_cast<UINT>(level(a.enabled)) + 1);
            item.stateMask = LVIS_STATEIMAGEMASK;
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            cell(list, row, 0, decimal(a.type));
            cell(list, row, 1, bit_rate_value{a.minimum});
            cell(list, row, 2, bit_rate_value{a.maximum});
            ++row;
        }
    }

    static std::u16string decimal(unsigned value) {
        std::u16string text;
        do {
            text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
            value /= 10;
        } while (value != 0);
        return text;
    }

    static void cell(HWND list, int row, int column, const std::u16string& text) {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = const_cast<WCHAR*>(text.c_str());
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    template <class V>
    static void cell(HWND list, int row, int column, const V& value) {
        WCHAR text[64];
        io::text::output_stream<WCHAR> out(text);
        out << value;
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = text;
        SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    // "N/A" without a remote modulator; else the block as its device UI writes it.
    void extra_text(const onchannel_subnet_data& d) {
        WCHAR text[260] = u"N/A";
        if (d.remote_modulator) {
            com_ptr<ui::IKwsExtraUI> extra_ui;
            com::check(QueryInstanceUI(d.remote_modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void()));
            if (!extra_ui)
                throw bad_pointer{};
            std::vector<BYTE> block = d.policy_extra;
            com::check(extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), text, 260));
            text[259] = 0;
        }
        SetDlgItemTextW(this->m_hWnd, IDC_POLICY_EXTRA, text);
    }

    std::array<LONG, 3> m_states{};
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
    HPROPSHEETPAGE create_page(UINT) {
        return CSimplePage<CSubnetProperties, subnet_policy_page>::create(this);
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
