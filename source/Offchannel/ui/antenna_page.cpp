// The out-of-band part of every antenna's UI: its properties object, which holds the copy of the antenna's
// modulators' configurations read from the out-of-band manager and writes it back on Apply, and the
// "Out of band" page (template 102) that edits the copy.
#include "channel_config.h"
#include "uis.h"

#include "offchannel_resource_ids.h"
#include "values.h"

#include <panekit/dialogs.h>
#include <panekit/panekit.h>
#include <panekit/templates.h>

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>

#include <Bandwidth/bandwidth.h>
#include <Offchannel/offchannel.h>
#include <krx/com/ptr.h>
#include <modulekit/service_contract.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/registry.h>
#include <win/servprov.h>
#include <win/winuser.h>

#include <string>
#include <utility>
#include <vector>

namespace offchannel_console {

namespace {

using krx::com::com_ptr;

// The equipment console's stored-configurations page keeps its widths here too: the key is only opened.
constexpr const WCHAR* widths_key = u"Software\\Tarnwick\\KRX\\3.0\\pelc\\configs_page";
// Indexed by column number, like built_in_widths and the captions in on_init_dialog: entry 0
// belongs to the name column and entry 1 to the configuration column, so the three lists must keep
// the same order.
constexpr const WCHAR* width_values[2] = {u"NameColumnWidth", u"ConfigColumnWidth"};
// Used when the columns are inserted; a column keeps this width when the registry has no usable
// value for it.
constexpr int built_in_widths[2] = {192, 96};

// A QueryInterface refusal, raised without the thread's error information (which belongs to an earlier
// call).
template <class I>
com_ptr<I> query(IUnknown* object, REFIID iid) {
    // The interface type and iid are passed separately and put_void is untyped, so the compiler
    // can't catch a mismatch: the caller must pass the IID that belongs to I.
    com_ptr<I> result;
    if (HRESULT hr = object->QueryInterface(iid, result.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    // A success code with a null pointer counts as a failure too, so callers can use the result
    // without testing it.
    if (!result)
        throw bad_pointer{};
    return result;
}

// For out pointers of calls that reported success: a null one becomes an exception here instead of
// a crash at the next step.
template <class T>
T* not_null(T* p) {
    if (!p)
        throw bad_pointer{};
    return p;
}

// The out-of-band manager of the antenna's server: satellite, bandwidth manager, its module's site, the
// server's service provider, the manager. Taken afresh for every read and write.
com_ptr<IOffchannelManager> manager_of(IAntenna* antenna) {
    // Each step needs the object from the step before, and the local pointers hold those
    // references until the function ends. A failing or null step throws, so a returned manager is
    // never null.
    com_ptr<ISatellite> satellite;
    com::check(antenna->GetParent(satellite.put()));
    not_null(satellite.get());
    com_ptr<IBandwidthManager> bandwidth;
    com::check(satellite->GetParent(bandwidth.put()));
    not_null(bandwidth.get());
    auto control = query<IServiceControl>(bandwidth.get(), IID_IServiceControl);
    com_ptr<IServiceSite> site;
    com::check(control->GetSite(site.put()));
    not_null(site.get());
    com_ptr<IServiceProvider> provider;
    com::check(site->GetObjectService(IID_IServiceProvider, provider.put_void()));
    not_null(provider.get());
    com_ptr<IOffchannelManager> manager;
    com::check(provider->QueryService(CLSID_OffchannelManager, IID_IOffchannelManager, manager.put_void()));
    not_null(manager.get());
    return manager;
}

// The record is reset after the free, so a second call on it would only free null.
void free_ranges(RANGEARRAY& ranges) noexcept {
    CoTaskMemFree(ranges.Items);
    ranges = RANGEARRAY{};
}

// Everything an antenna's state record holds.
struct held_antenna_state {
    // Zeroed at the start, so the destructor finds null pointers and zero counts if ReadState
    // fails before filling anything in.
    ANTENNASTATE value{};
    held_antenna_state() = default;
    // A copy would hold the same raw pointers, and both destructors would then release and free
    // them.
    held_antenna_state(const held_antenna_state&) = delete;
    held_antenna_state& operator=(const held_antenna_state&) = delete;
    ~held_antenna_state() {
        if (value.Object)
            value.Object->Release();
        CoTaskMemFree(value.Data.Name);
        CoTaskMemFree(value.Data.Operator);
        CoTaskMemFree(value.Data.Contact);
        free_ranges(value.Data.Visibility);
        free_ranges(value.Data.BwRestriction);
        // Items is tested along with Count, so a count without a block is skipped. Whatever an
        // entry holds is released first, because the entry itself lives in the block freed after
        // the loop.
        for (UINT i = 0; value.UpConverters.Items && i < value.UpConverters.Count; ++i) {
            UPCONVERTERSTATE& up = value.UpConverters.Items[i];
            if (up.Object)
                up.Object->Release();
            CoTaskMemFree(up.Data.Name);
            for (UINT m = 0; up.Modulators.Items && m < up.Modulators.Count; ++m)
                if (up.Modulators.Items[m])
                    up.Modulators.Items[m]->Release();
            CoTaskMemFree(up.Modulators.Items);
        }
        CoTaskMemFree(value.UpConverters.Items);
        for (UINT i = 0; value.DownConverters.Items && i < value.DownConverters.Count; ++i) {
            DOWNCONVERTERSTATE& down = value.DownConverters.Items[i];
            if (down.Object)
                down.Object->Release();
            CoTaskMemFree(down.Data.Name);
            for (UINT d = 0; down.Demodulators.Items && d < down.Demodulators.Count; ++d)
                if (down.Demodulators.Items[d])
                    down.Demodulators.Items[d]->Release();
            CoTaskMemFree(down.Demodulators.Items);
        }
        CoTaskMemFree(value.DownConverters.Items);
    }
};

// The configurations the manager returned, taken over item by item (modulator references and extra
// blocks), then the items block freed.
std::vector<channel_config> take_configs(OBS_CHANNEL_CONFIG_ARRAY& array) {
    std::vector<channel_config> taken;
    // An exception is kept here instead of leaving at once, so the loop still reaches the
    // remaining items and releases what they hold.
    std::exception_ptr failure;
    try {
        taken.reserve(array.Count);
    } catch (...) {
        failure = std::current_exception();
    }
    for (ULONG i = 0; array.Items && i < array.Count; ++i) {
        OBS_CHANNEL_CONFIG& item = array.Items[i];
        channel_config config;
        // Attaching takes over the reference the array already holds, without adding one. If the
        // item doesn't get into the result, config releases it at the end of this pass.
        config.modulator = com_ptr<IKwsModulator>::attach(item.Modulator);
        item.Modulator = nullptr;
        // After a failure the values are no longer copied, but the reference above and the block
        // below are still dealt with for each remaining item.
        if (!failure) {
            try {
                config.enabled = item.Enabled != 0;
                config.bit_rate = item.BitRate;
                config.power = item.Power;
                if (item.Extra.Data && item.Extra.Size)
                    config.extra.assign(item.Extra.Data, item.Extra.Data + item.Extra.Size);
                taken.push_back(std::move(config));
            } catch (...) {
                failure = std::current_exception();
            }
        }
        // The vector has its own copy of the bytes by now, so the manager's block is freed whether
        // or not the copying worked.
        CoTaskMemFree(item.Extra.Data);
        item.Extra = KWS_EXTRA{};
    }
    CoTaskMemFree(array.Items);
    array = OBS_CHANNEL_CONFIG_ARRAY{};
    // Rethrown only once the array is empty; the items taken so far are destroyed with the vector,
    // and the caller gets either the full list or the exception.
    if (failure)
        std::rethrow_exception(failure);
    return taken;
}

class CAntennaOobProperties;

// A list row's index is also the index of its item in owner()->configs(). Sorting the list, or
// adding or removing rows on one side only, would make the buttons act on the wrong modulator.
template <class T, class TProperties>
class CAntennaOobPage : public CBasePropertyPage<T, TProperties, IDD_OUT_OF_BAND> {
    using base = CBasePropertyPage<T, TProperties, IDD_OUT_OF_BAND>;

public:
    using base::base;

    void on_init_dialog() {
        m_list = GetDlgItem(this->m_hWnd, IDC_CONFIG_LIST);
        // A zero mask in wParam makes the message apply to all extended styles, so the list ends
        // up with exactly these two.
        SendMessageW(m_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        const WCHAR* captions[2] = {u"Name", u"Config"};
        for (int c = 0; c < 2; ++c) {
            LVCOLUMNW column{};
            column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
            column.fmt = LVCFMT_LEFT;
            column.cx = built_in_widths[c];
            column.pszText = const_cast<WCHAR*>(captions[c]);
            SendMessageW(m_list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(c),
                         reinterpret_cast<LPARAM>(&column));
        }
        HKEY key = nullptr;
        // Without the key the built-in widths stay.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, widths_key, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return;
        for (int c = 0; c < 2; ++c) {
            // Set again on each pass, because RegQueryValueExW overwrites size with the number of
            // bytes it found.
            DWORD type = 0, value = 0, size = sizeof value;
            // The type and size must both fit a DWORD, or the column is left alone. Only the low
            // 16 bits are used: a stored 0x000100C0 gives 192.
            if (RegQueryValueExW(key, width_values[c], nullptr, &type, reinterpret_cast<BYTE*>(&value),
                                 &size) == ERROR_SUCCESS &&
                type == REG_DWORD && size == sizeof value)
                SendMessageW(m_list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(c),
                             static_cast<LPARAM>(value & 0xFFFF));
        }
        RegCloseKey(key);
    }

    // Reads the widths from the list control, so that window must still exist here. They are
    // stored whether or not the page's changes were applied.
    void on_destroy() {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, widths_key, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS)
            return;
        for (int c = 0; c < 2; ++c) {
            const auto width =
                static_cast<DWORD>(SendMessageW(m_list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0));
            RegSetValueExW(key, width_values[c], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&width),
                           sizeof width);
        }
        RegCloseKey(key);
    }

    // The list from the properties' copy, in its order, while the page is active (loading: no change
    // reported); an error shows under the list.
    void load_controls() {
        this->m_current = IDC_CONFIG_LIST;
        // Old rows go first, since the loop below inserts the full list again.
        SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0);
        const std::vector<channel_config>& configs = this->owner()->configs();
        for (std::size_t i = 0; i < configs.size(); ++i) {
            // A local, writable string because pszText isn't const; the control copies the text
            // while it handles the insert message.
            std::u16string name = name_of(configs[i].modulator.get());
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(i);
            item.pszText = name.data();
            const auto row =
                static_cast<int>(SendMessageW(m_list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            // The control answers -1 when it can't insert. Going on would shift later rows away
            // from their items.
            if (row < 0)
                throw not_expected{};
            // The second column can be filled only once the row exists.
            set_config_text(row, configs[i]);
        }
    }

    // Only the rows go; the edited items stay in the properties object, and load_controls builds
    // the rows from them again.
    void on_kill_active() { SendMessageW(m_list, LVM_DELETEALLITEMS, 0, 0); }

    bool on_message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
            // This is -1 when no row is selected; enable, disable and properties all turn that
            // into no action through config_at.
            const int row = selected_row();
            switch (LOWORD(wParam)) {
            case IDC_ENABLE:
                enable(row);
                return true;
            case IDC_DISABLE:
                disable(row);
                return true;
            case IDC_PROPERTIES:
                properties(row);
                return true;
            default:
                return false;
            }
        }
        if (message != WM_NOTIFY)
            return false;
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (!header || header->idFrom != static_cast<UINT_PTR>(IDC_CONFIG_LIST))
            return false;
        if (header->code == LVN_ITEMCHANGED) {
            // The cast relies on the notification code: a list view sends LVN_ITEMCHANGED with an
            // NMLISTVIEW, whose first member is the NMHDR tested above.
            item_changed(*reinterpret_cast<const NMLISTVIEW*>(lParam));
            result = 0;
            return true;
        }
        // The click selected the row first; a click outside the rows leaves none selected.
        if (header->code == NM_DBLCLK) {
            const int row = selected_row();
            // An enabled item opens its settings, a disabled one goes through enabling, and with
            // no row selected config_at gives null and nothing happens.
            if (const channel_config* config = config_at(row))
                config->enabled ? properties(row) : enable(row);
            result = 0;
            return true;
        }
        return false;
    }

private:
    // "unknown" when the modulator has no UI or no name.
    static std::u16string name_of(IKwsModulator* modulator) {
        WCHAR name[260] = {};
        com_ptr<ui::IInformation> information;
        if (!modulator || FAILED(QueryInstanceUI(modulator, ui::IID_IInformation, information.put_void())) ||
            !information || FAILED(information->QueryName(0x80000000, name, 260)))
            return u"unknown";
        // Ends the string even if the name filled all 260 characters.
        name[259] = 0;
        return std::u16string(name);
    }

    void set_config_text(int row, const channel_config& config) {
        // The record only borrows from config, which outlives this call.
        std::u16string text = config_text(config.record());
        LVITEMW item{};
        item.iSubItem = 1;
        item.pszText = text.data();
        SendMessageW(m_list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }

    int selected_row() const {
        // Starting at -1 makes the search include row 0; the result is -1 when nothing is
        // selected.
        return static_cast<int>(SendMessageW(m_list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1),
                                             static_cast<LPARAM>(LVNI_SELECTED)));
    }

    // The pointer leads into the properties' own vector, so edits through it change what save will
    // write. Don't keep it across a load, which replaces the vector's contents.
    channel_config* config_at(int row) const {
        std::vector<channel_config>& configs = this->owner()->configs();
        if (row < 0 || static_cast<std::size_t>(row) >= configs.size())
            return nullptr;
        return &configs[static_cast<std::size_t>(row)];
    }

    void enable_buttons(bool enable, bool disable, bool properties) {
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_ENABLE), enable ? TRUE : FALSE);
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_DISABLE), disable ? TRUE : FALSE);
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_PROPERTIES), properties ? TRUE : FALSE);
    }

    // Only a change of the selected bit counts; a focus change alone leaves both flags equal and
    // the buttons as they are. Selecting a disabled item allows just Enable, an enabled one
    // Disable and Properties, and losing the selection turns all three off.
    void item_changed(const NMLISTVIEW& change) {
        const bool was = (change.uOldState & LVIS_SELECTED) != 0;
        const bool is = (change.uNewState & LVIS_SELECTED) != 0;
        if (is && !was) {
            const channel_config* config = config_at(change.iItem);
            const bool enabled = config && config->enabled;
            enable_buttons(config && !enabled, enabled, enabled);
        } else if (was && !is) {
            enable_buttons(false, false, false);
        }
    }

    // The modem's state, then its UI's default extra block, for an item that holds nothing yet. A failing
    // state read is ignored; a failing extra UI shows under the list and the item goes without a block.
    void prepare_defaults(channel_config& config) {
        // One value that is set is enough to keep the item as it is: a bit rate of 0 with a power
        // of -5 is not overwritten. This also preserves the settings of an item that was disabled
        // earlier.
        if (config.bit_rate != 0 || config.power != 0 || !config.extra.empty())
            return;
        KWS_MOD_STATE state{};
        if (SUCCEEDED(config.modulator->GetKwsModState(&state))) {
            config.bit_rate = state.BitRate;
            config.power = state.Power;
            if (state.Extra.Data && state.Extra.Size)
                config.extra.assign(state.Extra.Data, state.Extra.Data + state.Extra.Size);
        }
        // Runs after a failed read too, where the zeroed state leaves null to free unless the call
        // stored a block.
        CoTaskMemFree(state.Extra.Data);
        if (!config.extra.empty())
            return;
        com_ptr<ui::IKwsExtraUI> extra_ui;
        // The item may stay without a block; the channel dialog then opens with its IDC_EXTRA
        // button greyed.
        if (FAILED(QueryInstanceUI(config.modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void())) ||
            !extra_ui)
            return;
        try {
            ULONG size = 0;
            com::check(extra_ui->GetExtraSize(&size));
            if (size == 0)
                return;
            // Filled separately and moved in only on success, so a failing call can't leave a
            // half-written block in the item.
            std::vector<BYTE> block(size);
            com::check(extra_ui->GetDefaultExtra(block.data(), size));
            config.extra = std::move(block);
        } catch (const ::error& e) {
            this->m_current = IDC_CONFIG_LIST;
            this->show_under_current(e);
        }
    }

    // Rewrites just the one cell, which keeps the rows and the selection, and marks the page as
    // modified; nothing reaches the manager until save runs.
    void changed(int row, const channel_config& config) {
        set_config_text(row, config);
        this->set_modified();
    }

    void enable(int row) {
        channel_config* config = config_at(row);
        if (!config || config->enabled)
            return;
        // The defaults go into the item itself, not the working copy, so they remain there if the
        // dialog is cancelled, with the item still disabled.
        prepare_defaults(*config);
        channel_config copy = *config;
        if (!edit_channel(this->m_hWnd, copy))
            return;
        // Set only after OK, so a cancelled dialog leaves the item disabled and the page
        // unmodified.
        copy.enabled = true;
        *config = std::move(copy);
        changed(row, *config);
    }

    void disable(int row) {
        channel_config* config = config_at(row);
        if (!config || !config->enabled)
            return;
        if (MessageBoxW(this->m_hWnd,
                        u"Disabling out-of-band switching will loose all settings.\nAre You Sure?",
                        u"Confirmation", MB_ICONWARNING | MB_YESNO) != IDYES)
            return;
        // The item stays in the vector with its flag cleared, so row numbers still match and save
        // sends it with Enabled as 0.
        config->enabled = false;
        changed(row, *config);
    }

    void properties(int row) {
        channel_config* config = config_at(row);
        if (!config || !config->enabled)
            return;
        channel_config copy = *config;
        if (!edit_channel(this->m_hWnd, copy))
            return;
        *config = std::move(copy);
        changed(row, *config);
    }

    // Null until on_init_dialog; the other methods rely on that having run first.
    HWND m_list = nullptr;
};

