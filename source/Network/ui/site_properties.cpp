/*
 * Moves a site's name, position and GPS source between the site object, the edited copy in
 * CSiteProperties and the controls of one property page. load fills the copy and load_controls
 * shows it; on the way back save_controls must run before save, because save writes what the copy
 * holds. A dynamic position exists as an object property or not at all, so the check box ends up
 * creating or removing that property. A chosen GPS source goes straight into the copy and not
 * through save_controls.
 */
#include "site_properties.h"

#include "network_resource_ids.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>

#include <foundation/com/error.h>
#include <foundation/error.h>

#include <win/combaseapi.h>
#include <win/winuser.h>

#include <cstring>
#include <string>
#include <vector>

namespace network_console {

using krx::com::com_ptr;

// A null object and an object without IProperties end the same way, in bad_pointer, so callers can
// use the result without a test.
com_ptr<IProperties> properties_of(IUnknown* object) {
    com_ptr<IProperties> properties;
    if (object)
        object->QueryInterface(IID_IProperties, properties.put_void());
    if (!properties)
        throw bad_pointer{};
    return properties;
}

void write_position(IProperties* properties, const site_position& position) {
    BYTE bytes[12];
    // Fixes the order latitude, longitude, heading, which load relies on when it reads the value
    // back: three LONGs of 4 bytes make up the 12.
    const LONG values[3] = {position.latitude, position.longitude, position.heading};
    std::memcpy(bytes, values, sizeof bytes);
    com::check(properties->SetValue(position_property, sizeof bytes, bytes));
}

void CSiteProperties::load() {
    ISite* site = server();
    LPWSTR text = nullptr;
    com::check(site->GetName(&text));
    name = text ? text : u"";
    CoTaskMemFree(text);

    com_ptr<IProperties> properties;
    // Checked here and not left to properties_of, so that a site without the interface raises the
    // HRESULT of its own answer.
    com::check(site->QueryInterface(IID_IProperties, properties.put_void()));
    if (!properties)
        throw bad_pointer{};
    // Cleared first, so that a site with no position value, or one that cannot be read, shows
    // zeros and not the values of an earlier load.
    position = {};
    LONG values[3] = {};
    // Compared with S_OK because S_FALSE, the answer for no such property, would pass SUCCEEDED.
    if (properties->IsValueProperty(position_property) == S_OK &&
        SUCCEEDED(properties->GetValue(position_property, sizeof values, reinterpret_cast<BYTE*>(values))))
        position = {values[0], values[1], values[2]};

    com_ptr<IDynamicPositionProperty> dynamic_position;
    // A missing property, a failed GetObject and a null result all count as not dynamic. The
    // source is dropped as well, so that one from an earlier load does not stay in the copy.
    if (properties->IsObjectProperty(dynamic_position_property) != S_OK ||
        FAILED(properties->GetObject(dynamic_position_property, IID_IDynamicPositionProperty,
                                     dynamic_position.put_void())) ||
        !dynamic_position) {
        dynamic = false;
        gps_source.reset();
        return;
    }
    com_ptr<IGpsSource> source;
    // A null source is accepted: the position is then dynamic with no source chosen. The copy is
    // changed after this check, so a failure leaves dynamic and gps_source as they were.
    com::check(dynamic_position->GetGpsSource(source.put()));
    dynamic = true;
    gps_source = std::move(source);
}

// Writes the name, then the position, then the dynamic part. Each failure raises at once, and the
// steps after it do not run.
void CSiteProperties::save() {
    ISite* site = server();
    com::check(site->SetName(name.data()));
    com_ptr<IProperties> properties = properties_of(site);
    write_position(properties.get(), position);
    // Asked once before any change; together with dynamic it decides between create, update,
    // remove and nothing to do.
    const bool present = properties->IsObjectProperty(dynamic_position_property) == S_OK;
    if (dynamic) {
        // An object already there is kept and just gets the new source. The one GUID serves as
        // both the property's key and the class to create.
        if (!present)
            com::check(properties->CreateObject(dynamic_position_property, dynamic_position_property));
        com_ptr<IDynamicPositionProperty> dynamic_position;
        com::check(properties->GetObject(dynamic_position_property, IID_IDynamicPositionProperty,
                                         dynamic_position.put_void()));
        if (!dynamic_position)
            throw bad_pointer{};
        com::check(dynamic_position->SetGpsSource(gps_source.get()));
    } else if (present) {
        com::check(properties->RemoveProperty(dynamic_position_property));
    }
}

namespace {

// The filter for the select-object dialog: an object passes when it answers IGpsSource. The
// reference taken for the test is released on return.
BOOL answers_gps_source(void*, IUnknown* object) {
    com_ptr<IGpsSource> source;
    return object && SUCCEEDED(object->QueryInterface(IID_IGpsSource, source.put_void())) && source;
}

// The page: each position field is read back only when the user edited it since the page was filled,
// so that a page left for a name change keeps the exact micro-degrees it was given.
template <class T, class TProperties>
class general_page : public CBasePropertyPage<T, TProperties, IDD_SITE_GENERAL> {
public:
    using CBasePropertyPage<T, TProperties, IDD_SITE_GENERAL>::CBasePropertyPage;

