// The in-band properties of a managed subnet: Revert reads the extension's data once into the working copy,
// Apply writes the whole copy back (also when nothing changed), and the pages edit the copy in between. A
// subnet without the extension gets no pages and nothing is written for it.
//
// Its pages: "In Band" (the home state and the three modems), "Policy" (policy_page.h), "Distribution
// Lists" (distribution_page.h) and "S.A.S." (the extra block per frequency domain).
#include "subnet_properties.h"

#include "onchannel_resource_ids.h"
#include "distribution_page.h"
#include "modem_extra.h"
#include "modem_select.h"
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

#include <Bandwidth/bandwidth.h>
#include <Onchannel/onchannel.h>
#include <system/krx.h>
#include <system/object_service.h>
#include <xolm/xolm_shared.h>
#include <win/combaseapi.h>
#include <win/commctrl.h>
#include <win/winuser.h>

#include <algorithm>
#include <array>

namespace onchannel_console {

using krx::com::com_ptr;

namespace {

// Takes the pointer by reference so that it can null the record's own field; a field already null
// is left as it is, which lets release run over a partly filled record.
template <class I>
void release_face(I*& face) noexcept {
    if (face)
        face->Release();
    face = nullptr;
}

} // namespace

// Builds the working copy from a record that stays the caller's: nothing in r is freed or changed
// here, so load can let held_record release it afterwards. A null DomainExtras gives no entries
// whatever DomainExtraCount says. The order of the array is kept, since the S.A.S. page shows and
// writes back the entries by position.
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

// Frees a record whose blocks and interface pointers belong to it, as GetPolicy's does. It must
// not be run on the record inside a subnet_record, whose pointers are borrowed from the working
// copy. CoTaskMemFree accepts null, so absent blocks need no test.
void release(IBS_SUBNET_DATA& r) noexcept {
    CoTaskMemFree(r.Home.Extra.Data);
    release_face(r.Home.Modulator);
    release_face(r.Home.Demodulator);
    release_face(r.Modulator);
    if (r.DomainExtras)
        for (ULONG i = 0; i < r.DomainExtraCount; ++i) {
            // What each element holds has to go before the array itself, because the count and the
            // pointers are read out of that array.
            release_face(r.DomainExtras[i].Provider);
            CoTaskMemFree(r.DomainExtras[i].Extra.Data);
        }
    CoTaskMemFree(r.DomainExtras);
    release(r.Policy);
    // Blanks the count and the pointers together, so a second release of the same record finds
    // nothing to free.
    r = IBS_SUBNET_DATA{};
}

// Builds the record for SetPolicy as a view on d: the interface pointers are borrowed without a
// reference of their own and the home block points straight into d.home_extra. So d must outlive
// this object and must not change while the record is in use. save meets this by keeping the
// record local and passing its member data.
subnet_record::subnet_record(const onchannel_subnet_data& d) : m_policy(d.policy) {
    IBS_SUBNET_DATA& r = m_record;
    // An empty block goes out as size 0 with a null pointer, not with whatever data() gives for an
    // empty vector. The const_cast only fits the record's field type; the bytes stay those of d.
    r.Home.Extra = {static_cast<ULONG>(d.home_extra.size()),
                    d.home_extra.empty() ? nullptr : const_cast<BYTE*>(d.home_extra.data())};
    r.Home.Power = d.home_power;
    r.Home.BitRate = d.home_bit_rate;
    r.Home.Frequency = d.home_frequency;
    r.Home.Modulator = d.downlink_modulator.get();
    r.Home.Demodulator = d.uplink_demodulator.get();
    r.Modulator = d.remote_modulator.get();

    // Room for every block is made before the first is added, so the vector does not move its
    // elements while the loop collects pointers to their bytes.
    m_extra_blocks.reserve(d.extras.size());
    for (const domain_extra& e : d.extras) {
        // The block is copied, unlike the home block, and the copy lives in m_extra_blocks. The
        // record's pointer to it is therefore good for as long as this object exists.
        std::vector<BYTE>& block = m_extra_blocks.emplace_back(e.extra);
        m_extras.push_back(
            {e.provider.get(), {static_cast<ULONG>(block.size()), block.empty() ? nullptr : block.data()}});
    }
    // Taken only after the loop, as push_back may move the array while it grows. Two entries give
    // count 2 and a pointer to the first; no entries give 0 and null.
    r.DomainExtraCount = static_cast<ULONG>(m_extras.size());
    r.DomainExtras = m_extras.empty() ? nullptr : m_extras.data();

    // A shallow copy: what the policy part points to stays owned by m_policy, which the
    // initializer list built from d.policy before this body ran.
    r.Policy = *m_policy.get();
}

namespace {

// A GetPolicy record freed on the way out.
struct held_record {
    // Starts zeroed, so the destructor has nothing to free when GetPolicy fails without filling
    // anything in. It also runs when copy_of throws half way.
    IBS_SUBNET_DATA value{};
    ~held_record() { release(value); }
};

// 64-bit frequencies: a Ku-band carrier lies above 2^32 Hz.
struct home_frequency_traits {
    using value_type = std::int64_t;
    // Factor 1 and offset 0: the stored integer is the frequency in hertz itself, with no scaling.
    // 14 GHz is held as 14000000000, where 32 bits end at 4294967295.
    static constexpr decimal factor = decimal(1);
    static constexpr decimal offset = decimal();
    static constexpr unit_table table = units::frequency;
    // The value already has the target width, so only the sign is checked: 0 passes, -1 throws.
    static value_type narrow(std::int64_t value) {
        if (value < 0)
            throw text::integer_overflow{};
        return value;
    }
};
using frequency_value = number<home_frequency_traits>;
using power_value = number<service::power_traits>;

// Thrown by satellite_of when the modulator answers but has no modem site, so that the operator
// reads this text and not a plain pointer error.
struct unlinked_modulator_error : static_error_impl<unlinked_modulator_error> {
    static constexpr const WCHAR* text = u"Modulator not linked to up-converter";
};

// QueryInterface that either gives a non-null pointer or throws. Callers use the result at once
// without a test, and they rely on the null check of object as well: satellite_of passes on
// parents it has not tested.
template <class I>
com_ptr<I> query(IUnknown* object, const IID& iid) {
    if (!object)
        throw bad_pointer{};
    com_ptr<I> result;
    if (HRESULT hr = object->QueryInterface(iid, result.put_void()); FAILED(hr))
        com::raise(hr, nullptr);
    if (!result)
        throw bad_pointer{};
    return result;
}

// Walks from the enumerator's present position to its end, one object per step. The pointer given
// to each is borrowed for that call; whoever wants to keep the object has to take an interface of
// its own from it, as the callers do through query. An exception from each ends the walk and goes
// on to the caller.
template <class Each>
void for_each_object(IEnumUnknown* items, Each&& each) {
    if (!items)
        throw bad_pointer{};
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG fetched = 0;
        // A failure of Next throws inside check, while a success code other than S_OK, such as
        // S_FALSE at the end, ends the loop. The test of fetched also ends it when S_OK comes
        // without an object.
        if (com::check(items->Next(1, item.put(), &fetched)) != S_OK || fetched == 0)
            return;
        each(item.get());
    }
}

// The name a modem shows: its UI's alternative name, "unknown object" without one, empty for none.
std::u16string modem_name(IUnknown* modem) {
    // Nothing here raises a COM failure: a modem that cannot name itself costs only its label, and
    // the page still loads. domain_name does the opposite and throws.
    if (!modem)
        return {};
    com_ptr<ui::IInformation> information;
    WCHAR name[260] = {};
    if (FAILED(QueryInstanceUI(modem, ui::IID_IInformation, information.put_void())) || !information ||
        FAILED(information->QueryName(0x80000000u, name, 260)))
        return u"unknown object";
    // Ends the text at index 259 even if the name filled the whole buffer, because the conversion
    // to a string reads up to the first zero.
    name[259] = 0;
    return name;
}

// The satellite of a remote modulator: its modem site's up-converter, antenna and satellite.
com_ptr<ISatellite> satellite_of(IKwsIbModulator* modulator) {
    // Climbs from the site to the up-converter, the antenna and the satellite. Only a missing site
    // has its own error; a missing parent further up shows as bad_pointer, from query's null check
    // or the test at the end. The result is never null.
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    if (!site)
        throw unlinked_modulator_error{};
    com_ptr<IModulatorSite> modulator_site = query<IModulatorSite>(site.get(), IID_IModulatorSite);
    com_ptr<IUpConverter> converter;
    com::check(modulator_site->GetParent(converter.put()));
    com_ptr<IAntenna> antenna;
    com::check(query<IUpConverter>(converter.get(), IID_IUpConverter)->GetParent(antenna.put()));
    com_ptr<ISatellite> satellite;
    com::check(query<IAntenna>(antenna.get(), IID_IAntenna)->GetParent(satellite.put()));
    if (!satellite)
        throw bad_pointer{};
    return satellite;
}

// The "In Band" page (template 107): the home state, its extra block, and the three modems.
template <class T, class TProperties>
class in_band_page : public CBasePropertyPage<T, TProperties, IDD_IN_BAND> {
public:
    using CBasePropertyPage<T, TProperties, IDD_IN_BAND>::CBasePropertyPage;