// Owns the one working copy: load fills it from the manager, the page edits it in place through
// configs(), and save sends it back.
class CAntennaOobProperties : public CComObjectRootEx<CComSingleThreadModel>,
                              public CBaseProperties<CAntennaOobProperties, IAntenna> {
public:
    BEGIN_COM_MAP(CAntennaOobProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    // The modulators of every up-converter in the state record's order, their configurations read; the
    // copy is replaced only when all of it was read.
    void load() {
        com_ptr<IOffchannelManager> manager = manager_of(server());
        // Keeps the modulators referenced while the raw pointers collected below are in use, so it
        // must live until GetModulatorConfigs returns.
        held_antenna_state state;
        com::check(server()->ReadState(2, &state.value));
        std::vector<IKwsModulator*> modulators;
        // Flattens the converters into one list: two up-converters with 2 and 1 modulators give
        // three entries, the last from the second converter. Down-converters are not asked about.
        for (UINT i = 0; state.value.UpConverters.Items && i < state.value.UpConverters.Count; ++i) {
            const MODULATORARRAY& list = state.value.UpConverters.Items[i].Modulators;
            for (UINT m = 0; list.Items && m < list.Count; ++m)
                modulators.push_back(list.Items[m]);
        }
        KWS_MODULATOR_ARRAY request{static_cast<UINT>(modulators.size()), modulators.data()};
        OBS_CHANNEL_CONFIG_ARRAY answer{};
        com::check(manager->GetModulatorConfigs(&request, &answer));
        // Frees the answer as it goes; if it throws, the assignment doesn't happen and the former
        // copy stays.
        m_configs = take_configs(answer);
    }

    // The whole copy, enabled and disabled items alike.
    void save() {
        com_ptr<IOffchannelManager> manager = manager_of(server());
        // The records borrow modulators and extra blocks from m_configs, so there is nothing to
        // release here, but m_configs must not change before the call returns.
        std::vector<OBS_CHANNEL_CONFIG> items;
        items.reserve(m_configs.size());
        for (const channel_config& config : m_configs)
            items.push_back(config.record());
        OBS_CHANNEL_CONFIG_ARRAY request{static_cast<ULONG>(items.size()), items.data()};
        com::check(manager->SetModulatorConfigs(&request));
    }

    UINT page_count() { return 1; }
    // The index is ignored because page_count reports a single page.
    HPROPSHEETPAGE create_page(UINT) {
        return CSimplePage<CAntennaOobProperties, CAntennaOobPage>::create(this);
    }

    // Returned by reference on purpose: the page's edits must land in the same vector that save
    // reads.
    std::vector<channel_config>& configs() { return m_configs; }

private:
    std::vector<channel_config> m_configs;
};

// Holds no state of its own; it offers ICreateObjectProperties, with CAntennaOobProperties as the
// class to create.
class CAntennaUI : public CComObjectRootEx<CComSingleThreadModel>,
                   public CInstanceUI<CAntennaUI>,
                   public ICreateObjectPropertiesImpl<CAntennaUI, CAntennaOobProperties> {
public:
    BEGIN_COM_MAP(CAntennaUI)
    COM_INTERFACE_ENTRY(ui::ICreateObjectProperties)
    END_COM_MAP()
};

} // namespace

// The way in from outside: the classes above sit in an unnamed namespace and can't be named in
// other source files.
HRESULT create_antenna_ui(IUnknown* object, IUnknown* outer, IUnknown** inner) {
    return CInstanceUI<CAntennaUI>::create(object, outer, inner);
}

} // namespace offchannel_console