    void load_controls() {
        TProperties& p = *this->owner();
        // Cleared at each fill, so that edits made before a reload do not count for the new texts.
        m_edited_latitude = m_edited_longitude = m_edited_heading = false;
        set_text(IDC_SITE_NAME, p.name);
        set_text(IDC_SITE_LATITUDE, hemisphere_text(p.position.latitude, u'N', u'S'));
        set_text(IDC_SITE_LONGITUDE, hemisphere_text(p.position.longitude, u'E', u'W'));
        set_text(IDC_SITE_HEADING, heading_text(p.position.heading));
        this->put_check(IDC_SITE_DYNAMIC, p.dynamic);
        enable_source(p.dynamic);
        show_source();
    }

    void save_controls() {
        TProperties& p = *this->owner();
        this->m_current = IDC_SITE_NAME;
        p.name = text_of(IDC_SITE_NAME);
        // A latitude of 45678901 is shown as "45.7°N"; reading that back unedited would store
        // 45700000.
        if (m_edited_latitude) {
            // Set before the text is parsed, so that it names this field if read_hemisphere raises
            // an error. The flag is cleared after the parse, so a rejected text stays marked and
            // is read again at the next attempt.
            this->m_current = IDC_SITE_LATITUDE;
            p.position.latitude = read_hemisphere(text_of(IDC_SITE_LATITUDE), u'N', u'S', latitude_missing);
            m_edited_latitude = false;
        }
        if (m_edited_longitude) {
            this->m_current = IDC_SITE_LONGITUDE;
            p.position.longitude =
                read_hemisphere(text_of(IDC_SITE_LONGITUDE), u'E', u'W', longitude_missing);
            m_edited_longitude = false;
        }
        if (m_edited_heading) {
            this->m_current = IDC_SITE_HEADING;
            p.position.heading = read_heading(text_of(IDC_SITE_HEADING));
            m_edited_heading = false;
        }
        p.dynamic = this->take_check(IDC_SITE_DYNAMIC);
    }

    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
        if (message != WM_COMMAND)
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        // Filling the fields in load_controls also sends EN_CHANGE; without the loading test those
        // texts would count as the user's edits.
        if (code == EN_CHANGE && !this->loading()) {
            switch (id) {
            case IDC_SITE_LATITUDE:
                m_edited_latitude = true;
                break;
            case IDC_SITE_LONGITUDE:
                m_edited_longitude = true;
                break;
            case IDC_SITE_HEADING:
                m_edited_heading = true;
                break;
            // The name needs no flag because save_controls reads it back each time; it still marks
            // the page as modified.
            case IDC_SITE_NAME:
                break;
            default:
                return false;
            }
            this->set_modified();
            result = 0;
            return true;
        }
        if (code == BN_CLICKED && id == IDC_SITE_DYNAMIC) {
            this->set_modified();
            // The source controls follow the box at once, while the copy's dynamic value waits for
            // save_controls.
            enable_source(IsDlgButtonChecked(this->m_hWnd, IDC_SITE_DYNAMIC) == BST_CHECKED);
            result = 0;
            return true;
        }
        if (code == BN_CLICKED && id == IDC_SITE_GPS_CHOOSE) {
            com::ignore_errors([&] { choose_source(); });
            result = 0;
            return true;
        }
        return false;
    }

private:
    void set_text(int id, const std::u16string& text) {
        this->m_current = id;
        SetDlgItemTextW(this->m_hWnd, id, text.c_str());
    }
    std::u16string text_of(int id) {
        const HWND control = GetDlgItem(this->m_hWnd, id);
        const int length = static_cast<int>(SendMessageW(control, WM_GETTEXTLENGTH, 0, 0));
        // One character more for the terminator. A length of 0 still gives a buffer of one zero,
        // so the result is an empty string.
        std::vector<WCHAR> text(static_cast<std::size_t>(length > 0 ? length : 0) + 1);
        GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
        return std::u16string(text.data());
    }
    void enable_source(bool on) {
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_SITE_GPS_NAME), on);
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_SITE_GPS_CHOOSE), on);
    }
    void show_source() {
        // With no source held the field is emptied. For "unknown", copy writes seven characters
        // and no terminator, so the end of the text depends on the zeros the array starts with.
        WCHAR text[260] = {};
        if (IGpsSource* source = this->owner()->gps_source.get())
            if (FAILED(QueryName(source, TRUE, text, 260)))
                std::u16string_view(u"unknown").copy(text, 7);
        SetDlgItemTextW(this->m_hWnd, IDC_SITE_GPS_NAME, text);
    }
    // The host's select-object dialog from the site, admitting GPS sources. A cancelled choice keeps the
    // source held before, which the field still names.
    void choose_source() {
        SELECTOBJECTTYPE type{};
        type.name = u"GPS Source";
        type.filter = answers_gps_source;
        SELECTOBJECTINFO info{};
        info.root = this->owner()->server();
        info.type_count = 1;
        info.types = &type;
        com_ptr<IUnknown> chosen;
        // Compared with S_OK, so a success code with another meaning also counts as no choice, as
        // does S_OK without an object.
        if (SelectObjectDialog(this->m_hWnd, &info, chosen.put()) != S_OK || !chosen)
            return;
        com_ptr<IGpsSource> source;
        com::check(chosen->QueryInterface(IID_IGpsSource, source.put_void()));
        // Replaced after the check, so a failed QueryInterface keeps the earlier source. The site
        // itself is not touched until save.
        this->owner()->gps_source = std::move(source);
        show_source();
        this->set_modified();
    }

    bool m_edited_latitude = false;
    bool m_edited_longitude = false;
    bool m_edited_heading = false;
};

} // namespace

// The index is not used because page_count answers 1.
HPROPSHEETPAGE CSiteProperties::create_page(UINT) {
    return CSimplePage<CSiteProperties, general_page>::create(this);
}

} // namespace network_console
