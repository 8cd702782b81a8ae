// The plug-in's general pages and properties objects: each page fills its controls from its holder's data
// under the filling flag, marks itself changed on an edit's change (not while filling), and reads its fields
// back in its order when it is left, stopping at the first that does not read (shown under that field, the
// page kept). No value is checked against another: a pool outside its transponder or a span of zero or
// below goes to the server as typed.
//
// A page serves two sheets: the object's properties (a CBaseProperties object that reads and writes the
// server's record and keeps the dirty flag) and a creation sheet over a bare simple_properties holder.
#pragma once

#include "bandwidth_resource_ids.h"
#include "value_formats.h"

#include <bandwidth/value_texts.h>

#include <panekit/dialogs.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/io/text/stream.h>

#include <Bandwidth/bandwidth.h>
#include <win/prsht.h>
#include <win/winuser.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace bandwidth_console {

// The data of a creation sheet: no server, no dirty flag.
template <class Data>
struct simple_properties {
    Data data;
    void AddRef() noexcept {}
    void Release() noexcept {}
    void set_dirty(bool = true) noexcept {}
};

// The field exchange of the plug-in's pages.
template <class T, class TProperties, UINT IDD>
class general_page : public CBasePropertyPage<T, TProperties, IDD> {
public:
    using CBasePropertyPage<T, TProperties, IDD>::CBasePropertyPage;

    void put_text(int id, const std::u16string& text) {
        this->m_current = id;
        SetDlgItemTextW(this->m_hWnd, id, text.c_str());
    }
    void put_frequency(int id, std::int64_t hz) { put_text(id, bandwidth::text::frequency_text(hz)); }
    void put_power(int id, std::int16_t hundredths) { put_text(id, bandwidth::text::power_text(hundredths)); }
    void put_coordinate(int id, const COORDINATE& c) { put_text(id, bandwidth::text::coordinate_text(c)); }
    void put_check(int id, bool checked) {
        this->m_current = id;
        CheckDlgButton(this->m_hWnd, id, checked ? BST_CHECKED : BST_UNCHECKED);
    }

    // A name as typed, 259 characters at most.
    std::u16string take_name(int id) {
        this->m_current = id;
        WCHAR text[260] = {};
        GetDlgItemTextW(this->m_hWnd, id, text, 260);
        return text;
    }
    // The value the reader takes from the start of the control's text (1,023 characters at most); the
    // reader's error when it does not read.
    template <class Read>
    auto take_value(int id, Read&& read) {
        this->m_current = id;
        WCHAR text[1024] = {};
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        io::text::input in(text);
        return read(in);
    }

    // An edit's change marks the page changed; filling it marks nothing.
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE)
            this->set_modified();
        return false;
    }
};

// The pool's page (304): Center and Bandwidth of its range.
template <class T, class TProperties>
class pool_general_page : public general_page<T, TProperties, IDD_POOL_GENERAL> {
public:
    using general_page<T, TProperties, IDD_POOL_GENERAL>::general_page;

    void load_controls() {
        const RANGE& range = this->owner()->data.range;
        this->put_frequency(IDC_CENTER, range_centre(range));
        this->put_frequency(IDC_POOL_BANDWIDTH, range_width(range));
    }
    void save_controls() {
        const std::int64_t centre = this->take_value(IDC_CENTER, bandwidth::text::read_frequency);
        const std::int64_t width = this->take_value(IDC_POOL_BANDWIDTH, bandwidth::text::read_frequency);
        this->owner()->data.range = range_of(centre, width);
    }
};

// The transponder's page (303): name, centre and span of its range, pad and translation override. The
// polarization group of the template is not used and stays hidden.
template <class T, class TProperties>
class transponder_general_page : public general_page<T, TProperties, IDD_TRANSPONDER_GENERAL> {
public:
    using general_page<T, TProperties, IDD_TRANSPONDER_GENERAL>::general_page;

