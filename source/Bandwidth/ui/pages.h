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

using CPoolProperties = CGenericProperties<pool_properties_traits>;
using CTransponderProperties = CGenericProperties<transponder_properties_traits>;

// A modal creation sheet of one page over holder, owned by owner: true when the user confirmed it.
template <template <class, class> class Page, class Data>
bool run_creation_sheet(HWND owner, const WCHAR* title, simple_properties<Data>& holder) {
    HPROPSHEETPAGE page = CSimplePage<simple_properties<Data>, Page>::create(&holder);
    if (!page)
        throw win32::error(GetLastError());
    PROPSHEETHEADERW header{};
    header.dwSize = sizeof header;
    header.dwFlags = PSH_USECALLBACK;
    header.hwndParent = owner;
    header.pszCaption = title;
    header.nPages = 1;
    header.nStartPage = 0;
    header.phpage = &page;
    const INT_PTR result = PropertySheetW(&header);
    if (result < 0)
        throw win32::error(GetLastError());
    return result == 1;
}

} // namespace bandwidth_console