    // The button for the extra block is usable only while there is a block to edit, so its state
    // has to be set again whenever the block appears or goes, as automatic_update does.
    void on_init_dialog() { enable_extra(); }

    // Fills the controls from the working copy. Missing modem names do not stop it, but show_extra
    // throws when a remote modulator with a non-empty block has no extra UI, and the names are
    // then not written.
    void load_controls() {
        const onchannel_subnet_data& d = this->owner()->data;
        this->put(IDC_HOME_POWER, power_value{d.home_power});
        this->put(IDC_HOME_BITRATE, bit_rate_value{d.home_bit_rate});
        this->put(IDC_HOME_FREQUENCY, frequency_value{d.home_frequency});
        show_extra();
        show_names();
    }
    // Takes back only the three typed numbers; the modems and the extra block went into the
    // working copy when they were chosen. The fields are read one after another, so a bit rate
    // that does not parse throws after the power was stored and before the frequency is read.
    void save_controls() {
        onchannel_subnet_data& d = this->owner()->data;
        d.home_power = take<power_value>(IDC_HOME_POWER, false);
        d.home_bit_rate = take<bit_rate_value>(IDC_HOME_BITRATE, true);
        d.home_frequency = take<frequency_value>(IDC_HOME_FREQUENCY, true);
    }