    void on_init_dialog() {
        for (int id : {IDC_POLARIZATION, IDC_HORIZONTAL, IDC_VERTICAL})
            ShowWindow(GetDlgItem(this->m_hWnd, id), SW_HIDE);
    }
    void load_controls() {
        const transponder_data& data = this->owner()->data;
        this->put_text(IDC_NAME, data.name);
        this->put_frequency(IDC_CENTER, range_centre(data.range));
        this->put_frequency(IDC_SPAN, range_width(data.range));
        this->put_power(IDC_PAD, data.gain_attenuation);
        this->put_frequency(IDC_TRANSLATION, data.translation);
    }
    void save_controls() {
        transponder_data& data = this->owner()->data;
        data.name = this->take_name(IDC_NAME);
        const std::int64_t centre = this->take_value(IDC_CENTER, bandwidth::text::read_frequency);
        const std::int64_t span = this->take_value(IDC_SPAN, bandwidth::text::read_frequency);
        data.range = range_of(centre, span);
        data.gain_attenuation = this->take_value(IDC_PAD, bandwidth::text::read_power);
        data.translation = this->take_value(IDC_TRANSLATION, bandwidth::text::read_frequency);
    }
};

// The satellite's page (302): name, allocation policy, RF centre and translation, location. Operator and
// contact are not on it and pass through.
template <class T, class TProperties>
class satellite_general_page : public general_page<T, TProperties, IDD_SATELLITE_GENERAL> {
public:
    using general_page<T, TProperties, IDD_SATELLITE_GENERAL>::general_page;

    void load_controls() {
        const satellite_data& data = this->owner()->data;
        this->put_text(IDC_NAME, data.name);
        this->put_frequency(IDC_OPTIMAL_FIT, data.optimal_fit_threshold);
        this->put_frequency(IDC_FRAGMENT_SIZE, data.minimum_fragment_size);
        this->put_frequency(IDC_CENTER, data.tx_rf_center);
        this->put_frequency(IDC_TRANSLATION, data.translation);
        this->put_coordinate(IDC_LATITUDE, data.location.Latitude);
        this->put_coordinate(IDC_LONGITUDE, data.location.Longitude);
    }
    void save_controls() {
        satellite_data& data = this->owner()->data;
        data.name = this->take_name(IDC_NAME);
        data.optimal_fit_threshold = this->take_value(IDC_OPTIMAL_FIT, bandwidth::text::read_frequency);
        data.minimum_fragment_size = this->take_value(IDC_FRAGMENT_SIZE, bandwidth::text::read_frequency);
        data.tx_rf_center = this->take_value(IDC_CENTER, bandwidth::text::read_frequency);
        data.translation = this->take_value(IDC_TRANSLATION, bandwidth::text::read_frequency);
        data.location.Latitude = this->take_value(IDC_LATITUDE, bandwidth::text::read_coordinate);
        data.location.Longitude = this->take_value(IDC_LONGITUDE, bandwidth::text::read_coordinate);
    }
};

// The converters' page (306 with the power limit, 307 without): a preset row chosen by the IF reference
// (1.2 GHz an L-band block converter with its local oscillator, 70 MHz or 140 MHz a converter tuned to a
// transponder centre) or the custom pair of references. The row actions and the operator's edits keep the
// custom row's controls current, also while they are disabled, and the page reads its data back from
// them. Edits that do not read yet are skipped without a message; nothing is checked for consistency.
template <class T, class TProperties, UINT IDD, bool with_power_limit>
class converter_general_page : public general_page<T, TProperties, IDD> {
public:
    using general_page<T, TProperties, IDD>::general_page;

    static constexpr std::int64_t l_band_if = 1200000000;
    static constexpr std::int64_t if_70 = 70000000;
    static constexpr std::int64_t if_140 = 140000000;

