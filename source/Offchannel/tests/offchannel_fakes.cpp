/*
 * Runs the tests' COM objects inside the test process and ties them together through one table
 * keyed by kind and number. Modems and slots are entered there when they are made, and a moniker
 * carries just the key, so binding it is a table lookup. A modulator leads through its site to the
 * satellite, which makes the slots, and through its module to the driver, which records what it is
 * given. Slots point back to the satellite and share its lock. The fakes object builds this world
 * and empties the table at its end.
 */
#include "offchannel_fakes.h"

#include <foundation/integer.h>
#include <foundation/io/text/output_stream.h>
#include <foundation/io/text/read.h>
#include <naming/moniker_factory.h>
#include <naming/moniker_support.h>

#include <win/atlfactory.h>
#include <win/objbase.h>
#include <win/registry.h>

#include <algorithm>
#include <cstring>

namespace offchannel_test {

namespace {

// {3E8C51A7-6B20-4F4D-9C11-0A7D5E2B9F63}
const CLSID CLSID_TestMoniker = {
    0x3E8C51A7, 0x6B20, 0x4F4D, {0x9C, 0x11, 0x0A, 0x7D, 0x5E, 0x2B, 0x9F, 0x63}};

// Guards the table. table() does not lock by itself, so its callers hold this first.
std::mutex table_lock;
// The map holds references: an object entered stays alive until its key is entered again or the
// table is cleared, even if the test has let go of it.
std::map<std::pair<std::string, unsigned>, com_ptr<IUnknown>>& table() {
    static std::map<std::pair<std::string, unsigned>, com_ptr<IUnknown>> objects;
    return objects;
}

// A second object under the same kind and number replaces the first, and monikers already made for
// that key then bind to the new one.
void enter(const char* kind, unsigned number, IUnknown* object) {
    std::lock_guard guard(table_lock);
    table()[{kind, number}] = com_ptr<IUnknown>(object);
}

// Copies the pointer under the lock, so the object found outlives a later replacement or clear. An
// unknown key gives an empty pointer.
com_ptr<IUnknown> find(const std::string& kind, unsigned number) {
    std::lock_guard guard(table_lock);
    const auto found = table().find({kind, number});
    return found == table().end() ? com_ptr<IUnknown>() : found->second;
}

// Its whole state is the kind and the number, so it survives being written as text or to a stream
// and is resolved afresh at each bind.
class CTestMoniker : public CComObjectRootEx<CComMultiThreadModel>,
                     public naming::moniker_defaults<naming::IPersistStreamImpl<CTestMoniker, IMoniker>> {
public:
    class CFactory : public naming::CMonikerFactory<CTestMoniker> {
    public:
        BEGIN_COM_MAP(CFactory)
        COM_INTERFACE_ENTRY(IParseDisplayName)
        COM_INTERFACE_ENTRY(IClassFactory)
        END_COM_MAP()
    };
    // Makes CFactory the class object, which adds the IParseDisplayName that MkParseDisplayName
    // needs to turn "obtest:" text into a moniker.
    DECLARE_CLASSFACTORY_EX(CFactory)

    BEGIN_COM_MAP(CTestMoniker)
    COM_INTERFACE_ENTRY(IMoniker)
    COM_INTERFACE_ENTRY(IPersistStream)
    COM_INTERFACE_ENTRY(IPersist)
    END_COM_MAP()

    static const CLSID& class_id() { return CLSID_TestMoniker; }
    // save writes two 32-bit values, 8 bytes, which must stay within this figure if fields are
    // added.
    static constexpr ULONG size_max = 16;
    // Reads in the order save writes, and the codes have to match there: 0 is mod, 1 is demod and
    // anything else becomes slot.
    void load(com::stream_reader& in) {
        const std::uint32_t kind = in.read_u32();
        m_kind = kind == 0 ? "mod" : kind == 1 ? "demod" : "slot";
        m_number = in.read_u32();
    }
    void save(com::stream_writer& out) const {
        out.write_u32(m_kind == "mod" ? 0 : m_kind == "demod" ? 1 : 2);
        out.write_u32(m_number);
    }
    // The comma belongs to each keyword, so the number follows at once: "obtest:demod,17" fails on
    // "mod,", matches "demod," and leaves 17 to read.
    void parse(io::text::input& in) {
        io::text::require(in, "obtest:");
        if (in.match("mod,"))
            m_kind = "mod";
        else if (in.match("demod,"))
            m_kind = "demod";
        else {
            io::text::require(in, "slot,");
            m_kind = "slot";
        }
        m_number = io::text::read<integer<unsigned>>(in).value;
    }

    // Clears the result first, so it is null when nothing is entered under the key. QueryInterface
    // then gives the caller its own reference; the local one goes at return.
    HRESULT BindToObject(IBindCtx*, IMoniker*, REFIID iid, void** result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        com_ptr<IUnknown> object = find(m_kind, m_number);
        if (!object)
            return MK_E_NOOBJECT;
        return object->QueryInterface(iid, result);
    }
    // Equality is identity of the object: two monikers made separately for "obtest:mod,1" answer
    // S_FALSE.
    HRESULT IsEqual(IMoniker* other) override { return other == this ? S_OK : S_FALSE; }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        // The longest text is 7 characters of prefix, 5 of "demod", a comma, 10 digits and the
        // terminator, 24 in all, under the 40 given. The terminator has to be written here
        // explicitly.
        return naming::make_display_name(name, 40, [&](io::text::output_stream<WCHAR>& out) {
            out << "obtest:" << m_kind.c_str() << "," << integer<unsigned>(m_number) << WCHAR(0);
            return S_OK;
        });
    }