    // Edit controls report EN_CHANGE for text set by the program too, hence the loading test:
    // without it, filling the page would mark it as modified. The answer is false in every case,
    // also for a command that was acted on.
    bool on_message(UINT message, WPARAM wParam, LPARAM, LRESULT&) {
        if (message != WM_COMMAND || this->loading())
            return false;
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (code == EN_CHANGE && (id == IDC_HOME_POWER || id == IDC_HOME_BITRATE || id == IDC_HOME_FREQUENCY))
            this->set_modified();
        else if (code == BN_CLICKED && id == IDC_SELECT_REMOTE)
            choose_remote();
        else if (code == BN_CLICKED && id == IDC_SELECT_DOWNLINK)
            choose_hub_modem(true);
        else if (code == BN_CLICKED && id == IDC_SELECT_UPLINK)
            choose_hub_modem(false);
        else if (code == BN_CLICKED && id == IDC_HOME_EXTRA)
            edit_home_extra();
        return false;
    }

private:
    // The value read from the whole text; with a unit required when exact, else what follows the number
    // (and its unit) is ignored.
    template <class V>
    typename V::traits_type::value_type take(int id, bool exact) {
        // Set before the read, which can throw, so m_current already names this control when an
        // error leaves the function.
        this->m_current = id;
        // Text beyond 1023 characters is cut off, as GetDlgItemTextW keeps the last place for the
        // terminating zero.
        WCHAR text[1024] = {};
        GetDlgItemTextW(this->m_hWnd, id, text, 1024);
        io::text::input in(text);
        const V read = io::text::read<V>(in);
        // Checked after the value itself was read: for the bit rate and the frequency one leftover
        // character is enough to throw, for the power the remainder is not looked at.
        if (exact && in.remaining() != 0)
            throw generic_error(u"unexpected text after the value");
        return read.value;
    }

    // The home block in "Modem Extra" over the remote modulator's editor; failures under "Edit Advanced
    // Failed!".
    void edit_home_extra() {
        try {
            onchannel_subnet_data& d = this->owner()->data;
            // The block is edited in place in the working copy. A false answer leaves by the
            // return, so the page is not marked and its text is not rewritten.
            if (!edit_modem_extra(this->m_hWnd, d.remote_modulator.get(), d.home_extra))
                return;
            this->set_modified();
            show_extra();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Edit Advanced Failed!", e);
        }
    }

    void enable_extra() {
        EnableWindow(GetDlgItem(this->m_hWnd, IDC_HOME_EXTRA),
                     this->owner()->data.home_extra.empty() ? FALSE : TRUE);
    }