    void load_controls() {
        auto& data = this->owner()->data;
        const updating guard(*this);
        this->put_text(IDC_NAME, data.name);
        this->put_frequency(IDC_IF_REFERENCE, data.if_reference);
        this->put_frequency(IDC_RF_REFERENCE, data.rf_reference);
        this->put_frequency(IDC_CONVERTER_BANDWIDTH, data.bandwidth);
        this->put_check(IDC_CUSTOM_INVERSION, data.inversion == 1);
        if constexpr (with_power_limit)
            this->put_power(IDC_POWER_LIMIT, data.power_limit);
        const int row = data.if_reference == l_band_if ? IDC_L_BAND
                        : data.if_reference == if_140  ? IDC_140_MHZ
                        : data.if_reference == if_70   ? IDC_70_MHZ
                                                       : IDC_CUSTOM;
        for (int radio : {IDC_L_BAND, IDC_70_MHZ, IDC_140_MHZ, IDC_CUSTOM})
            this->put_check(radio, radio == row);
        choose_row(row);
    }
    void save_controls() {
        auto& data = this->owner()->data;
        data.name = this->take_name(IDC_NAME);
        data.if_reference = this->take_value(IDC_IF_REFERENCE, bandwidth::text::read_frequency);
        data.rf_reference = this->take_value(IDC_RF_REFERENCE, bandwidth::text::read_frequency);
        data.bandwidth = this->take_value(IDC_CONVERTER_BANDWIDTH, bandwidth::text::read_frequency);
        data.inversion = this->take_check(IDC_CUSTOM_INVERSION) ? 1 : 0;
        if constexpr (with_power_limit)
            data.power_limit = this->take_value(IDC_POWER_LIMIT, bandwidth::text::read_power);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || m_updating)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        const bool changed = code == EN_CHANGE;
        const bool clicked = code == BN_CLICKED;
        com::ignore_errors([&] {
            if (clicked && (id == IDC_L_BAND || id == IDC_70_MHZ || id == IDC_140_MHZ || id == IDC_CUSTOM)) {
                choose_row(id);
            } else if ((changed && id == IDC_LOCAL_OSCILLATOR) || (clicked && id == IDC_L_BAND_INVERSION)) {
                local_oscillator_edited();
            } else if ((changed && id == IDC_70_CENTER) || (clicked && id == IDC_70_INVERSION)) {
                centre_edited(IDC_70_CENTER, IDC_70_INVERSION);
            } else if ((changed && id == IDC_140_CENTER) || (clicked && id == IDC_140_INVERSION)) {
                centre_edited(IDC_140_CENTER, IDC_140_INVERSION);
            } else if ((changed && (id == IDC_IF_REFERENCE || id == IDC_RF_REFERENCE)) ||
                       (clicked && id == IDC_CUSTOM_INVERSION)) {
                custom_edited();
            } else if (changed) {
                this->set_modified();
            }
        });
        return false;
    }