    std::string m_kind = "mod";
    unsigned m_number = 0;
};

// The comparisons are strict, so ranges that merely touch do not overlap: for 0 to 10 and 10 to
// 20, 10 < 10 is false. This lets slots lie edge to edge.
bool overlap(LONGLONG a_low, LONGLONG a_high, LONGLONG b_low, LONGLONG b_high) {
    return a_low < b_high && b_low < a_high;
}

} // namespace

// CreateInstance leaves the reference count at zero; the com_ptr takes the first reference. If
// creation fails the pointer is empty.
com_ptr<IMoniker> test_moniker(const char* kind, unsigned number) {
    CComObject<CTestMoniker>* made = nullptr;
    if (FAILED(CComObject<CTestMoniker>::CreateInstance(&made)))
        return {};
    made->m_kind = kind;
    made->m_number = number;
    return com_ptr<IMoniker>(static_cast<IMoniker*>(made));
}

// detach passes the new moniker's reference to the caller. The number must be the one the object
// was entered under, or the moniker binds to something else or to nothing.
HRESULT fake_demodulator::GetMoniker(IMoniker** moniker) {
    *moniker = test_moniker("demod", number).detach();
    return S_OK;
}

// The caller receives its own reference. A modulator without a module answers S_OK with null.
HRESULT fake_modulator::GetKwsModule(IKwsModule** result) {
    *result = module.get();
    if (*result)
        (*result)->AddRef();
    return S_OK;
}

HRESULT fake_modulator::GetKwsModemSite(IKwsModemSite** result) {
    *result = site.get();
    if (*result)
        (*result)->AddRef();
    return S_OK;
}

HRESULT fake_modulator::GetMoniker(IMoniker** moniker) {
    *moniker = test_moniker("mod", number).detach();
    return S_OK;
}

// The slot's fields are read under the satellite's lock, through a plain owner pointer, so the
// satellite has to outlive such calls. The allocator in the state carries a reference the caller
// releases.
HRESULT fake_slot::GetKwsSlotState(KWS_SLOT_STATE* state) {
    std::lock_guard guard(owner->lock);
    *state = KWS_SLOT_STATE{frequency, bandwidth, allocator.get()};
    if (state->Allocator)
        state->Allocator->AddRef();
    return S_OK;
}

HRESULT fake_slot::Purge() {
    owner->purge(this);
    return S_OK;
}

// The argument is not stored: the allocator stays the one given when the slot was made. Once
// committed, the slot can be hit by another slot's Purge.
HRESULT fake_slot::Commit(IKrxAllocator*) {
    std::lock_guard guard(owner->lock);
    committed = true;
    return S_OK;
}