    // "N/A" without a remote modulator, "none" for an empty block, "(invalid)" when its UI cannot write it.
    void show_extra() {
        // The buffer starts as "N/A" and is replaced only when there is a remote modulator, so a
        // block left without a modulator still shows as "N/A".
        const onchannel_subnet_data& d = this->owner()->data;
        WCHAR text[260] = u"N/A";
        if (d.remote_modulator && d.home_extra.empty()) {
            std::u16string_view(u"none").copy(text, 4);
            text[4] = 0;
        } else if (d.remote_modulator) {
            com_ptr<ui::IKwsExtraUI> extra_ui;
            // A modulator without the extra UI raises an error here, whereas a UI that is present
            // but cannot write this block gives "(invalid)" below.
            com::check(QueryInstanceUI(d.remote_modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void()));
            if (!extra_ui)
                throw bad_pointer{};
            // FormatExtra takes a pointer to writable bytes; a copy keeps it from touching the
            // working copy's block.
            std::vector<BYTE> block = d.home_extra;
            if (FAILED(extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), text, 260))) {
                std::u16string_view(u"(invalid)").copy(text, 9);
                // The failed call may have left text of its own in the buffer, and copy adds no
                // terminator. Without this zero, leftovers could follow the nine characters
                // written at 0 to 8.
                text[9] = 0;
            }
            text[259] = 0;
        }
        SetDlgItemTextW(this->m_hWnd, IDC_POLICY_EXTRA, text);
    }

    void show_names() {
        const onchannel_subnet_data& d = this->owner()->data;
        SetDlgItemTextW(this->m_hWnd, IDC_REMOTE_MODULATOR, modem_name(d.remote_modulator.get()).c_str());
        SetDlgItemTextW(this->m_hWnd, IDC_DOWNLINK_MODULATOR, modem_name(d.downlink_modulator.get()).c_str());
        SetDlgItemTextW(this->m_hWnd, IDC_UPLINK_DEMODULATOR, modem_name(d.uplink_demodulator.get()).c_str());
    }

    // The modulators of the subnet's units; the one chosen, when it is in-band, becomes the remote
    // modulator, and the operator may take its current settings as the home state.
    void choose_remote() {
        // Everything up to the assignment works on local objects, so a cancelled dialog or an
        // error during the search leaves the working copy as it was.
        onchannel_subnet_data& d = this->owner()->data;
        try {
            modem_selection modulators;
            com_ptr<IEnumUnknown> nodes;
            com::check(this->owner()->subnet()->EnumNodes(nodes.put()));
            for_each_object(nodes.get(), [&](IUnknown* node) {
                com_ptr<IKwsUnit> unit;
                // A node that is not a unit is passed over without an error, while a modulator
                // without the modem interface makes query throw and ends the whole choice.
                if (FAILED(node->QueryInterface(IID_IKwsUnit, unit.put_void())) || !unit)
                    return;
                com_ptr<IEnumUnknown> items;
                com::check(unit->EnumModulators(items.put()));
                for_each_object(items.get(), [&](IUnknown* item) {
                    modulators.candidates.push_back(query<IKwsModem>(item, IID_IKwsModem));
                });
            });
            // Hands the present modulator to the dialog as its selection. The result is not
            // checked: if the call fails there is simply no selection to begin with.
            if (d.remote_modulator)
                d.remote_modulator->QueryInterface(IID_IKwsModem, modulators.selection.put_void());
            if (modulators.run(this->m_hWnd) != IDOK || !modulators.selection)
                return;
            com_ptr<IKwsIbModulator> chosen;
            // A modulator that is not in-band ends the choice without a message, and the former
            // remote modulator stays.
            if (FAILED(modulators.selection->QueryInterface(IID_IKwsIbModulator, chosen.put_void())) ||
                !chosen)
                return;
            d.remote_modulator = chosen;
            SetDlgItemTextW(this->m_hWnd, IDC_REMOTE_MODULATOR, modem_name(chosen.get()).c_str());
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Select Remote Modulator", e);
            return;
        }
        // Asked outside the try block, once the new modulator is stored: answering No keeps the
        // choice and only leaves the home values alone. The catch above returns, so a failed
        // choice never gets here.
        if (MessageBoxW(this->m_hWnd,
                        u"Would you like to update the home state values with the current settings from this "
                        u"modulator?",
                        u"Automatic Update", MB_YESNO | MB_ICONQUESTION) == IDYES)
            automatic_update();
    }

    struct held_mod_state {
        KWS_MOD_STATE value{};
        // Frees the block that GetKwsModState put into the state, on each of the early returns and
        // when an exception leaves automatic_update.
        ~held_mod_state() { CoTaskMemFree(value.Extra.Data); }
    };

    // Works in stages, and what an earlier stage changed stays when a later one stops: first the
    // extra blocks, then the three numbers, last the uplink demodulator. It needs a remote
    // modulator, which choose_remote has just stored, and that method has also marked the page as
    // modified already.
    void automatic_update() {
        onchannel_subnet_data& d = this->owner()->data;
        try {
            held_mod_state state;
            if (FAILED(d.remote_modulator->GetKwsModState(&state.value)))
                return;
            const KWS_MOD_STATE& s = state.value;
            // The state's block counts only when this bit of Validity is set. It then replaces the
            // policy's block along with the home one; without the bit the home block is emptied
            // and the policy's block stays.
            if (s.Validity & 0x100) {
                d.home_extra = bytes_of(s.Extra);
                d.policy.extra = d.home_extra;
            } else {
                d.home_extra.clear();
            }
            show_extra();
            enable_extra();
            // With Validity 0x100 alone the extra block has been taken, but 0x100 & 0x11 is 0, so
            // the numbers and the demodulator stay. Either of the two bits in 0x11 lets the update
            // go on, provided Enable is not 0.
            if ((s.Validity & 0x11) == 0 || s.Enable == 0)
                return;
            com_ptr<IKwsModemSite> site;
            com::check(d.remote_modulator->GetKwsModemSite(site.put()));
            if (!site)
                return;
            LONGLONG rf = 0;
            // The modulator states its intermediate frequency, whereas the home state and the
            // satellite's carriers go by the transmitted radio frequency. The site converts it,
            // and the one result serves both the field and the carrier search.
            com::check(site->IfToTxRf(s.Frequency, &rf));
            this->set_modified();
            // The numbers go into the controls and not into the working copy; save_controls reads
            // them back from there like typed text.
            this->put(IDC_HOME_POWER, power_value{s.Power});
            this->put(IDC_HOME_BITRATE, bit_rate_value{s.BitRate});
            this->put(IDC_HOME_FREQUENCY, frequency_value{rf});
            com_ptr<ICarrier> carrier;
            // From here on a failure shows a box but leaves the three new numbers in their fields.
            // Only the demodulator is then not updated.
            com::check(satellite_of(d.remote_modulator.get())->FindCarrier(rf, carrier.put()));
            if (!carrier)
                throw bad_pointer{};
            modem_selection demodulators;
            com_ptr<IEnumUnknown> items;
            com::check(carrier->EnumDemodulators(items.put()));
            for_each_object(items.get(), [&](IUnknown* item) {
                demodulators.candidates.push_back(query<IKwsModem>(item, IID_IKwsModem));
            });
            com_ptr<IKwsModem> chosen;
            // A single demodulator on the carrier is taken without asking and several open the
            // dialog. With none, or after Cancel, chosen stays empty and the present uplink
            // demodulator is kept.
            if (demodulators.candidates.size() == 1)
                chosen = demodulators.candidates.front();
            else if (demodulators.candidates.size() > 1 && demodulators.run(this->m_hWnd) == IDOK)
                chosen = demodulators.selection;
            if (!chosen)
                return;
            d.uplink_demodulator = query<IKwsDemodulator>(chosen.get(), IID_IKwsDemodulator);
            SetDlgItemTextW(this->m_hWnd, IDC_UPLINK_DEMODULATOR, modem_name(chosen.get()).c_str());
        } catch (const ::error& e) {
            MessageBoxW(this->m_hWnd, message_of(e).c_str(), u"Unable to update from Modulator",
                        MB_ICONERROR);
        }
    }

    static std::u16string message_of(const ::error& e) {
        WCHAR text[1024];
        e.describe(text, 1024);
        return text;
    }

    // The hub modems on the remote modulator's satellite: the modulators in its antennas' up-converters
    // (downlink) or the demodulators in their down-converters (uplink). A failure shows in a box and
    // changes nothing.
    void choose_hub_modem(bool downlink) {
        onchannel_subnet_data& d = this->owner()->data;
        const WCHAR* caption = downlink ? u"Select OutBound Modulator" : u"Select InBound Demodulator";
        // The remote modulator is what leads to the satellite, so without one there is nothing to
        // search and the operator is told before any object is asked.
        if (!d.remote_modulator) {
            MessageBoxW(
                this->m_hWnd,
                downlink ? u"You must select a remote modulator before you can select a outbound modulator."
                         : u"You must select a remote modulator before you can select a inbound demodulator.",
                caption, MB_ICONERROR);
            return;
        }
        try {
            // Both hub modems are looked for on the satellite the remote modulator is linked to. A
            // modulator without a site throws here, and its text appears under this caption.
            const com_ptr<ISatellite> satellite = satellite_of(d.remote_modulator.get());
            modem_selection modems;
            com_ptr<IEnumUnknown> antennas;
            com::check(satellite->EnumAntennas(antennas.put()));
            for_each_object(antennas.get(), [&](IUnknown* item) {
                const com_ptr<IAntenna> antenna = query<IAntenna>(item, IID_IAntenna);
                com_ptr<IEnumUnknown> converters;
                // The downlink is sent by a hub modulator, which sits behind an up-converter; the
                // uplink arrives at a hub demodulator behind a down-converter.
                com::check(downlink ? antenna->EnumUpConverters(converters.put())
                                    : antenna->EnumDownConverters(converters.put()));
                for_each_object(converters.get(), [&](IUnknown* converter) {
                    com_ptr<IContainer> container;
                    // A converter that contains no objects of its own is skipped; the search goes
                    // on with the next one.
                    if (FAILED(converter->QueryInterface(IID_IContainer, container.put_void())) || !container)
                        return;
                    com_ptr<IEnumUnknown> contained;
                    com::check(container->EnumContained(contained.put()));
                    for_each_object(contained.get(), [&](IUnknown* object) {
                        com_ptr<IKwsModem> modem;
                        // Used only to test what kind of modem the object is. The pointer got here
                        // is dropped at the end of the scope, and the candidate is asked for again
                        // under the common modem interface.
                        if (SUCCEEDED(object->QueryInterface(
                                downlink ? IID_IKwsModulator : IID_IKwsDemodulator, modem.put_void())) &&
                            modem)
                            modems.candidates.push_back(query<IKwsModem>(object, IID_IKwsModem));
                    });
                });
            });
            if (modems.run(this->m_hWnd) != IDOK || !modems.selection)
                return;
            if (downlink) {
                com_ptr<IKwsIbModulator> chosen;
                // The downlink modem must be in-band: another modulator may be in the list, but
                // choosing it changes nothing and shows no message. On the uplink side a modem
                // that is no demodulator makes query throw.
                if (FAILED(modems.selection->QueryInterface(IID_IKwsIbModulator, chosen.put_void())) ||
                    !chosen)
                    return;
                d.downlink_modulator = chosen;
                SetDlgItemTextW(this->m_hWnd, IDC_DOWNLINK_MODULATOR, modem_name(chosen.get()).c_str());
            } else {
                d.uplink_demodulator = query<IKwsDemodulator>(modems.selection.get(), IID_IKwsDemodulator);
                SetDlgItemTextW(this->m_hWnd, IDC_UPLINK_DEMODULATOR,
                                modem_name(modems.selection.get()).c_str());
            }
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, caption, e);
        }
    }
};