private:
    // Raised while the page writes its own controls: their notifications are not the operator's.
    struct updating {
        explicit updating(converter_general_page& page) : page(page), was(page.m_updating) {
            page.m_updating = true;
        }
        ~updating() { page.m_updating = was; }
        converter_general_page& page;
        bool was;
    };

    void enable_only(std::initializer_list<int> enabled) {
        for (int id :
             {IDC_LOCAL_OSCILLATOR, IDC_L_BAND_INVERSION, IDC_70_CENTER, IDC_70_INVERSION, IDC_140_CENTER,
              IDC_140_INVERSION, IDC_IF_REFERENCE, IDC_RF_REFERENCE, IDC_CUSTOM_INVERSION}) {
            bool on = false;
            for (int e : enabled)
                on = on || e == id;
            EnableWindow(GetDlgItem(this->m_hWnd, id), on ? TRUE : FALSE);
        }
    }
    void empty(std::initializer_list<int> edits, std::initializer_list<int> checks) {
        for (int id : edits)
            this->put_text(id, u"");
        for (int id : checks)
            this->put_check(id, false);
    }

    void choose_row(int row) {
        auto& data = this->owner()->data;
        {
            const updating guard(*this);
            const bool inverted = data.inversion == 1;
            switch (row) {
            case IDC_L_BAND:
                enable_only({IDC_LOCAL_OSCILLATOR, IDC_L_BAND_INVERSION});
                data.if_reference = l_band_if;
                this->put_frequency(IDC_LOCAL_OSCILLATOR, inverted ? data.rf_reference + data.if_reference
                                                                   : data.rf_reference - data.if_reference);
                this->put_check(IDC_L_BAND_INVERSION, inverted);
                this->put_frequency(IDC_IF_REFERENCE, data.if_reference);
                empty({IDC_70_CENTER, IDC_140_CENTER}, {IDC_70_INVERSION, IDC_140_INVERSION});
                break;
            case IDC_70_MHZ:
            case IDC_140_MHZ: {
                const bool is_70 = row == IDC_70_MHZ;
                const int centre = is_70 ? IDC_70_CENTER : IDC_140_CENTER;
                const int inversion = is_70 ? IDC_70_INVERSION : IDC_140_INVERSION;
                enable_only({centre, inversion});
                data.if_reference = is_70 ? if_70 : if_140;
                this->put_frequency(centre, data.rf_reference);
                this->put_check(inversion, inverted);
                this->put_frequency(IDC_IF_REFERENCE, data.if_reference);
                empty({IDC_LOCAL_OSCILLATOR, is_70 ? IDC_140_CENTER : IDC_70_CENTER},
                      {IDC_L_BAND_INVERSION, is_70 ? IDC_140_INVERSION : IDC_70_INVERSION});
                break;
            }
            default:
                enable_only({IDC_IF_REFERENCE, IDC_RF_REFERENCE, IDC_CUSTOM_INVERSION});
                empty({IDC_LOCAL_OSCILLATOR, IDC_140_CENTER, IDC_70_CENTER},
                      {IDC_L_BAND_INVERSION, IDC_140_INVERSION, IDC_70_INVERSION});
                break;
            }
        }
        this->set_modified();
    }

    // The custom row's controls follow the data.
    void show_custom() {
        const auto& data = this->owner()->data;
        const updating guard(*this);
        this->put_check(IDC_CUSTOM_INVERSION, data.inversion == 1);
        this->put_frequency(IDC_RF_REFERENCE, data.rf_reference);
    }

    // A value of a control that reads, or nothing yet.
    template <class Read>
    bool try_take(int id, Read&& read, std::int64_t& value) {
        try {
            value = this->take_value(id, read);
            return true;
        } catch (const ::error&) {
            return false;
        }
    }

    void local_oscillator_edited() {
        auto& data = this->owner()->data;
        data.inversion = this->take_check(IDC_L_BAND_INVERSION) ? 1 : 0;
        std::int64_t oscillator = 0;
        if (try_take(IDC_LOCAL_OSCILLATOR, bandwidth::text::read_frequency, oscillator)) {
            data.rf_reference =
                data.inversion == 1 ? oscillator - data.if_reference : oscillator + data.if_reference;
        }
        show_custom();
        this->set_modified();
    }
    void centre_edited(int centre, int inversion) {
        auto& data = this->owner()->data;
        data.inversion = this->take_check(inversion) ? 1 : 0;
        std::int64_t value = 0;
        if (try_take(centre, bandwidth::text::read_frequency, value))
            data.rf_reference = value;
        show_custom();
        this->set_modified();
    }
    void custom_edited() {
        auto& data = this->owner()->data;
        data.inversion = this->take_check(IDC_CUSTOM_INVERSION) ? 1 : 0;
        std::int64_t value = 0;
        if (try_take(IDC_IF_REFERENCE, bandwidth::text::read_frequency, value)) {
            data.if_reference = value;
            if (try_take(IDC_RF_REFERENCE, bandwidth::text::read_frequency, value)) {
                data.rf_reference = value;
                if (try_take(IDC_CONVERTER_BANDWIDTH, bandwidth::text::read_frequency, value))
                    data.bandwidth = value;
            }
        }
        this->set_modified();
    }

    bool m_updating = false;
};

template <class T, class TProperties>
using up_converter_general_page = converter_general_page<T, TProperties, IDD_UP_CONVERTER_GENERAL, true>;
template <class T, class TProperties>
using down_converter_general_page = converter_general_page<T, TProperties, IDD_DOWN_CONVERTER_GENERAL, false>;

