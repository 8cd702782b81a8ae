// The guaranteed-bandwidth console plug-in: the CIR part of every antenna's and satellite's UI (their
// menus) and the satellite's "CIR" page over its properties object. It registers no class: the host
// reaches both UIs through the category table. Loading it starts nothing.
#include "reserva_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/plugin.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/number.h>
#include <foundation/quantities.h>

#include <foundation/io/text/read.h>
#include <foundation/io/text/stream.h>

#include <Bandwidth/bandwidth.h>
#include <Reserva/reserva.h>
#include <Bandwidth/bandwidth_naming.h>
#include <krx/com/ptr.h>
#include <win/guid.h>
#include <win/winuser.h>

#include <cstdint>
#include <iterator>

namespace {

using krx::com::com_ptr;

// The bandwidth manager's antenna and satellite classes, the categories of the two parts.
constexpr GUID CATID_Antenna = CLSID_BandwidthAntenna;
constexpr GUID CATID_Satellite = CLSID_BandwidthSatellite;
// The satellite's CIR property: its identifier is also its class.
constexpr GUID CIR_PROPERTY = CLSID_ReservaProperty;

// One entry of a UI's menu; the description captions the error box of its command.
struct menu_entry {
    const WCHAR* text;
    const WCHAR* description;
    UINT type;
};

constexpr menu_entry antenna_entries[] = {
    {u"CIR Disabled", u"Disable CIR", MFT_RADIOCHECK},
    {u"CIR Normal", u"Enable CIR", MFT_RADIOCHECK},
    {u"CIR Priority", u"Enable Priority CIR", MFT_RADIOCHECK},
};

constexpr menu_entry satellite_entries[] = {
    {u"CIR Enabled", u"Enable/Disable Commited Information Rate", MF_STRING},
    {u"CIR Update", u"Update CIR slot layout", MF_STRING},
};

template <class T>
T* not_null(T* p) {
    if (!p)
        throw bad_pointer{};
    return p;
}

// A QueryInterface refusal, raised without the thread's error information (an earlier call's).
template <class I>
com_ptr<I> query(IUnknown* object) {
    com_ptr<I> result;
    if (HRESULT hr = not_null(object)->QueryInterface(krx::com::uuid_of<I>(), result.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    not_null(result.get());
    return result;
}

// The CIR property of a satellite's bag.
com_ptr<IReservaProperty> cir_of(IProperties* properties) {
    com_ptr<IReservaProperty> cir;
    com::check(properties->GetObject(CIR_PROPERTY, IID_IReservaProperty, cir.put_void()));
    not_null(cir.get());
    return cir;
}

// The window that owns the boxes of a menu's commands; null when the context names none.
HWND owner_of(const MENUCONTEXT* context) {
    HWND window = nullptr;
    if (context->owner)
        com::check(context->owner->GetWindow(&window));
    return window;
}

// The plug-in's string id, or "Are you sure?" when it cannot be loaded.
void question_text(UINT id, WCHAR (&text)[1024]) {
    if (id == 0 || LoadStringW(krx::platform::this_module(), id, text, 1024) == 0)
        std::char_traits<WCHAR>::copy(text, u"Are you sure?", 14);
}

// A Yes/No question under "Confirmation"; true only for Yes.
bool confirmed(HWND owner, UINT id) {
    WCHAR text[1024];
    question_text(id, text);
    return MessageBoxW(owner, text, u"Confirmation", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs the command of the entry whose number plus one is offset, among those visible; a failure is shown
// under the entry's description and the command counts as done.
template <class T, std::size_t N>
void run_entry(T& self, const menu_entry (&entries)[N], const MENUCONTEXT* context, UINT offset) {
    for (UINT i = 0; i < N; ++i) {
        if (!self.visible(i))
            break;
        if (i + 1 != offset)
            continue;
        try {
            self.command(context, i);
        } catch (const ::error& e) {
            // The box shows without an owner when the context's window cannot be had.
            HWND owner = nullptr;
            if (context->owner && FAILED(context->owner->GetWindow(&owner)))
                owner = nullptr;
            ui::show_error(owner, entries[i].description, e);
        }
        return;
    }
}

// The menu's items: the visible entries in order, checked where their test holds.
template <class T, std::size_t N>
void add_entries(T& self, const menu_entry (&entries)[N], menu_builder& menu) {
    for (UINT i = 0; i < N && self.visible(i); ++i)
        menu.add(entries[i].text, i + 1, entries[i].type | (self.checked(i) ? MF_CHECKED : 0u));
}

// ---------------------------------------------------------------------------------------------------------
// The antenna's part: its remote's CIR mode, re-read at most once a second.

class CAntennaUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CAntennaUI, IAntenna>,
                   public IMenu2Impl<CAntennaUI>,
                   public refresh_timer<CAntennaUI> {
public:
    BEGIN_COM_MAP(CAntennaUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    // The satellite's CIR property and the antenna's mode in it. A satellite without the property leaves
    // what an earlier reload found.
    void refresh() {
        com_ptr<ISatellite> satellite;
        com::check(object()->GetParent(satellite.put()));
        com_ptr<IProperties> properties = query<IProperties>(not_null(satellite.get()));
        if (properties->IsObjectProperty(CIR_PROPERTY) != S_OK)
            return;
        m_cir.reset();
        m_cir = cir_of(properties.get());
        LONG mode = 0;
        com::check(m_cir->GetRemoteMode(object(), &mode));
        m_mode = mode;
    }
    bool is_live() { return false; }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { add_entries(*this, antenna_entries, menu); }
    void run_command_0(const MENUCONTEXT* context, UINT offset) {
        run_entry(*this, antenna_entries, context, offset);
    }
    void run_command_1(const MENUCONTEXT*, UINT) {}

    // Every entry, once a reload found the property and the service a mode for the antenna.
    bool visible(UINT) {
        check(false);
        return m_cir && m_mode != 0;
    }
    bool checked(UINT entry) {
        check(false);
        return m_mode == static_cast<LONG>(entry + 1);
    }
    // Entry n sets mode n + 1; the mode in force calls nothing.
    void command(const MENUCONTEXT*, UINT entry) {
        const LONG mode = static_cast<LONG>(entry + 1);
        if (m_mode == mode)
            return;
        com::check(not_null(m_cir.get())->SetRemoteMode(object(), mode));
        m_mode = mode;
    }

private:
    com_ptr<IReservaProperty> m_cir;
    LONG m_mode = 0;
};

// ---------------------------------------------------------------------------------------------------------
// The satellite's "CIR" page and its properties object.

using frequency = number<console::frequency_traits>;

class CSatelliteProperties;

template <class T, class TProperties>
class CSatellitePage : public CBasePropertyPage<T, TProperties, IDD_CIR> {
    using base = CBasePropertyPage<T, TProperties, IDD_CIR>;

public:
    using base::base;

    void load_controls() {
        TProperties& p = *this->owner();
        this->put(IDC_GUARANTEED, shown(p.results.First));
        this->put(IDC_NORMAL, shown(p.results.Second));
        this->put(IDC_PRIORITY, shown(p.parameters.Second));
    }
    // The reader's errors show under the field; what follows the unit is not read.
    void save_controls() {
        this->m_current = IDC_PRIORITY;
        WCHAR text[1024];
        GetDlgItemTextW(this->m_hWnd, IDC_PRIORITY, text, 1024);
        io::text::input in(text);
        const frequency read = io::text::read<frequency>(in);
        this->owner()->parameters.Second = static_cast<LONG>(static_cast<std::uint32_t>(read.value));
    }
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && LOWORD(wParam) == IDC_PRIORITY)
            this->set_modified();
        return false;
    }

private:
    // The planner's figures are unsigned hertz.
    static frequency shown(LONG value) { return frequency{static_cast<std::uint32_t>(value)}; }
};

class CSatelliteProperties : public CComObjectRootEx<CComSingleThreadModel>,
                             public CBaseProperties<CSatelliteProperties, IReservaProperty> {
public:
    BEGIN_COM_MAP(CSatelliteProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    // The property this object carries; none while CIR is disabled, and then no page.
    void hold(com_ptr<IReservaProperty> cir) { m_cir = std::move(cir); }

    void load() {
        if (m_cir)
            com::check(m_cir->GetValues(&parameters, &results));
    }
    // Fairness goes back as it was read; the figures are read again for the page's next activation.
    void save() {
        if (!m_cir)
            return;
        com::check(m_cir->SetParameters(&parameters));
        com::check(m_cir->GetValues(&parameters, &results));
    }
    UINT page_count() { return m_cir ? 1 : 0; }
    HPROPSHEETPAGE create_page(UINT) {
        return CSimplePage<CSatelliteProperties, CSatellitePage>::create(this);
    }

    RESERVA_VALUE_PAIR parameters{}; // Fairness, PriReserved
    RESERVA_VALUE_PAIR results{};    // CirReserved, LowAvailable

private:
    com_ptr<IReservaProperty> m_cir;
};

// ---------------------------------------------------------------------------------------------------------
// The satellite's part: CIR on and off, the slot layout recomputed, the properties object.

class CSatelliteUI : public CComObjectRootEx<CComSingleThreadModel>,
                     public CInstanceUI<CSatelliteUI, IProperties>,
                     public IMenu2Impl<CSatelliteUI>,
                     public ui::ICreateObjectProperties {
public:
    BEGIN_COM_MAP(CSatelliteUI)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    // The satellite's bag, and its CIR property when it has one.
    HRESULT bind(IUnknown* object) {
        HRESULT hr = CInstanceUI<CSatelliteUI, IProperties>::bind(object);
        if (FAILED(hr))
            return hr;
        hr = m_object->IsObjectProperty(CIR_PROPERTY);
        if (hr != S_OK)
            return hr;
        return m_object->GetObject(CIR_PROPERTY, IID_IReservaProperty, m_cir.put_void());
    }

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { add_entries(*this, satellite_entries, menu); }
    void run_command_0(const MENUCONTEXT* context, UINT offset) {
        run_entry(*this, satellite_entries, context, offset);
    }
    void run_command_1(const MENUCONTEXT*, UINT) {}

    // "CIR Update" only while CIR is enabled.
    bool visible(UINT entry) { return entry == 0 || m_cir; }
    bool checked(UINT entry) { return entry == 0 && m_cir; }
    void command(const MENUCONTEXT* context, UINT entry) {
        if (entry == 0)
            toggle(context);
        else
            update(context);
    }

    HRESULT CreateObjectProperties(IUnknown*, IUnknown*, ui::IObjectProperties** properties) override {
        if (!properties)
            return E_POINTER;
        *properties = nullptr;
        return com::guarded([&]() -> HRESULT {
            CComObject<CSatelliteProperties>* created = nullptr;
            HRESULT hr = CComObject<CSatelliteProperties>::CreateInstance(&created);
            if (FAILED(hr))
                return hr;
            com_ptr<ui::IObjectProperties> hold(created);
            if (m_cir) {
                com_ptr<IReservaProperty> own;
                hr = m_cir->QueryInterface(IID_IReservaProperty, own.put_void());
                if (FAILED(hr))
                    return hr;
                created->hold(std::move(own));
            }
            *properties = hold.detach();
            return S_OK;
        });
    }

private:
    // Disabling asks first: the property's settings go with it.
    void toggle(const MENUCONTEXT* context) {
        IProperties* properties = object();
        if (m_cir) {
            if (!confirmed(owner_of(context), IDS_DISABLE_CIR))
                return;
            com::check(properties->RemoveProperty(CIR_PROPERTY));
            m_cir.reset();
            return;
        }
        com::check(properties->CreateObject(CIR_PROPERTY, CIR_PROPERTY));
        m_cir.reset();
        m_cir = cir_of(properties);
    }
    void update(const MENUCONTEXT* context) {
        if (!confirmed(owner_of(context), IDS_UPDATE_CIR))
            return;
        com::check(not_null(m_cir.get())->Recalculate());
    }

    com_ptr<IReservaProperty> m_cir;
};

const panekit::category_row categories[] = {
    {&CATID_Antenna, &CInstanceUI<CAntennaUI, IAntenna>::create},
    {&CATID_Satellite, &CInstanceUI<CSatelliteUI, IProperties>::create},
};

} // namespace

KRX_UI_PLUGIN_ENTRY_POINTS(panekit::no_rows<panekit::class_row>, categories,
                           panekit::no_rows<panekit::event_row>)