// The "S.A.S." page (template 214): the subnet's extra block per frequency domain, each row the domain's
// name and the block as the remote modulator's device UI writes it ("N/A" without one). The rows are
// copies of the entries; leaving the page writes them back in row order, unless the fill stopped at a
// domain without a name. A right click offers Insert and, on a row, Modify (also a double click: the block
// in "Modem Extra") and Remove.
template <class T, class TProperties>
class extras_page : public CBasePropertyPage<T, TProperties, IDD_EXTRAS> {
public:
    using CBasePropertyPage<T, TProperties, IDD_EXTRAS>::CBasePropertyPage;

    void on_init_dialog() {
        HWND list = GetDlgItem(this->m_hWnd, IDC_EXTRAS_LIST);
        // The first argument is the mask of styles to change, the second their new values, so
        // other extended styles of the list stay as they are.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        const std::pair<const WCHAR*, int> columns[] = {{u"Domain", 96}, {u"Settings", 172}};
        // The index doubles as the column's position: column 0 shows the item's own text, the
        // domain, and column 1 is the subitem 1 that load_controls and set_settings write.
        for (std::size_t i = 0; i < 2; ++i) {
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.fmt = LVCFMT_LEFT;
            column.cx = columns[i].second;
            column.pszText = const_cast<WCHAR*>(columns[i].first);
            SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
    }

    // A domain without a name stops the fill there: the rows before it stay.
    void load_controls() {
        const onchannel_subnet_data& d = this->owner()->data;
        this->m_current = IDC_EXTRAS_LIST;
        com_ptr<ui::IKwsExtraUI> extra_ui;
        // A modulator whose UI cannot be had is treated like no modulator: the rows are still
        // listed, each with "N/A". A UI that is there but fails on a block does stop the fill.
        if (d.remote_modulator &&
            FAILED(QueryInstanceUI(d.remote_modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void())))
            extra_ui.reset();
        HWND list = GetDlgItem(this->m_hWnd, IDC_EXTRAS_LIST);
        SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
        m_rows.clear();
        // Cleared before the loop and set only after it, so an exception in between leaves it
        // false. With three entries and no name for the second, one row is listed, m_rows holds
        // one entry, and save_controls leaves all three in the working copy.
        m_complete = false;
        for (const domain_extra& entry : d.extras) {
            // Name and settings are both fetched before the list is touched, so an entry that
            // fails leaves no half-filled row.
            const std::u16string name = domain_name(entry.provider.get());
            WCHAR settings[260] = u"N/A";
            if (extra_ui) {
                std::vector<BYTE> block = entry.extra;
                com::check(
                    extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), settings, 260));
                settings[259] = 0;
            }
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            // The size before push_back is the new row's index, which keeps list row n and
            // m_rows[n] the same entry. modify and Remove depend on that.
            item.iItem = static_cast<int>(m_rows.size());
            item.pszText = const_cast<WCHAR*>(name.c_str());
            SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
            LVITEMW text{};
            text.iSubItem = 1;
            text.pszText = settings;
            SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(m_rows.size()),
                         reinterpret_cast<LPARAM>(&text));
            m_rows.push_back(entry);
        }
        m_complete = true;
    }
    // A fill that stopped short writes nothing back: the entries it did not show are kept.
    void save_controls() {
        if (m_complete)
            this->owner()->data.extras = m_rows;
    }

    bool on_message(UINT message, WPARAM, LPARAM lParam, LRESULT& result) {
        if (message != WM_NOTIFY)
            return false;
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        // The id and the code are checked before the cast below, because only the list's click
        // notifications carry an NMITEMACTIVATE behind the common header.
        if (!header || header->idFrom != IDC_EXTRAS_LIST ||
            (header->code != NM_RCLICK && header->code != NM_DBLCLK))
            return false;
        const auto& click = *reinterpret_cast<const NMITEMACTIVATE*>(header);
        result = 0;
        // A click beside the rows arrives with iItem -1. The sign is tested first, since -1 cast
        // to std::size_t would be a huge number; the upper bound keeps the later indexing inside
        // m_rows.
        const bool on_row = click.iItem >= 0 && static_cast<std::size_t>(click.iItem) < m_rows.size();
        if (header->code == NM_DBLCLK) {
            if (on_row)
                modify(click.iItem);
            return true;
        }
        HMENU menu = CreatePopupMenu();
        if (!menu)
            return true;
        AppendMenuW(menu, MF_STRING, 1, u"Insert");
        if (on_row) {
            AppendMenuW(menu, MF_STRING, 2, u"Modify");
            AppendMenuW(menu, MF_STRING, 3, u"Remove");
        }
        // TPM_RETURNCMD makes the call return the chosen item's id instead of posting a command; 0
        // means the menu was dismissed and matches none of the branches.
        const UINT chosen =
            static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, click.ptAction.x,
                                             click.ptAction.y, 0, this->m_hWnd, nullptr));
        DestroyMenu(menu);
        if (chosen == 1) {
            insert();
        } else if (on_row && chosen == 2) {
            modify(click.iItem);
        } else if (on_row && chosen == 3) {
            // Entry and list row go together, so the rows after them move up by one on both sides
            // and the indexes still agree.
            m_rows.erase(m_rows.begin() + click.iItem);
            SendDlgItemMessageW(this->m_hWnd, IDC_EXTRAS_LIST, LVM_DELETEITEM,
                                static_cast<WPARAM>(click.iItem), 0);
            this->set_modified();
        }
        return true;
    }

