// The instance UIs of the bandwidth module's objects: each names its object (from the record it reads at
// most once a second, at once on Refresh), describes it by its string ids (the alternative wording on bit
// 31) and shows its icon. The manager's names are fixed texts.
#include "uis.h"

#include "bandwidth_resource_ids.h"
#include "antenna_pages.h"
#include "antenna_view_window.h"
#include "pages.h"
#include "satellite_sheet.h"
#include "satellite_view.h"
#include "value_formats.h"

#include <bandwidth/value_texts.h>

#include <panekit/rows.h>
#include <panekit/templates.h>

#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/text/output_stream.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <win/combaseapi.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

namespace bandwidth_console {

namespace {

namespace texts = bandwidth::text;

// Gives back one COM reference held in a raw record field. A null field, as in a zeroed record, is
// skipped, and nulling the field afterwards makes a second call on it do nothing.
template <class I>
void release(I*& pointer) {
    if (pointer)
        pointer->Release();
    pointer = nullptr;
}

// Takes over a task-allocated text: copies it, frees it and nulls the caller's field, so the
// record no longer points at freed memory. A null text becomes an empty string; CoTaskMemFree
// ignores null, so it needs no test of its own.
std::u16string take_text(LPWSTR& text) {
    std::u16string copy = text ? text : u"";
    CoTaskMemFree(text);
    text = nullptr;
    return copy;
}

// Slots and pools are both named by their limits; one shared conversion to the text module's range
// keeps their names in the same format.
std::u16string range_name(const RANGE& range) {
    return texts::range_text({range.Base, range.Top});
}

// The per-class parts: the server interface, its string and icon ids, and the name read from its record
// (every reference and task allocation in the record given back); or a fixed name that needs no read.
struct slot_traits {
    using server = ISlot;
    static constexpr UINT description = IDS_SLOT_DESCRIPTION;
    static constexpr UINT long_description = IDS_SLOT_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_SLOT;
    // A null here is a compile-time switch: query_name then writes the cached text that name()
    // returned. A non-null constant makes it write the constant instead.
    static constexpr const WCHAR* fixed_name = nullptr;
    // ReadData hands over a reference to the allocator along with the range. The name doesn't need
    // it, but it must be released all the same, or every refresh of a displayed slot would leave
    // one more reference behind.
    static std::u16string name(ISlot& slot) {
        SLOTDATA data{};
        com::check(slot.ReadData(&data));
        release(data.Allocator);
        return range_name(data.RANGE);
    }
};

struct pool_traits {
    using server = IPool;
    static constexpr UINT description = IDS_POOL_DESCRIPTION;
    static constexpr UINT long_description = IDS_POOL_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_POOL;
    static constexpr const WCHAR* fixed_name = nullptr;
    // A failed read throws before any text is made, so the caller's cached name is not replaced by
    // the text of a zeroed range.
    static std::u16string name(IPool& pool) {
        POOLDATA data{};
        com::check(pool.ReadData(&data));
        return range_name(data.RANGE);
    }
};

struct transponder_traits {
    using server = ITransponder;
    static constexpr UINT description = IDS_TRANSPONDER_DESCRIPTION;
    static constexpr UINT long_description = IDS_TRANSPONDER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_TRANSPONDER;
    static constexpr const WCHAR* fixed_name = nullptr;
    // The text in the record belongs to the caller, so take_text both copies and frees it.
    // CTransponderUI has a refresh of its own that reads the same record for the range too; a
    // change in how the name is read belongs in both places.
    static std::u16string name(ITransponder& transponder) {
        TRANSPONDERDATA data{};
        com::check(transponder.ReadData(&data));
        return take_text(data.Name);
    }
};

// up_converter_commands derives from this struct and adds the menu texts and the removal call;
// CUpConverterUI is built on that derived struct, so the ids and name() below reach it by
// inheritance.
struct up_converter_traits {
    using server = IUpConverter;
    static constexpr UINT description = IDS_UP_CONVERTER_DESCRIPTION;
    static constexpr UINT long_description = IDS_UP_CONVERTER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_UP_CONVERTER;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(IUpConverter& converter) {
        UPCONVERTERDATA data{};
        com::check(converter.ReadData(&data));
        return take_text(data.Name);
    }
};

// The counterpart of up_converter_traits for the other converter interface, extended in the same
// way by down_converter_commands.
struct down_converter_traits {
    using server = IDownConverter;
    static constexpr UINT description = IDS_DOWN_CONVERTER_DESCRIPTION;
    static constexpr UINT long_description = IDS_DOWN_CONVERTER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_DOWN_CONVERTER;
    static constexpr const WCHAR* fixed_name = nullptr;
    static std::u16string name(IDownConverter& converter) {
        DOWNCONVERTERDATA data{};
        com::check(converter.ReadData(&data));
        return take_text(data.Name);
    }
};

struct satellite_traits {
    using server = ISatellite;
    static constexpr UINT description = IDS_SATELLITE_DESCRIPTION;
    static constexpr UINT long_description = IDS_SATELLITE_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_SATELLITE;
    static constexpr const WCHAR* fixed_name = nullptr;
    // Operator and Contact are task allocations of their own, freed unread because only the name
    // is kept. A further allocated field would have to be freed here and in CSatelliteUI::refresh,
    // which reads the same record.
    static std::u16string name(ISatellite& satellite) {
        SATELLITEDATA data{};
        com::check(satellite.ReadData(&data));
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
        return take_text(data.Name);
    }
};

struct antenna_traits {
    using server = IAntenna;
    static constexpr UINT description = IDS_ANTENNA_DESCRIPTION;
    static constexpr UINT long_description = IDS_ANTENNA_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_ANTENNA;
    static constexpr const WCHAR* fixed_name = nullptr;
    // Besides the texts, the record carries two arrays in task memory. Each Items block is freed
    // as a whole; the zeroed record makes a field the server left untouched a null, which
    // CoTaskMemFree accepts.
    static std::u16string name(IAntenna& antenna) {
        ANTENNADATA data{};
        com::check(antenna.ReadData(&data));
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
        CoTaskMemFree(data.Visibility.Items);
        CoTaskMemFree(data.BwRestriction.Items);
        return take_text(data.Name);
    }
};

struct carrier_traits {
    using server = ICarrier;
    static constexpr UINT description = IDS_CARRIER_DESCRIPTION;
    static constexpr UINT long_description = IDS_CARRIER_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_CARRIER;
    static constexpr const WCHAR* fixed_name = nullptr;
    // A carrier is named by its centre frequency, so a retuned carrier gets a new name at the next
    // read.
    static std::u16string name(ICarrier& carrier) {
        CARRIERDATA data{};
        com::check(carrier.ReadData(&data));
        return texts::frequency_text(data.Center);
    }
};

struct antenna_link_traits {
    using server = IAntennaLink;
    static constexpr UINT description = IDS_ANTENNA_LINK_DESCRIPTION;
    static constexpr UINT long_description = IDS_ANTENNA_LINK_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_ANTENNA_LINK;
    static constexpr const WCHAR* fixed_name = u"AntennaLink";
    // Both ends arrive with a reference each, so both are released although only the constant is
    // returned. The link thus doesn't keep its antennas alive between reads.
    static std::u16string name(IAntennaLink& link) {
        ANTENNALINKDATA data{};
        com::check(link.ReadData(&data));
        release(data.Antenna0);
        release(data.Antenna1);
        return fixed_name;
    }
};

// The same pattern as the antenna link: a fixed name, and a read that serves to find out whether
// the server still answers for the object.
struct modem_link_traits {
    using server = IModemLink;
    static constexpr UINT description = IDS_MODEM_LINK_DESCRIPTION;
    static constexpr UINT long_description = IDS_MODEM_LINK_LONG_DESCRIPTION;
    static constexpr UINT icon = IDI_MODEM_LINK;
    static constexpr const WCHAR* fixed_name = u"ModemLink";
    // The references to the two modems are dropped right after the read, one release for each
    // pointer in the record.
    static std::u16string name(IModemLink& link) {
        MODEMLINKDATA data{};
        com::check(link.ReadData(&data));
        release(data.Modulator);
        release(data.Demodulator);
        return fixed_name;
    }
};

// Must run before any arithmetic on the length: with an unsigned zero, length - 1 wraps to
// 4294967295, the nine characters of "ModemLink" would seem to fit, and they would be written
// where there is no room even for the terminating null.
void refuse_empty(UINT length) {
    if (length == 0)
        com::raise(E_INVALIDARG, nullptr);
}

// The base of the UIs whose names come from their records: the cached name (and range, for the columns),
// the refresh rule, names, descriptions and icons. T adds its menus, columns and interface map.
template <class T, class Traits>
class CRecordBaseUI : public CComObjectRootEx<CComSingleThreadModel>,
                      public CInstanceUI<T, typename Traits::server>,
                      public refresh_timer<T, 1>,
                      public IUIObjectImpl<T>,
                      public IInformationImpl<T> {
public:
    // Nobody listens to the object: the record is read again once it is a second old.
    bool is_live() const noexcept { return false; }
    // Assigns only after Traits::name has returned, so a read that throws leaves the previous name
    // in place. A derived class that needs more of the record hides this method with its own
    // refresh and must then set m_name itself.
    void refresh() { m_name = Traits::name(*this->object()); }

    // The name through the checked stream: a name that does not fit fails with io::overflow. A fixed name
    // (after the record was read all the same, so that a removed link fails) is cut to the buffer.
    void query_name(bool, WCHAR* buffer, UINT length) {
        // Tested before the record is checked, so a call without room costs no server read.
        refuse_empty(length);
        // May call refresh, and so may throw; it has to come before m_name is used, which is empty
        // until the first read. The "this->" is needed because the base depends on the template
        // parameters.
        this->check(false);
        if constexpr (Traits::fixed_name != nullptr) {
            std::u16string_view name = Traits::fixed_name;
            // One place is kept for the null. With length 8, "AntennaLink" (11 characters) gives a
            // count of 7 and the buffer holds "Antenna"; with length 12 or more the name is whole.
            const std::size_t count = std::min<std::size_t>(name.size(), length - 1);
            name.copy(buffer, count);
            buffer[count] = 0;
        } else {
            // The stream is given the full length and does its own bounds check, so nothing is
            // subtracted here. Names from records are refused rather than cut, since a shortened
            // frequency or range would read as a different one.
            io::text::output_stream<WCHAR> out(buffer, length);
            out.write(m_name.data(), m_name.size());
        }
    }
    // Descriptions come from the string table by id, so no record is read and the text is
    // available even when the server no longer answers for the object.
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        this->load_string(alternative ? Traits::long_description : Traits::description, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return this->load_icon(Traits::icon, cx, cy); }

protected:
    // Written by refresh and read after check; protected so that the derived classes with a
    // refresh of their own can fill it.
    std::u16string m_name;
};

// A UI with nothing beyond its name, description and icon: satellites and antennas (their menus and
// sheets come with their views), links and carriers.
template <class Traits>
class CRecordUI : public CRecordBaseUI<CRecordUI<Traits>, Traits> {
public:
    // QueryInterface finds only what is listed here: a base class added without an entry stays
    // unreachable. This class lists no menu, property or view interface, so such requests are
    // refused.
    BEGIN_COM_MAP(CRecordUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    END_COM_MAP()
};

// --- commands ---

// The window of the menu context's owner; none without an owner.
HWND owner_window(const MENUCONTEXT* context) {
    // Stays null without an owner. MessageBoxW accepts a null owner and then shows a box that
    // belongs to no window.
    HWND window = nullptr;
    if (context->owner)
        com::check(context->owner->GetWindow(&window));
    return window;
}

// Yes of a question under caption.
bool confirmed(HWND owner, const WCHAR* text, const WCHAR* caption) {
    // Any result other than IDYES counts as a refusal, including the 0 that MessageBoxW returns
    // when it can't show the box, so nothing is destroyed without an explicit yes.
    return MessageBoxW(owner, text, caption, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Runs a command with the owner's window; its failure shows in a box under caption and the command counts
// as handled.
template <class F>
HRESULT run_command(const MENUCONTEXT* context, const WCHAR* failure_caption, F&& command) {
    // Fetched outside the try block: the box that reports a failure needs this window, so an owner
    // that can't give one makes the exception leave this function instead of being shown.
    const HWND owner = owner_window(context);
    try {
        command(owner);
    } catch (const ::error& e) {
        ui::show_error(owner, failure_caption, e);
    }
    // The same answer for a finished command, a refused question, a cancelled sheet and an error
    // already shown, so the menu's caller has nothing left to report.
    return S_OK;
}

// Deletes the object after the question under "Confirm Delete".
template <class I>
HRESULT delete_command(const MENUCONTEXT* context, I* object, const WCHAR* question) {
    // The lambda captures by reference, which is sound because run_command calls it before
    // returning and doesn't store it. Destroy is called on the server object; the UI object itself
    // stays until its holders release it.
    return run_command(context, u"Destroy Failed", [&](HWND owner) {
        if (confirmed(owner, question, u"Confirm Delete"))
            com::check(object->Destroy());
    });
}

// The frequency view's anchor when the view owns the menu (where the operator clicked in it); none from
// other owners. An owner answering the view's interface with a null pointer is a bad pointer.
std::optional<LONGLONG> view_anchor(const MENUCONTEXT* context) {
    krx::com::com_ptr<IBandwidthView> view;
    // An owner without this interface is an ordinary case, such as a menu opened in a tree, and
    // not an error; the caller then keeps the default range.
    if (!context->owner || FAILED(context->owner->QueryInterface(IID_IBandwidthView, view.put_void())))
        return std::nullopt;
    if (!view)
        throw bad_pointer{};
    LONGLONG anchor = 0;
    // Once the owner has proved to be the view, a failure here is a real error and is thrown.
    // Callers ask for the anchor before they open a sheet, so the operator doesn't fill one in for
    // nothing.
    com::check(view->GetAnchorFrequency(&anchor));
    return anchor;
}

// The selection's one object; the command's error otherwise.
IUnknown* only_selected(const MENUCONTEXT* context) {
    // The tests run left to right: the array must exist and hold exactly one entry before its
    // first element is looked at. An empty selection, two objects or a null entry all end in the
    // throw.
    if (!context->objects || context->count != 1 || !context->objects[0])
        throw generic_error(u"one and only one object must be selected to execute this command");
    // A borrowed pointer: no reference is added, so it is valid only as long as the context's
    // array, and callers must not release it.
    return context->objects[0];
}

// Takes the selected modem (of interface M) out of the converter after its question.
template <class M, class Converter, class Remove>
HRESULT remove_command(const MENUCONTEXT* context, const WCHAR* question, const WCHAR* caption,
                       const WCHAR* failure_caption, Remove&& remove) {
    // The question comes first and the selection is examined only after a yes; declining therefore
    // ends quietly whatever is selected.
    return run_command(context, failure_caption, [&](HWND owner) {
        if (!confirmed(owner, question, caption))
            return;
        krx::com::com_ptr<M> modem;
        // This query is also the type test: a selected object that doesn't offer M fails here,
        // before the converter is asked to do anything.
        com::check(only_selected(context)->QueryInterface(krx::com::uuid_of<M>(), modem.put_void()));
        // The functor returns the server's HRESULT unchecked; the check here turns a refusal into
        // the exception that run_command catches.
        com::check(remove(modem.get()));
    });
}

// --- the UIs with commands ---

class CTransponderUI : public CRecordBaseUI<CTransponderUI, transponder_traits>,
                       public IMenu2Impl<CTransponderUI>,
                       public ICreateObjectPropertiesImpl<CTransponderUI, CTransponderProperties>,
                       public IItemStatusImpl<CTransponderUI> {
public:
    BEGIN_COM_MAP(CTransponderUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    END_COM_MAP()

    void refresh() {
        // Hides the base's refresh so that one server read supplies both the name and the range,
        // which then describe the same moment.
        TRANSPONDERDATA data{};
        com::check(object()->ReadData(&data));
        m_name = take_text(data.Name);
        m_range = data.RANGE;
    }

    // Centre and width, in the frequency format.
    bool get_status(LONG*) { return false; }
    // The count must agree with column_name and column_text, which treat column 0 as the centre
    // and every other index as the width.
    ULONG column_count() { return 2; }
    void column_name(ULONG column, io::text::output_stream<WCHAR>& out) {
        out << (column == 0 ? u"Center" : u"Width");
    }
    void column_text(ULONG column, io::text::output_stream<WCHAR>& out) {
        // Brings m_range up to date under the same timing rule as the name, so drawing both
        // columns in quick succession doesn't need a read for each.
        check(false);
        // For a range of 14,000,000,000 to 14,036,000,000 the centre is 14,018,000,000 and the
        // width 36,000,000. The division is on integers, so an odd sum loses half a unit.
        const std::u16string text = texts::frequency_text(column == 0 ? (m_range.Base + m_range.Top) / 2
                                                                      : m_range.Top - m_range.Base);
        out.write(text.data(), text.size());
    }
    bool column_value(ULONG, LONG*) { return false; }

    // Half of the 1 MHz a pool gets around the anchor: an anchor of 14,000,000,000 gives the range
    // 13,999,500,000 to 14,000,500,000.
    static constexpr LONGLONG pool_half_width = 500000;

    // The numbers are the offsets that run_command_0 switches on, so an item moved or added here
    // must keep its pair there. The separator has no offset.
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Create Pool", 0);
        menu.add_separator();
        menu.add(u"Delete", 1);
    }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        switch (offset) {
        case 0:
            // A pool preset at the default range, or around the frequency view's anchor when the view owns
            // the menu, created on the server only when the sheet is confirmed.
            return run_command(context, u"Create Pool Failed", [&](HWND owner) {
                // Starts from a copy of the defaults, so what the operator edits in the sheet
                // doesn't change the defaults for the next pool.
                simple_properties<pool_data> holder{defaults().pool};
                if (const auto anchor = view_anchor(context))
                    holder.data.range = RANGE{*anchor - pool_half_width, *anchor + pool_half_width};
                // False means the sheet was not confirmed; returning from the lambda then leaves
                // the server untouched and the command still counts as handled.
                if (!run_creation_sheet<pool_general_page>(owner, u"Create Pool", holder))
                    return;
                POOLDATA record = to_record(holder.data);
                // CreatePool needs somewhere to put the new object. The reference is dropped when
                // the lambda ends, since this UI doesn't use the pool any further.
                krx::com::com_ptr<IPool> pool;
                com::check(object()->CreatePool(&record, pool.put()));
            });
        case 1:
            return delete_command(context, object(), u"Are you sure you want to delete this transponder?");
        default:
            // Reached only by an offset that menu_items_0 doesn't add; nothing is shown for it.
            return E_UNEXPECTED;
        }
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

private:
    // Filled by refresh together with m_name; zero until the first read, which is why column_text
    // calls check before using it.
    RANGE m_range{};
};

// The satellite: its name, description and icon, "Create Antenna", "Create Transponder" and "Delete", and its
// frequency view.
class CSatelliteUI : public CRecordBaseUI<CSatelliteUI, satellite_traits>,
                     public ProxyIConnectionPointBase<CSatelliteUI>,
                     public IConnectionPointContainerImpl<CSatelliteUI>,
                     public CProxyInformationEvents<CSatelliteUI>,
                     public IMenu2Impl<CSatelliteUI>,
                     public ICreateObjectPropertiesImpl<CSatelliteUI, CSatelliteProperties>,
                     public IItemStatusImpl<CSatelliteUI>,
                     public IViewableImpl<CSatelliteUI, ui::IViewable> {
public:
    // The connection point container is listed because this UI announces name changes: a view
    // finds the container by QueryInterface and then the event interface through the connection
    // point map below.
    BEGIN_COM_MAP(CSatelliteUI)
    COM_INTERFACE_ENTRY(IConnectionPointContainer)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IItemStatus)
    COM_INTERFACE_ENTRY(ui::IViewable)
    END_COM_MAP()

    BEGIN_CONNECTION_POINT_MAP(CSatelliteUI)
    CONNECTION_POINT_ENTRY(ui::IID_IInformationEvents)
    END_CONNECTION_POINT_MAP()

    // A name that a later read finds changed is announced to the views.
    void refresh() {
        SATELLITEDATA data{};
        com::check(object()->ReadData(&data));
        CoTaskMemFree(data.Contact);
        // The operator is kept for the column, while Contact is freed unread above. Each of the
        // record's texts is thus released exactly once, either by take_text or directly.
        m_operator = take_text(data.Operator);
        std::u16string name = take_text(data.Name);
        // last_refresh() is 0 on the first read, when m_name is still empty and any name would
        // seem changed; that read fills the cache silently. A later read that finds "B" where "A"
        // was cached fires, one that finds "A" again doesn't.
        const bool changed = last_refresh() != 0 && name != m_name;
        // Stored before the event goes out, so a listener that asks for the name in its handler
        // gets the new one. The comparison above needs the old value and so must come earlier.
        m_name = std::move(name);
        if (changed)
            fire_NameChanged(static_cast<IUnknown*>(object()), 0);
    }

    // The "Operator" column, no status.
    bool get_status(LONG*) { return false; }
    ULONG column_count() { return 1; }
    void column_name(ULONG, io::text::output_stream<WCHAR>& out) { out << u"Operator"; }
    void column_text(ULONG, io::text::output_stream<WCHAR>& out) {
        // Can itself lead to refresh and so to a NameChanged event while a column is being drawn,
        // not only when a name is asked for.
        check(false);
        out.write(m_operator.data(), m_operator.size());
    }
    bool column_value(ULONG, LONG*) { return false; }

    // Half of the 36 MHz given to a new transponder: an anchor of 12,500,000,000 gives
    // 12,482,000,000 to 12,518,000,000.
    static constexpr LONGLONG transponder_half_width = 18000000;

    // Offsets 0, 1 and 2 are matched by the cases of run_command_0; renumbering one side alone
    // would run the wrong command, with Delete among them.
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Create Antenna", 0);
        menu.add(u"Create Transponder", 1);
        menu.add_separator();
        menu.add(u"Delete", 2);
    }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        switch (offset) {
        case 0:
            // An antenna of the defaults that sees everything up to 1 THz, created when the sheet is
            // confirmed.
            return run_command(context, u"Create Antenna Failed", [&](HWND owner) {
                simple_properties<antenna_data> holder{defaults().antenna};
                // Replaces whatever list the defaults hold with one range. It is set before the
                // sheet opens, so the visibility page shows it and the operator can still narrow
                // it.
                holder.data.visibility = {RANGE{0, 1'000'000'000'000}};
                if (!run_creation_sheet<antenna_general_page, antenna_visibility_page>(
                        owner, u"Create Antenna", holder))
                    return;
                // Handed to to_record along with the data and declared ahead of the record, so it
                // outlives both the record and the server call that reads it.
                task_strings strings;
                ANTENNADATA record = to_record(holder.data, strings);
                krx::com::com_ptr<IAntenna> antenna;
                com::check(object()->CreateAntenna(&record, antenna.put()));
            });
        case 1:
            // Started from the frequency view, the new transponder is centred where the operator clicked.
            return run_command(context, u"Create Transponder Failed", [&](HWND owner) {
                // The defaults stand unless the menu was opened in the frequency view; only the
                // range is replaced then, and the other default values remain.
                simple_properties<transponder_data> holder{defaults().transponder};
                if (const auto anchor = view_anchor(context))
                    holder.data.range =
                        RANGE{*anchor - transponder_half_width, *anchor + transponder_half_width};
                if (!run_creation_sheet<transponder_general_page>(owner, u"Create Transponder", holder))
                    return;
                // Built only after the confirmation, so the record holds the operator's edits and
                // not the values the sheet opened with.
                task_strings strings;
                TRANSPONDERDATA record = to_record(holder.data, strings);
                krx::com::com_ptr<ITransponder> transponder;
                com::check(object()->CreateTransponder(&record, transponder.put()));
            });
        case 2:
            return delete_command(context, object(), u"Are you sure you want to delete this satellite?");
        default:
            return E_UNEXPECTED;
        }
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

    ULONG view_count() { return 1; }
    // The index is ignored, since view_count offers a single view. The view is given the server
    // object and not this UI.
    HRESULT create_view(ULONG, REFIID riid, void** result) {
        return create_satellite_view(object(), riid, result);
    }

private:
    // The operator's name from the last read, kept beside m_name so that the column and the name
    // come from the same record.
    std::u16string m_operator;
};

// The antenna: its name, description and icon, "Create Up Converter", "Create Down Converter" and "Delete",
// its properties (General and Visibility) and its RF tree.
class CAntennaUI : public CRecordBaseUI<CAntennaUI, antenna_traits>,
                   public IMenu2Impl<CAntennaUI>,
                   public ICreateObjectPropertiesImpl<CAntennaUI, CAntennaProperties>,
                   public IViewableImpl<CAntennaUI, ui::IViewable> {
public:
    BEGIN_COM_MAP(CAntennaUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    COM_INTERFACE_ENTRY(ui::IViewable)
    END_COM_MAP()

    // The RF tree.
    ULONG view_count() { return 1; }
    // Returns the creation's HRESULT as it is; this class adds no error box, unlike the menu
    // commands.
    HRESULT create_view(ULONG, REFIID riid, void** result) {
        return create_antenna_view(object(), riid, result);
    }

    // Below 10 GHz (compared unsigned) an up converter sits 75 MHz under the centre and a down converter
    // inverts.
    static constexpr std::uint64_t inverting_below = 10'000'000'000;
    // A transmit centre of 6,000,000,000 gives an up converter reference of 5,925,000,000. A
    // centre of 14,000,000,000 is used unchanged.
    static constexpr std::int64_t up_offset = 75'000'000;

    // The offsets pair with the cases of run_command_0, in the same order as on the satellite's
    // menu, with Delete last behind the separator.
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) {
        menu.add(u"Create Up Converter", 0);
        menu.add(u"Create Down Converter", 1);
        menu.add_separator();
        menu.add(u"Delete", 2);
    }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        switch (offset) {
        case 0:
            return run_command(context, u"Create Up Converter Failed", [&](HWND owner) {
                // Read first, because the preset depends on it: if the satellite can't be read,
                // the command fails before a sheet appears.
                const satellite_data satellite = satellite_of_antenna();
                simple_properties<up_converter_data> holder{defaults().up_converter};
                holder.data.rf_reference = satellite.tx_rf_center;
                // The comparison is strict, so exactly 10 GHz is not lowered. The cast makes a
                // negative centre a very large number, which therefore also counts as above the
                // limit.
                if (static_cast<std::uint64_t>(satellite.tx_rf_center) < inverting_below)
                    holder.data.rf_reference -= up_offset;
                if (!run_creation_sheet<up_converter_general_page>(owner, u"Create Up Converter", holder))
                    return;
                task_strings strings;
                UPCONVERTERDATA record = to_record(holder.data, strings);
                krx::com::com_ptr<IUpConverter> converter;
                com::check(object()->CreateUpConverter(&record, converter.put()));
            });
        case 1:
            return run_command(context, u"Create Down Converter Failed", [&](HWND owner) {
                const satellite_data satellite = satellite_of_antenna();
                simple_properties<down_converter_data> holder{defaults().down_converter};
                // The translation is the distance from the transmit to the receive side: a centre
                // of 6,000,000,000 and a translation of 2,225,000,000 give a reference of
                // 3,775,000,000.
                holder.data.rf_reference = satellite.tx_rf_center - satellite.translation;
                // The test uses the transmit centre and not the reference just computed, so both
                // converters of an antenna follow the same band decision. At or above the limit
                // the default inversion stays.
                if (static_cast<std::uint64_t>(satellite.tx_rf_center) < inverting_below)
                    holder.data.inversion = 1;
                if (!run_creation_sheet<down_converter_general_page>(owner, u"Create Down Converter", holder))
                    return;
                // Kept alive to the end of the lambda, past the CreateDownConverter call that is
                // given the record.
                task_strings strings;
                DOWNCONVERTERDATA record = to_record(holder.data, strings);
                krx::com::com_ptr<IDownConverter> converter;
                com::check(object()->CreateDownConverter(&record, converter.put()));
            });
        case 2:
            return delete_command(context, object(), u"Are you sure you want to delete this antenna?");
        default:
            return E_UNEXPECTED;
        }
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }

private:
    // The data of the antenna's satellite, read before any sheet is shown.
    satellite_data satellite_of_antenna() {
        // GetParent can succeed and still leave the pointer null; the test below turns that into
        // an exception before ReadData is called through it.
        krx::com::com_ptr<ISatellite> satellite;
        com::check(object()->GetParent(satellite.put()));
        if (!satellite)
            throw bad_pointer{};
        SATELLITEDATA record{};
        com::check(satellite->ReadData(&record));
        // Converts the raw record into the data form the presets work with; callers then take the
        // centre and translation from it without touching the server again.
        return from_record(record);
    }
};

// The base supplies the name and its timing through pool_traits; this class adds the menu and the
// property sheet, and needs no refresh of its own because it caches nothing but the name.
class CPoolUI : public CRecordBaseUI<CPoolUI, pool_traits>,
                public IMenu2Impl<CPoolUI>,
                public ICreateObjectPropertiesImpl<CPoolUI, CPoolProperties> {
public:
    BEGIN_COM_MAP(CPoolUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }
    // With a single item the offset is tested directly instead of in a switch; a second item would
    // need both a new offset and a new branch.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return delete_command(context, object(), u"Are you sure you want to delete this pool?");
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// A slot has no property sheet and no Delete: the one thing to do with it is to hand it back to
// the allocator that gave it out.
class CSlotUI : public CRecordBaseUI<CSlotUI, slot_traits>, public IMenu2Impl<CSlotUI> {
public:
    BEGIN_COM_MAP(CSlotUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Free", 0); }
    // The slot's allocator, read anew, frees it; the cache is left as it is.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return run_command(context, u"Free Failed", [&](HWND owner) {
            if (!confirmed(owner, u"Are you sure you want to free this slot?", u"Free Slot"))
                return;
            // The cached name doesn't include the allocator, and slot_traits::name releases that
            // reference at once, so the record has to be read again here.
            SLOTDATA data{};
            com::check(object()->ReadData(&data));
            // attach takes over the reference that ReadData returned without adding another, so it
            // is released exactly once when the lambda ends, also when a later step throws.
            krx::com::com_ptr<IKrxAllocator> allocator =
                krx::com::com_ptr<IKrxAllocator>::attach(data.Allocator);
            if (!allocator)
                throw bad_pointer{};
            krx::com::com_ptr<IKrxAllocated> allocated;
            // Free works on the allocated-object interface, so the slot is asked for it first; a
            // slot that doesn't offer it fails before the allocator is called.
            com::check(object()->QueryInterface(IID_IKrxAllocated, allocated.put_void()));
            com::check(allocator->Free(allocated.get()));
        });
    }
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// The converters: "Delete" for the converter itself, "Remove" (offset 100) for the one modem selected
// under it. M is the modem's interface, Model names the rest.
template <class T, class Traits, class M>
class CConverterUI : public CRecordBaseUI<T, Traits>,
                     public IMenu2Impl<T>,
                     public ICreateObjectPropertiesImpl<T, typename Traits::properties> {
public:
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Delete", 0); }
    // Offered in a separate menu from Delete. The offset 100 is far from 0, so a Remove that
    // arrived in run_command_0 would be refused and not taken for a deletion.
    void menu_items_1(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Remove", 100); }
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return delete_command(context, this->object(), Traits::delete_question);
    }
    HRESULT run_command_1(const MENUCONTEXT* context, UINT offset) {
        // The pair of the offset in menu_items_1. Anything else is refused before a question is
        // shown.
        if (offset != 100)
            return E_UNEXPECTED;
        // The texts and the removal call come from Traits, so the two converters share this one
        // sequence: question, selection test, interface query, removal. M decides which kind of
        // modem the selection must offer.
        return remove_command<M, typename Traits::server>(
            context, Traits::remove_question, Traits::remove_caption, Traits::remove_failure,
            [&](M* modem) { return Traits::remove(*this->object(), modem); });
    }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_NOTIMPL; }
};

// Inherits the ids, the server interface and name() from up_converter_traits, so one Traits
// argument serves both CRecordBaseUI and CConverterUI.
struct up_converter_commands : up_converter_traits {
    using properties = CUpConverterProperties;
    static constexpr const WCHAR* delete_question = u"Are you sure you want to delete this up-converter?";
    static constexpr const WCHAR* remove_question =
        u"Are you sure you want to remove the selected modulator from this upconverter?";
    static constexpr const WCHAR* remove_caption = u"Remove Modulator";
    static constexpr const WCHAR* remove_failure = u"Remove Modulator Failed";
    // Bridges the differently named server methods: CConverterUI calls remove on either struct,
    // and the typed modem parameter keeps a demodulator from being passed here.
    static HRESULT remove(IUpConverter& converter, IKwsModulator* modem) {
        return converter.RemoveModulator(modem);
    }
};
// Supplies the same members as up_converter_commands, which CConverterUI needs by exactly these
// names; a member missing here fails at compile time.
struct down_converter_commands : down_converter_traits {
    using properties = CDownConverterProperties;
    static constexpr const WCHAR* delete_question = u"Are you sure you want to delete this down-converter?";
    static constexpr const WCHAR* remove_question =
        u"Are you sure you want to remove the selected demodulator from this downconverter?";
    static constexpr const WCHAR* remove_caption = u"Remove Demodulator";
    static constexpr const WCHAR* remove_failure = u"Remove Demodulator Failed";
    static HRESULT remove(IDownConverter& converter, IKwsDemodulator* modem) {
        return converter.RemoveDemodulator(modem);
    }
};

// Passes itself as the first argument so that the shared bases can reach the final class. The
// interface map stays here because CConverterUI has none of its own.
class CUpConverterUI : public CConverterUI<CUpConverterUI, up_converter_commands, IKwsModulator> {
public:
    BEGIN_COM_MAP(CUpConverterUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()
};

// Differs from the up converter's class only in its arguments; an interface added to the shared
// base has to be entered in both maps.
class CDownConverterUI : public CConverterUI<CDownConverterUI, down_converter_commands, IKwsDemodulator> {
public:
    BEGIN_COM_MAP(CDownConverterUI)
    COM_INTERFACE_ENTRY(ui::IUIObject)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()
};

// The manager's UI: fixed names, its description and icon, and "Create Satellite".
class CManagerUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CManagerUI, IBandwidthManager>,
                   public IInformationImpl<CManagerUI>,
                   public IMenu2Impl<CManagerUI> {
public:
    // IUIObject is not listed, since the manager doesn't derive from CRecordBaseUI: it caches
    // nothing from a record and so has nothing to refresh.
    BEGIN_COM_MAP(CManagerUI)
    COM_INTERFACE_ENTRY(ui::IInformation)
    COM_INTERFACE_ENTRY(ui::IMenu2)
    END_COM_MAP()

    // Its one item for its own menu; any other kind of menu gets nothing and S_OK.
    HRESULT QueryMenu(const MENUCONTEXT* context, HMENU menu, UINT* position, UINT first,
                      UINT last) override {
        // The pointers are tested before context->kind is read. A null context thus gives
        // E_POINTER, even for a menu that would have received no items.
        if (!context || !menu || !position)
            return E_POINTER;
        // Only the low three bits decide: kind 8 passes because 8 & 7 is 0, while kind 1 returns
        // here with the menu and the position unchanged.
        if ((context->kind & 7) != 0)
            return S_OK;
        return IMenu2Impl<CManagerUI>::QueryMenu(context, menu, position, first, last);
    }
    void menu_items_0(const MENUCONTEXT*, menu_builder& menu) { menu.add(u"Create Satellite", 0); }
    // A satellite of the default values, created on the server only when the sheet is confirmed.
    HRESULT run_command_0(const MENUCONTEXT* context, UINT offset) {
        if (offset != 0)
            return E_UNEXPECTED;
        return run_command(context, u"Create Satellite Failed", [&](HWND owner) {
            // Works on a copy of the defaults, as the other creation commands do, and a cancelled
            // sheet leaves both the server and the defaults as they were.
            simple_properties<satellite_data> holder{defaults().satellite};
            if (!run_creation_sheet<satellite_general_page>(owner, u"Create Satellite", holder))
                return;
            task_strings strings;
            SATELLITEDATA record = to_record(holder.data, strings);
            krx::com::com_ptr<ISatellite> satellite;
            com::check(object()->CreateSatellite(&record, satellite.put()));
        });
    }
    // No items are added for these kinds of menu, so a command from one of them is answered as
    // unexpected, the same result as an unknown offset gets above.
    HRESULT run_command_1(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    HRESULT run_command_4(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    HRESULT run_command_5(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }
    HRESULT run_command_6(const MENUCONTEXT*, UINT) { return E_UNEXPECTED; }

    // Both wordings are resource strings, so no check is needed and the name doesn't depend on the
    // server.
    void query_name(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(alternative ? IDS_MANAGER_LONG_NAME : IDS_MANAGER_NAME, buffer, length);
    }
    void query_description(bool alternative, WCHAR* buffer, UINT length) {
        refuse_empty(length);
        load_string(alternative ? IDS_MANAGER_LONG_DESCRIPTION : IDS_MANAGER_DESCRIPTION, buffer, length);
    }
    HICON query_icon(DWORD, int cx, int cy) { return load_icon(IDI_MANAGER, cx, cy); }
};

// Builds a CRecordUI from the traits alone, for the objects that have no commands. Naming the
// server interface through Traits keeps the class and the interface it works on from drifting
// apart.
template <class Traits>
HRESULT create_record_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CRecordUI<Traits>, typename Traits::server>::create(object, outer, inner);
}

} // namespace

// The UI classes live in the unnamed namespace, so the functions from here on are the way other
// code obtains them. Each passes its three arguments through unchanged and returns the HRESULT of
// create.
HRESULT create_manager_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CManagerUI, IBandwidthManager>::create(object, outer, inner);
}
// Here create is found through CInstanceUI, the base that CRecordBaseUI brings in, so the base and
// its server interface needn't be spelled out again.
HRESULT create_satellite_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CSatelliteUI::create(object, outer, inner);
}
HRESULT create_antenna_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CAntennaUI::create(object, outer, inner);
}
HRESULT create_transponder_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CTransponderUI::create(object, outer, inner);
}
HRESULT create_pool_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CPoolUI::create(object, outer, inner);
}
HRESULT create_slot_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CSlotUI::create(object, outer, inner);
}
HRESULT create_up_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CUpConverterUI::create(object, outer, inner);
}
HRESULT create_down_converter_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CDownConverterUI::create(object, outer, inner);
}
// The links and the carrier go through create_record_ui; giving one of them a menu or a view would
// take a class of its own, as the antenna has.
HRESULT create_antenna_link_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<antenna_link_traits>(object, outer, inner);
}
HRESULT create_modem_link_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<modem_link_traits>(object, outer, inner);
}
HRESULT create_carrier_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return create_record_ui<carrier_traits>(object, outer, inner);
}

} // namespace bandwidth_console