// Takes the slot off the satellite's list only. The table still refers to it, so its moniker keeps
// binding.
HRESULT fake_slot::Free(IKrxAllocator*) {
    owner->drop(this);
    return S_OK;
}

HRESULT fake_slot::GetAllocator(IKrxAllocator** result) {
    *result = allocator.get();
    if (*result)
        (*result)->AddRef();
    return S_OK;
}

HRESULT fake_slot::GetMoniker(IMoniker** moniker) {
    *moniker = test_moniker("slot", number).detach();
    return S_OK;
}

// Answers with a copy of the ranges the test set, whatever the modems are. The items come from
// CoTaskMemAlloc and are the caller's to free; with no ranges the pointer stays null.
HRESULT fake_satellite::CalcVisibility(IKwsModulator*, KWS_DEMODULATOR_ARRAY* demodulators,
                                       KWS_FREQ_MAP* map) {
    std::lock_guard guard(lock);
    visibility_demodulators = demodulators ? demodulators->Count : 0;
    map->Count = static_cast<UINT>(visible.size());
    map->Items = nullptr;
    if (!visible.empty()) {
        map->Items = static_cast<KWS_FREQ_RANGE*>(CoTaskMemAlloc(sizeof(KWS_FREQ_RANGE) * visible.size()));
        std::memcpy(map->Items, visible.data(), sizeof(KWS_FREQ_RANGE) * visible.size());
    }
    return S_OK;
}

// Tries positions from the bottom of each range in steps of 1000 and takes the first free one.
// With a range from 14000000000 and a minimum of 128000, the first slot is centred on 14000064000
// and the next on 14000192000, where its lower edge touches the first one's upper edge.
// Reservations block too, while the old slot does not, so a replacement may lie over it.
HRESULT fake_satellite::AllocateSlot(KWS_SLOT_REQUEST* request, IKwsSlot* old, IKwsSlot** slot) {
    std::lock_guard guard(lock);
    if (FAILED(refusal))
        return refusal;
    for (UINT i = 0; i < request->Visibility.Count; ++i) {
        const KWS_FREQ_RANGE& range = request->Visibility.Items[i];
        for (LONGLONG low = range.Base; low + request->Minimum <= range.Top; low += 1000) {
            const LONGLONG centre = low + request->Minimum / 2;
            if (!overlaps(centre, request->Minimum, old, false)) {
                *slot = make(centre, request->Minimum, request->Allocator, true).detach();
                return S_OK;
            }
        }
    }
    return E_FAIL;
}

// Checks neither overlap nor refusal: a reservation may lie on top of committed slots, which its
// Purge then asks to have freed.
HRESULT fake_satellite::ReserveSpecificSlot(KWS_SLOT_STATE* state, IKwsSlot** slot) {
    std::lock_guard guard(lock);
    *slot = make(state->Frequency, state->Bandwidth, state->Allocator, false).detach();
    return S_OK;
}

HRESULT fake_satellite::AllocateSpecificSlot(KWS_SLOT_STATE* state, LONG force, IKwsSlot* old,
                                             IKwsSlot** slot) {
    // Runs before the lock is taken, so the hook may wait for another thread that uses the
    // satellite.
    if (on_specific)
        on_specific();
    std::lock_guard guard(lock);
    if (FAILED(refusal))
        return refusal;
    // A non-zero force skips the overlap check, and the slots already there stay on the list.
    if (!force && overlaps(state->Frequency, state->Bandwidth, old, false))
        return E_FAIL;
    *slot = make(state->Frequency, state->Bandwidth, state->Allocator, true).detach();
    return S_OK;
}

std::size_t fake_satellite::slots() {
    std::lock_guard guard(lock);
    return m_slots.size();
}

std::vector<com_ptr<fake_slot>> fake_satellite::live() {
    std::lock_guard guard(lock);
    return m_slots;
}