private:
    // The row's block in "Modem Extra", its text written anew; failures under "Operation Failed".
    void modify(int row) {
        try {
            // A reference into m_rows, so the dialog's result lands in the page's copy. The
            // working copy sees it only when save_controls writes the rows back. The row must be a
            // valid index, which on_message has checked.
            domain_extra& entry = m_rows[static_cast<std::size_t>(row)];
            IKwsIbModulator* modulator = this->owner()->data.remote_modulator.get();
            if (!edit_modem_extra(this->m_hWnd, modulator, entry.extra))
                return;
            this->set_modified();
            set_settings(row, settings_of(modulator, entry.extra).data());
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Operation Failed", e);
        }
    }

    // A new row at the end: the frequency domain chosen below the server's root object, refused when it is
    // listed already, its block started from the modulator's default in "Modem Extra". Nothing is added
    // unless both were confirmed; failures under "Insert Failed!", a modulator without extra UI before any
    // choice is asked for.
    void insert() {
        try {
            IKwsIbModulator* modulator = this->owner()->data.remote_modulator.get();
            // Called for its exception alone: the result is dropped, and a missing modulator or
            // extra UI ends the insertion before any dialog opens.
            extra_ui_of(modulator);
            const com_ptr<IUnknown> root = this->owner()->root_object();
            SELECTOBJECTTYPE type{GUID_NULL, u"Frequency Domain", offers_slots, nullptr};
            SELECTOBJECTINFO info{};
            info.root = root.get();
            info.type_count = 1;
            info.types = &type;
            com_ptr<IUnknown> chosen;
            // Failures throw in check; a success code other than S_OK, or no object, counts as no
            // choice made and ends without a message.
            if (com::check(SelectObjectDialog(this->m_hWnd, &info, chosen.put())) != S_OK || !chosen)
                return;
            domain_extra entry{query<IKwsSlotProvider>(chosen.get(), IID_IKwsSlotProvider), {}};
            // COM promises equal pointers for one object only when it is asked for IUnknown; two
            // IKwsSlotProvider pointers may differ and still mean the same domain. So both sides
            // are brought to IUnknown before the comparison, and rows without a provider are left
            // out of it.
            const com_ptr<IUnknown> identity = query<IUnknown>(entry.provider.get(), IID_IUnknown);
            for (const domain_extra& row : m_rows)
                if (row.provider && query<IUnknown>(row.provider.get(), IID_IUnknown) == identity)
                    throw generic_error(u"The selected frequency domain is already in the list!");
            if (!edit_modem_extra(this->m_hWnd, modulator, entry.extra, true))
                return;
            // The name and the text are made before the list and m_rows are changed. If either
            // throws, neither side has gained a row.
            const std::u16string name = domain_name(entry.provider.get());
            std::array<WCHAR, 260> settings = settings_of(modulator, entry.extra);
            HWND list = GetDlgItem(this->m_hWnd, IDC_EXTRAS_LIST);
            LVITEMW item{};
            item.mask = LVIF_TEXT;
            item.iItem = static_cast<int>(m_rows.size());
            item.pszText = const_cast<WCHAR*>(name.c_str());
            const auto row =
                static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
            // Moved only now, after its provider and block were used for the name and the text;
            // entry must not be read below this line.
            m_rows.push_back(std::move(entry));
            set_settings(row, settings.data());
            this->set_modified();
        } catch (const ::error& e) {
            ui::show_error(this->m_hWnd, u"Insert Failed!", e);
        }
    }

    // The filter for the selection dialog: an object qualifies when it offers the slot interface
    // that insert asks for afterwards. The context argument is not used.
    static BOOL CALLBACK offers_slots(void*, IUnknown* object) {
        com_ptr<IKwsSlotProvider> provider;
        return object && SUCCEEDED(object->QueryInterface(IID_IKwsSlotProvider, provider.put_void())) &&
               provider;
    }

    // Never returns null: a missing modulator, a failed lookup and an empty answer all throw, so
    // settings_of can use the result directly.
    static com_ptr<ui::IKwsExtraUI> extra_ui_of(IKwsIbModulator* modulator) {
        if (!modulator)
            throw bad_pointer{};
        com_ptr<ui::IKwsExtraUI> extra_ui;
        com::check(QueryInstanceUI(modulator, ui::IID_IKwsExtraUI, extra_ui.put_void()));
        if (!extra_ui)
            throw bad_pointer{};
        return extra_ui;
    }

    // The block as the modulator's device UI writes it.
    static std::array<WCHAR, 260> settings_of(IKwsIbModulator* modulator, const std::vector<BYTE>& extra) {
        const com_ptr<ui::IKwsExtraUI> extra_ui = extra_ui_of(modulator);
        std::vector<BYTE> block = extra;
        // Returned by value, as the text has to outlive this call; set_settings needs a writable
        // pointer, which the callers' array provides.
        std::array<WCHAR, 260> settings{};
        com::check(
            extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), settings.data(), 260));
        settings[259] = 0;
        return settings;
    }

    // The row travels in the message's first argument, so only the subitem and the text are filled
    // in. The list keeps its own copy of the text, so the buffer may go once the call returns.
    void set_settings(int row, WCHAR* settings) {
        LVITEMW text{};
        text.iSubItem = 1;
        text.pszText = settings;
        SendDlgItemMessageW(this->m_hWnd, IDC_EXTRAS_LIST, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                            reinterpret_cast<LPARAM>(&text));
    }

    // Throws where modem_name would fall back to a substitute. load_controls needs the exception
    // to stop the fill, and insert needs it to refuse a domain it could not label.
    static std::u16string domain_name(IKwsSlotProvider* provider) {
        if (!provider)
            throw bad_pointer{};
        com_ptr<ui::IInformation> information;
        com::check(QueryInstanceUI(provider, ui::IID_IInformation, information.put_void()));
        if (!information)
            throw bad_pointer{};
        WCHAR name[260] = {};
        com::check(information->QueryName(0, name, 260));
        name[259] = 0;
        return name;
    }

    // Copies of the working copy's entries, in the same order as the list's rows; the edits on
    // this page work on them.
    std::vector<domain_extra> m_rows;
    // False until a fill has run through, so a save before the first complete fill leaves the
    // working copy's entries alone.
    bool m_complete = false;
};