// A properties object of one record and one page: Revert reads the server's record, Apply writes it.
// Traits gives the server interface, the data and the page, and reads and writes.
template <class Traits>
class CGenericProperties : public CComObjectRootEx<CComSingleThreadModel>,
                           public CBaseProperties<CGenericProperties<Traits>, typename Traits::server> {
public:
    BEGIN_COM_MAP(CGenericProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() { data = Traits::read(*this->server()); }
    void save() { Traits::write(*this->server(), data); }
    UINT page_count() { return 1; }
    HPROPSHEETPAGE create_page(UINT) {
        return CSimplePage<CGenericProperties, Traits::template page>::create(this);
    }

    typename Traits::data data = Traits::initial();
};

struct pool_properties_traits {
    using server = IPool;
    using data = pool_data;
    template <class T, class P>
    using page = pool_general_page<T, P>;
    static pool_data initial() { return defaults().pool; }
    static pool_data read(IPool& pool) {
        POOLDATA record{};
        com::check(pool.ReadData(&record));
        return from_record(record);
    }
    static void write(IPool& pool, const pool_data& value) {
        POOLDATA record = to_record(value);
        com::check(pool.WriteData(&record));
    }
};

struct transponder_properties_traits {
    using server = ITransponder;
    using data = transponder_data;
    template <class T, class P>
    using page = transponder_general_page<T, P>;
    static transponder_data initial() { return defaults().transponder; }
    static transponder_data read(ITransponder& transponder) {
        TRANSPONDERDATA record{};
        com::check(transponder.ReadData(&record));
        return from_record(record);
    }
    static void write(ITransponder& transponder, const transponder_data& value) {
        task_strings strings;
        TRANSPONDERDATA record = to_record(value, strings);
        com::check(transponder.WriteData(&record));
    }
};

struct up_converter_properties_traits {
    using server = IUpConverter;
    using data = up_converter_data;
    template <class T, class P>
    using page = up_converter_general_page<T, P>;
    static up_converter_data initial() { return defaults().up_converter; }
    static up_converter_data read(IUpConverter& converter) {
        UPCONVERTERDATA record{};
        com::check(converter.ReadData(&record));
        return from_record(record);
    }
    static void write(IUpConverter& converter, const up_converter_data& value) {
        task_strings strings;
        UPCONVERTERDATA record = to_record(value, strings);
        com::check(converter.WriteData(&record));
    }
};

// The down-converter's record is read through its state at depth 0.
struct down_converter_properties_traits {
    using server = IDownConverter;
    using data = down_converter_data;
    template <class T, class P>
    using page = down_converter_general_page<T, P>;
    static down_converter_data initial() { return defaults().down_converter; }
    static down_converter_data read(IDownConverter& converter) {
        DOWNCONVERTERSTATE state{};
        com::check(converter.ReadState(0, &state));
        return from_state(state);
    }
    static void write(IDownConverter& converter, const down_converter_data& value) {
        task_strings strings;
        DOWNCONVERTERDATA record = to_record(value, strings);
        com::check(converter.WriteData(&record));
    }
};

using CPoolProperties = CGenericProperties<pool_properties_traits>;
using CTransponderProperties = CGenericProperties<transponder_properties_traits>;
using CUpConverterProperties = CGenericProperties<up_converter_properties_traits>;
using CDownConverterProperties = CGenericProperties<down_converter_properties_traits>;

// A modal creation sheet of the pages over holder, owned by owner: true when the user confirmed it.
template <template <class, class> class... Pages, class Data>
bool run_creation_sheet(HWND owner, const WCHAR* title, simple_properties<Data>& holder) {
    HPROPSHEETPAGE pages[] = {CSimplePage<simple_properties<Data>, Pages>::create(&holder)...};
    for (HPROPSHEETPAGE page : pages)
        if (!page) {
            const DWORD code = GetLastError();
            for (HPROPSHEETPAGE made : pages)
                if (made)
                    DestroyPropertySheetPage(made);
            throw win32::error(code);
        }
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK;
    header.hwndParent = owner;
    header.pszCaption = title;
    header.nPages = static_cast<UINT>(sizeof...(Pages));
    header.nStartPage = 0;
    header.phpage = pages;
    const INT_PTR result = PropertySheetW(&header);
    if (result < 0)
        throw win32::error(GetLastError());
    return result == 1;
}

} // namespace bandwidth_console