// Works in two passes because an owner asked to free a slot may call back into drop, which erases
// from m_slots and would upset a loop over it. The references in hit keep each slot alive until
// its owner has been asked.
void fake_satellite::purge(fake_slot* reservation) {
    std::vector<com_ptr<fake_slot>> hit;
    {
        std::lock_guard guard(lock);
        for (const auto& each : m_slots) {
            if (each.get() != reservation && each->committed &&
                overlap(each->frequency - each->bandwidth / 2, each->frequency + each->bandwidth / 2,
                        reservation->frequency - reservation->bandwidth / 2,
                        reservation->frequency + reservation->bandwidth / 2))
                hit.push_back(each);
        }
    }
    // The owners are asked outside the satellite's lock; the real bandwidth manager asks inside its own.
    for (const auto& each : hit) {
        // A slot made without an allocator has nobody to ask and stays where it is.
        if (each->allocator)
            each->allocator->Free(static_cast<IKrxAllocated*>(each.get()));
    }
}

void fake_satellite::drop(fake_slot* slot) {
    std::lock_guard guard(lock);
    std::erase_if(m_slots, [&](const com_ptr<fake_slot>& each) { return each.get() == slot; });
}

// The caller holds the lock. Frequency is the centre, with half the bandwidth on each side. The
// cast matters because fake_slot has several bases and except is an IKwsSlot pointer; a null
// except leaves no slot out.
bool fake_satellite::overlaps(LONGLONG frequency, INT bandwidth, IKwsSlot* except, bool committed_only) {
    for (const auto& each : m_slots) {
        if (static_cast<IKwsSlot*>(each.get()) == except || (committed_only && !each->committed))
            continue;
        if (overlap(each->frequency - each->bandwidth / 2, each->frequency + each->bandwidth / 2,
                    frequency - bandwidth / 2, frequency + bandwidth / 2))
            return true;
    }
    return false;
}

// The caller holds the lock, since the counter and the list both change. Numbers start at 1 for
// each satellite, so a later satellite's slots take over the table keys of an earlier one's.
com_ptr<fake_slot> fake_satellite::make(LONGLONG frequency, INT bandwidth, IKrxAllocator* allocator,
                                        bool committed) {
    CComObject<fake_slot>* made = nullptr;
    CComObject<fake_slot>::CreateInstance(&made);
    com_ptr<fake_slot> slot(made);
    slot->number = m_next++;
    slot->owner = this;
    slot->frequency = frequency;
    slot->bandwidth = bandwidth;
    slot->allocator = com_ptr<IKrxAllocator>(allocator);
    slot->committed = committed;
    m_slots.push_back(slot);
    enter("slot", slot->number, static_cast<IKwsSlot*>(slot.get()));
    return slot;
}

HRESULT fake_modulator_site::GetKwsSlotProvider(IKwsSlotProvider** provider) {
    *provider = satellite.get();
    if (*provider)
        (*provider)->AddRef();
    return S_OK;
}

// From 64000 to 128000 bit/s an old power of 100 becomes 164. The division drops fractions, so a
// change below 1000 bit/s leaves the power as it was.
HRESULT fake_modulator_site::CalcTxPower(KWS_POWER_STATE* old_state, SHORT old_power,
                                         KWS_POWER_STATE* new_state, SHORT* new_power) {
    *new_power = static_cast<SHORT>(old_power + (new_state->BitRate - old_state->BitRate) / 1000);
    return S_OK;
}