// Holds the one working copy that all four pages edit and that load and save exchange with the
// extension. The extension is looked up anew for each of the two; between them only
// m_has_extension remembers that it was there, and it decides whether there are pages and whether
// anything is written.
class CSubnetProperties : public CComObjectRootEx<CComSingleThreadModel>,
                          public CBaseProperties<CSubnetProperties, IManagedSubnet> {
public:
    BEGIN_COM_MAP(CSubnetProperties)
    COM_INTERFACE_ENTRY(ui::IObjectProperties)
    END_COM_MAP()

    void load() {
        // Without the extension this is no error: the flag turns false and data is not touched.
        // Otherwise the record is copied before held_record frees it at the end of the method.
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
        // The record points into data, so it has to stay a local that lives through SetPolicy, and
        // data must not be edited in between.
        subnet_record record(data);
        com::check(extension->SetPolicy(record.get()));
    }

    // Rests on the flag that load sets; before the first load it is false and the count is 0.
    UINT page_count() { return m_has_extension ? 4 : 0; }
    // The index has to be below page_count: 3 and anything above it give the S.A.S. page. A new
    // page needs its own test here as well as a higher count.
    HPROPSHEETPAGE create_page(UINT index) {
        if (index == 0)
            return CSimplePage<CSubnetProperties, in_band_page>::create(this);
        if (index == 1)
            return CSimplePage<CSubnetProperties, policy_page>::create(this);
        if (index == 2)
            return CSimplePage<CSubnetProperties, distribution_page>::create(this);
        return CSimplePage<CSubnetProperties, extras_page>::create(this);
    }

    // ---- what the pages use ----
    static constexpr bool inherits = true;
    policy_data& policy() noexcept { return data.policy; }
    IManagedSubnet* subnet() const { return server(); }
    // The subnet service's manager, the root of the sites' choice and their bind context.
    com_ptr<ISubnetManager> subnet_manager() const {
        com_ptr<ISubnetManager> manager;
        com::check(server()->GetManager(manager.put()));
        if (!manager)
            throw bad_pointer{};
        return manager;
    }
    // The server's root object, below which a frequency domain is chosen: the subnet's services answer the
    // object service itself under its second service id.
    com_ptr<IUnknown> root_object() const {
        com_ptr<IServiceProvider> services;
        if (HRESULT hr = server()->QueryInterface(IID_IServiceProvider, services.put_void()); FAILED(hr))
            com::raise(hr, nullptr);
        if (!services)
            throw bad_pointer{};
        com_ptr<IUnknown> root;
        com::check(services->QueryService(SID_ObjectService, IID_IUnknown, root.put_void()));
        if (!root)
            throw bad_pointer{};
        return root;
    }
    // "N/A" without a remote modulator; else the policy's extra block as its device UI writes it.
    void format_policy_extra(WCHAR* text, UINT length) {
        // Returns with the buffer untouched, so the caller must have put "N/A" into it beforehand.
        if (!data.remote_modulator)
            return;
        com_ptr<ui::IKwsExtraUI> extra_ui;
        com::check(QueryInstanceUI(data.remote_modulator.get(), ui::IID_IKwsExtraUI, extra_ui.put_void()));
        if (!extra_ui)
            throw bad_pointer{};
        std::vector<BYTE> block = data.policy.extra;
        com::check(extra_ui->FormatExtra(block.data(), static_cast<ULONG>(block.size()), text, length));
        // Ends the text inside the buffer whatever FormatExtra wrote; length must be at least 1,
        // as 0 would give an index far outside it.
        text[length - 1] = 0;
    }

    // Shared by the pages without a copy per page: a block that the home page's automatic update
    // puts into the policy is what the policy functions here read next.
    onchannel_subnet_data data;

private:
    // A failed lookup of whatever kind counts as no extension and comes back as an empty pointer.
    // load takes that as a subnet without in-band data, save as an error.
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
    // The out pointer is checked first and then nulled, so the caller finds null there after any
    // later failure, including a missing subnet.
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
        // CreateInstance hands out an object with a reference count of zero. This hold takes the
        // first reference, so an early return destroys the object instead of leaking it, and calls
        // made during initialize cannot drop it to zero.
        com_ptr<IUnknown> hold(static_cast<ui::IObjectProperties*>(created));
        hr = created->initialize(nullptr, nullptr, subnet);
        if (FAILED(hr))
            return hr;
        // Gives the caller a reference of its own before hold lets go of its reference at the end
        // of the scope.
        return created->QueryInterface(ui::IID_IObjectProperties, reinterpret_cast<void**>(properties));
    });
}

} // namespace onchannel_console