HRESULT fake_driver::ApplyChannels(OBS_SWITCH_RECORD_ARRAY* channels, OBS_SWITCH_RESULT_ARRAY* results) {
    std::function<void()> hook;
    {
        std::lock_guard guard(lock);
        // The hook is copied under the lock and run outside it: the mutex is not recursive, so a
        // hook that calls calls() or locks to change the answers would otherwise deadlock.
        hook = during;
    }
    if (hook)
        hook();
    std::lock_guard guard(lock);
    std::vector<applied_channel> call;
    for (ULONG i = 0; i < channels->Count; ++i) {
        const OBS_SWITCH_RECORD& record = channels->Items[i];
        applied_channel copy;
        copy.previous_switched = record.Previous.Switched;
        copy.previous = record.Previous.Settings;
        // The bytes are copied because Data in the settings copy still points to the caller's
        // memory, which need not last beyond this call. Tests read the extra from here.
        copy.previous_extra.assign(record.Previous.Settings.Extra.Data,
                                   record.Previous.Settings.Extra.Data + record.Previous.Settings.Extra.Size);
        copy.requested_switched = record.Requested.Switched;
        copy.requested = record.Requested.Settings;
        copy.requested_extra.assign(record.Requested.Settings.Extra.Data,
                                    record.Requested.Settings.Extra.Data +
                                        record.Requested.Settings.Extra.Size);
        copy.modulator = record.Modulator;
        copy.demodulators.assign(record.Demodulators, record.Demodulators + record.DemodulatorCount);
        // Has to be read before the answer below overwrites the same field.
        copy.preset = results->Items[i].ModulatorResult;
        call.push_back(std::move(copy));
        // A modem with no entry in answers succeeds.
        const auto answer = [&](IUnknown* modem) {
            const auto found = answers.find(modem);
            return found == answers.end() ? S_OK : found->second;
        };
        results->Items[i].ModulatorResult = answer(record.Modulator);
        for (ULONG d = 0; d < results->Items[i].DemodulatorCount; ++d)
            results->Items[i].DemodulatorResults[d] = answer(record.Demodulators[d]);
    }
    // The list is kept even when call_answer is a failure, and that answer is independent of the
    // results per modem.
    m_calls.push_back(std::move(call));
    return call_answer;
}

std::vector<std::vector<applied_channel>> fake_driver::calls() {
    std::lock_guard guard(lock);
    return m_calls;
}

fakes::fakes() {
    // "obtest" names the moniker class, which this process serves itself.
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, u"obtest\\CLSID", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    const char16_t clsid[] = u"{3E8C51A7-6B20-4F4D-9C11-0A7D5E2B9F63}";
    // The size is in bytes and includes the terminator, as REG_SZ data should. The text has to
    // match CLSID_TestMoniker, since parsing goes from the name to this id and on to the class
    // object registered below.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(clsid), sizeof clsid);
    RegCloseKey(key);
    com_ptr<IUnknown> factory;
    krx::com::class_object_of<CTestMoniker>(IID_IUnknown, factory.put_void());
    CoRegisterClassObject(CLSID_TestMoniker, factory.get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                          &m_cookie);

    CComObject<fake_satellite>* made_satellite = nullptr;
    CComObject<fake_satellite>::CreateInstance(&made_satellite);
    satellite = com_ptr<fake_satellite>(made_satellite);
    CComObject<fake_modulator_site>* made_site = nullptr;
    CComObject<fake_modulator_site>::CreateInstance(&made_site);
    site = com_ptr<fake_modulator_site>(made_site);
    // Without this the site would hand out a null slot provider.
    site->satellite = satellite;
    CComObject<fake_driver>* made_driver = nullptr;
    CComObject<fake_driver>::CreateInstance(&made_driver);
    driver = com_ptr<fake_driver>(made_driver);
}

// The table is cleared in the body, before the members go, so slots released here still have their
// satellite. It is shared by the process, so the entries of any other fakes object alive go as
// well.
fakes::~fakes() {
    CoRevokeClassObject(m_cookie);
    std::lock_guard guard(table_lock);
    table().clear();
}

// Modulators of one world share its site and driver. Using a number again redirects its moniker to
// the new modem.
com_ptr<fake_modulator> fakes::modulator(unsigned number) {
    CComObject<fake_modulator>* made = nullptr;
    CComObject<fake_modulator>::CreateInstance(&made);
    com_ptr<fake_modulator> modem(made);
    modem->number = number;
    modem->site = com_ptr<IKwsModemSite>(static_cast<IKwsModulatorSite*>(site.get()));
    modem->module = com_ptr<IKwsModule>(static_cast<IKwsObModule*>(driver.get()));
    enter("mod", number, static_cast<IKwsModulator*>(modem.get()));
    return modem;
}

com_ptr<fake_demodulator> fakes::demodulator(unsigned number) {
    CComObject<fake_demodulator>* made = nullptr;
    CComObject<fake_demodulator>::CreateInstance(&made);
    com_ptr<fake_demodulator> modem(made);
    modem->number = number;
    enter("demod", number, static_cast<IKwsDemodulator*>(modem.get()));
    return modem;
}

} // namespace offchannel_test
