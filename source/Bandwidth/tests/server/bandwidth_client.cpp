// A client of the running server that builds a piece of the bandwidth inventory, as the bandwidth console
// does, and reads back what the server did.
//
//   bandwidth_client NAME build     creates a satellite with a transponder and a pool, listens to the pool's
//                                   events, places three slots, waits for the pool's three OnSlotCreated,
//                                   binds the objects' bw: monikers after NAME; prints one line a step:
//                                   "satellite <moniker>", "transponder <moniker>", "pool <moniker>",
//                                   "slot <base>-<top>", "events <count>", "bound <what> <value>"
//   bandwidth_client NAME activate  activates the server, which starts its modules
//   bandwidth_client NAME segment [SATELLITE]
//                                   creates a satellite (named SATELLITE, "Segment bird" without it) with a
//                                   transponder [14 GHz, 14.036 GHz) and an antenna
//                                   with an up- and a down-converter (IF 70 MHz at 14 GHz transmit, 11.7 GHz
//                                   receive); prints "satellite <moniker>", "up <moniker>", "down <moniker>"
//   bandwidth_client NAME carriers  prints each carrier of every satellite, "carrier <center> <bandwidth>
//                                   <min>/<avg>/<max> <modulators> <demodulators>" (read at depth 1, and
//                                   at depth 0 with the same counts and no items), then "links <antenna
//                                   links> <modem links>"
//   bandwidth_client NAME antennas  gives the first satellite two antennas, the first with two up-converters
//                                   and a down-converter; prints "<what> <moniker>" for each
//   bandwidth_client NAME tree      prints the inventory depth first: satellites, their transponders, pools
//                                   and slots, then their antennas with their converters
//   bandwidth_client NAME properties sets on every satellite, transponder and pool the value property
//                                   {00000001-0000-0000-0000-000000000000} (its moniker's bytes) and creates
//                                   the test object property {00000003-...} on each satellite
//   bandwidth_client NAME bags      prints per satellite, transponder and pool "<moniker> value <text or
//                                   -> link <S_OK|S_FALSE> object <S_OK|S_FALSE>"
//   bandwidth_client NAME furnish   gives the first satellite's first transponder the pool [14.01 GHz, 14.03
//                                   GHz]; sets on every satellite, antenna, converter, transponder and pool
//                                   the value property {00000001-...} (its moniker's bytes) and creates the
//                                   test object property {00000003-...} on satellites and up-converters;
//                                   prints "pool <moniker>"
//   bandwidth_client NAME pool      gives the first satellite's first transponder the pool [14.01 GHz, 14.03
//                                   GHz]; prints "pool <moniker>"
//   bandwidth_client NAME all-bags  prints per satellite, antenna, up- and down-converter, transponder and
//                                   pool, depth first: "<moniker> value <text or -> link <S_OK|S_FALSE>
//                                   object <S_OK|S_FALSE>"
//   bandwidth_client NAME place UP DOWN MOD DEMOD
//                                   inserts the modulator MOD into the up-converter UP and the demodulator
//                                   DEMOD into the down-converter DOWN (monikers after NAME); prints "ok"
//   bandwidth_client NAME records   prints the bandwidth database records of the event log, one a line:
//                                   "<operation code> <source moniker or -> <source text or ->"
//
// A failed step prints "failed <step> <hr> <error description>" on standard error, status 1.
#include <Bandwidth/bandwidth.h>
#include <naming/bandwidth_moniker.h>
#include <system/event_log.h>
#include <system/object_service.h>
#include <Bandwidth/bandwidth_naming.h>

#include <krx/testing/com_client.h>
#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/ocidl.h>
#include <win/oleauto.h>
#include <win/servprov.h>
#include <win/text.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

using krx::com::com_ptr;
using krx::testing::check;
using krx::testing::error_description;
using krx::testing::step_failure;

namespace {

// {6BD8E073-9C91-4207-AA46-BF2F1E55CF37}
constexpr GUID database_event = EVENT_BandwidthDatabase;

// Counts the pool's OnSlotCreated; lives as long as the process.
class pool_sink final : public IPoolEvents {
public:
    // Answers for IUnknown and IPoolEvents and refuses everything else with E_NOINTERFACE. The out
    // pointer is cleared before the identifier is compared, so a refused caller gets null rather
    // than whatever the variable held. No AddRef is made on success, since this object's lifetime
    // doesn't depend on a count.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPoolEvents))
            return E_NOINTERFACE;
        *object = static_cast<IPoolEvents*>(this);
        return S_OK;
    }
    // AddRef and Release return fixed numbers and keep no count. Release never reports 0 and never
    // deletes, so the object must outlive every holder of a pointer to it; build arranges that by
    // allocating the sink with new and leaving it allocated.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnDataChanged(IPool*, POOLDATA*) override { return S_OK; }
    // The one event that does any work: each call adds one to created, whichever slot it names.
    // The slot pointer isn't kept, so no reference has to be taken on it.
    HRESULT OnSlotCreated(IPool*, ISlot*) override {
        ++created;
        return S_OK;
    }
    HRESULT OnSlotDestroyed(IPool*, ISlot*) override { return S_OK; }

    // Atomic because the process joins the multithreaded apartment: the server's calls arrive on
    // COM's own threads while build polls this value from the main thread.
    std::atomic<int> created{0};
};

// Works for any object that offers IMonikerSource, so satellites, transponders, pools, slots,
// antennas and converters share it. An object without that interface, or one that can't give its
// moniker or name, ends the command with the failing step's name. The result can be passed to
// bind, which puts the server's name in front.
std::string display_name(IUnknown* object) {
    com_ptr<IMonikerSource> source;
    check("QueryInterface IMonikerSource", object->QueryInterface(IID_IMonikerSource, source.put_void()));
    com_ptr<IMoniker> moniker;
    check("GetMoniker", source->GetMoniker(moniker.put()));
    std::string text;
    check("GetDisplayName", krx::testing::display_name(moniker.get(), text));
    return text;
}

template <class I>
com_ptr<I> bind(const std::u16string& server, const std::string& name, const IID& iid) {
    // Resolves a name from display_name into a new interface pointer. With the server "srv" and
    // the name "x", the string that gets bound is "srv\x". The caller must pass an iid that
    // matches I, because the result is written through an untyped pointer.
    com_ptr<I> object;
    std::string step;
    // The result is stored before check is called, because bind_name fills step during the call.
    // Nesting the call among check's arguments would leave it open whether step is read before or
    // after it is filled.
    const HRESULT hr = krx::testing::bind_name(server + u"\\" + krx::platform::to_utf16(name), iid,
                                               object.put_void(), &step);
    check(step, hr);
    return object;
}

// Runs one scenario from start to end: create the objects, subscribe, place the slots, wait for
// the events, then find the satellite and the pool again by name. The order matters in two places:
// the subscription must precede the slots, and the names must be taken while the created objects
// are at hand.
void build(IServiceProvider& services, const std::u16string& server) {
    com_ptr<IUnknown> module;
    check("QueryService", services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()));
    com_ptr<IBandwidthManager> manager;
    check("QueryInterface manager", module->QueryInterface(IID_IBandwidthManager, manager.put_void()));
    SATELLITEDATA satellite_data{};
    // The data structures take non-const string pointers, so the texts live in local strings and
    // data() is passed. Those strings must stay alive and unmoved until the create call has
    // returned.
    std::u16string name = u"Remote bird";
    std::u16string nobody = u"not specified";
    satellite_data.Name = name.data();
    satellite_data.Operator = nobody.data();
    satellite_data.Contact = nobody.data();
    // Frequencies are in hertz. The uplink centre is 14.25 GHz; with a translation of 2.3 GHz the
    // matching downlink centre is 14.25 - 2.3 = 11.95 GHz.
    satellite_data.TxRfCenter = 14250000000;
    satellite_data.Translation = 2300000000;
    com_ptr<ISatellite> satellite;
    check("CreateSatellite", manager->CreateSatellite(&satellite_data, satellite.put()));
    const std::string satellite_name = display_name(satellite.get());
    std::printf("satellite %s\n", satellite_name.c_str());

    std::u16string transponder_name = u"Ku 1";
    // The transponder spans 14.000 to 14.036 GHz, 36 MHz in all. The -350 goes into
    // GainAttenuation, the last number on a transponder's line in the tree command.
    TRANSPONDERDATA transponder_data{transponder_name.data(), RANGE{14000000000, 14036000000}, 0, -350};
    com_ptr<ITransponder> transponder;
    check("CreateTransponder", satellite->CreateTransponder(&transponder_data, transponder.put()));
    std::printf("transponder %s\n", display_name(transponder.get()).c_str());
    // The pool takes the lowest 10 MHz of the transponder. The slots requested further down all
    // have to fit between 14.000 and 14.010 GHz.
    POOLDATA pool_data{RANGE{14000000000, 14010000000}};
    com_ptr<IPool> pool;
    check("CreatePool", transponder->CreatePool(&pool_data, pool.put()));
    const std::string pool_name = display_name(pool.get());
    std::printf("pool %s\n", pool_name.c_str());

    // Never destroyed: the server's last release of a sink may arrive after main returns.
    static pool_sink& sink = *new pool_sink;
    com_ptr<IConnectionPointContainer> container;
    com_ptr<IConnectionPoint> point;
    DWORD cookie = 0;
    // The usual COM event subscription: ask the pool for its connection points, pick the one for
    // IPoolEvents, hand it the sink. The cookie that Advise returns is what Unadvise needs later.
    // This has to be done before the first slot is placed, or that slot's event could go by
    // unheard.
    check("QueryInterface points", pool->QueryInterface(IID_IConnectionPointContainer, container.put_void()));
    check("FindConnectionPoint", container->FindConnectionPoint(IID_IPoolEvents, point.put()));
    check("Advise", point->Advise(&sink, &cookie));

    // The first slot takes 2 MHz at the bottom of the pool and the second takes 1 MHz from 14.004
    // GHz. That leaves two gaps, 14.002 to 14.004 and 14.005 to 14.010 GHz, either of them wide
    // enough for the third slot's 500 kHz.
    RANGE first{14000000000, 14002000000};
    RANGE second{14004000000, 14005000000};
    com_ptr<ISlot> slots[3];
    check("AllocateSpecificSlot", satellite->AllocateSpecificSlot(nullptr, &first, 0, slots[0].put()));
    check("ReserveSpecificSlot", satellite->ReserveSpecificSlot(nullptr, &second, slots[1].put()));
    // For the third slot only a width and a visible range are given, and the satellite chooses the
    // position. The visible range equals the pool's own range, so it doesn't narrow the choice
    // inside this pool.
    RANGE visible{14000000000, 14010000000};
    RANGEARRAY visibility{1, &visible};
    check("AllocateSlot", satellite->AllocateSlot(nullptr, 500000, &visibility, slots[2].put()));
    // The ranges are read back from the slots rather than echoed from the requests, which is the
    // only way to learn where the third one landed. Each line ends with the slot's Allocation
    // value, after the range.
    for (auto& slot : slots) {
        SLOTDATA data{};
        check("ReadData slot", slot->ReadData(&data));
        std::printf("slot %lld-%lld %u\n", static_cast<long long>(data.RANGE.Base),
                    static_cast<long long>(data.RANGE.Top), static_cast<unsigned>(data.Allocation));
    }
    // Polls every 100 ms, at most 600 times, so the wait lasts about a minute at worst and ends as
    // soon as three events have been counted. A timeout isn't treated as a failed step: the count
    // printed next is simply lower than 3. Sleeping without a message loop is enough here because
    // the thread is in the multithreaded apartment.
    for (int i = 0; i < 600 && sink.created < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("events %d\n", sink.created.load());
    check("Unadvise", point->Unadvise(cookie));

    // From here on the objects are reached through their printed names instead of the pointers
    // already held, which proves that each name leads back to an object with the expected data.
    auto bound_satellite = bind<ISatellite>(server, satellite_name, IID_ISatellite);
    SATELLITEDATA read{};
    check("ReadData satellite", bound_satellite->ReadData(&read));
    std::printf("bound satellite %s\n", krx::platform::to_utf8(read.Name).c_str());
    // ReadData hands over strings the caller owns, so each one is returned with CoTaskMemFree once
    // it has been printed. The structure itself frees nothing.
    CoTaskMemFree(read.Name);
    CoTaskMemFree(read.Operator);
    CoTaskMemFree(read.Contact);
    auto bound_pool = bind<IPool>(server, pool_name, IID_IPool);
    POOLDATA pool_read{};
    check("ReadData pool", bound_pool->ReadData(&pool_read));
    std::printf("bound pool %lld-%lld\n", static_cast<long long>(pool_read.RANGE.Base),
                static_cast<long long>(pool_read.RANGE.Top));
}

// Fetches the bandwidth module from the server's service provider as plain IUnknown and then asks
// it for the manager interface. The two steps are checked under separate names, so the error line
// tells an absent module from one without the interface. The returned pointer owns its own
// reference and can be used as a temporary, as carriers does.
com_ptr<IBandwidthManager> manager_of(IServiceProvider& services) {
    com_ptr<IUnknown> module;
    check("QueryService", services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()));
    com_ptr<IBandwidthManager> manager;
    check("QueryInterface manager", module->QueryInterface(IID_IBandwidthManager, manager.put_void()));
    return manager;
}

// The name is taken by value because the satellite data needs a pointer to writable text; the copy
// also lives as long as the call that reads it.
void segment(IServiceProvider& services, std::u16string name) {
    com_ptr<IBandwidthManager> manager = manager_of(services);
    std::u16string nobody = u"not specified";
    SATELLITEDATA satellite_data{};
    satellite_data.Name = name.data();
    satellite_data.Operator = nobody.data();
    satellite_data.Contact = nobody.data();
    satellite_data.TxRfCenter = 14250000000;
    satellite_data.Translation = 2300000000;
    com_ptr<ISatellite> satellite;
    check("CreateSatellite", manager->CreateSatellite(&satellite_data, satellite.put()));
    std::printf("satellite %s\n", display_name(satellite.get()).c_str());
    std::u16string transponder_name = u"Ku 1";
    TRANSPONDERDATA transponder_data{transponder_name.data(), RANGE{14000000000, 14036000000}, 0, 0};
    com_ptr<ITransponder> transponder;
    check("CreateTransponder", satellite->CreateTransponder(&transponder_data, transponder.put()));
    std::u16string antenna_name = u"Dish";
    // One visible range from 11 to 15 GHz covers both directions of this antenna: the uplink near
    // 14 GHz and the downlink near 11.7 GHz. The second, empty range array means no bandwidth
    // restriction is given.
    RANGE visible{11000000000, 15000000000};
    ANTENNADATA antenna_data{antenna_name.data(),     nobody.data(),         nobody.data(), 0,
                             RANGEARRAY{1, &visible}, RANGEARRAY{0, nullptr}};
    com_ptr<IAntenna> antenna;
    check("CreateAntenna", satellite->CreateAntenna(&antenna_data, antenna.put()));
    std::u16string up_name = u"Up";
    // The IF reference of 70 MHz corresponds to 14 GHz on the air, without inversion, over a
    // bandwidth of 72 MHz. A modulator at 75 MHz would therefore transmit at 14.000 + 0.005 =
    // 14.005 GHz.
    UPCONVERTERDATA up_data{up_name.data(), 0, 70000000, 14000000000, 72000000, 500};
    com_ptr<IUpConverter> up;
    check("CreateUpConverter", antenna->CreateUpConverter(&up_data, up.put()));
    std::printf("up %s\n", display_name(up.get()).c_str());
    std::u16string down_name = u"Down";
    // The RF reference is tied to the satellite's translation: 14.0 - 2.3 = 11.7 GHz. A modulator
    // and a demodulator both set to 70 MHz thus meet on the same carrier. Changing the translation
    // or either reference alone would pull the two apart.
    DOWNCONVERTERDATA down_data{down_name.data(), 0, 70000000, 11700000000, 72000000};
    com_ptr<IDownConverter> down;
    check("CreateDownConverter", antenna->CreateDownConverter(&down_data, down.put()));
    std::printf("down %s\n", display_name(down.get()).c_str());
}

void carriers(IServiceProvider& services) {
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager_of(services)->EnumSatellites(satellites.put()));
    // Both counters run over all satellites, since the "links" line is printed once, after the
    // outer loop. They are counted by walking the enumerators, not read from a total.
    unsigned links = 0, modem_links = 0;
    for (;;) {
        com_ptr<IUnknown> item;
        // Anything other than S_OK ends the walk, so an error from Next looks the same as the end
        // of the list. The inner loops follow the same rule.
        if (satellites->Next(1, item.put(), nullptr) != S_OK)
            break;
        com_ptr<ISatellite> satellite;
        check("QueryInterface satellite", item->QueryInterface(IID_ISatellite, satellite.put_void()));
        com_ptr<IEnumUnknown> carriers;
        check("EnumCarriers", satellite->EnumCarriers(carriers.put()));
        for (;;) {
            com_ptr<IUnknown> element;
            if (carriers->Next(1, element.put(), nullptr) != S_OK)
                break;
            com_ptr<ICarrier> carrier;
            check("QueryInterface carrier", element->QueryInterface(IID_ICarrier, carrier.put_void()));
            CARRIERSTATE state{};
            // Depth 1 asks for the modems themselves as well as their numbers. The state then
            // carries references and two allocated arrays, all of which are given back at the end
            // of this loop round.
            check("ReadState carrier", carrier->ReadState(1, &state));
            std::printf("carrier %lld %lld %d/%d/%d %u %u\n", static_cast<long long>(state.Data.Center),
                        static_cast<long long>(state.Data.Bandwidth), state.Data.MinEbno, state.Data.AvgEbno,
                        state.Data.MaxEbno, state.Modulators.Count, state.Demodulators.Count);
            // At depth 0, what a sink reads of a new carrier: the same counts, no items.
            CARRIERSTATE counted{};
            check("ReadState carrier at depth 0", carrier->ReadState(0, &counted));
            // Compares the two readings and turns a mismatch into a failed step by passing E_FAIL
            // to check. For example, a carrier with one modulator and one demodulator must report
            // 1 and 1 at both depths, while both item pointers stay null at depth 0.
            if (counted.Modulators.Count != state.Modulators.Count ||
                counted.Demodulators.Count != state.Demodulators.Count || counted.Modulators.Items ||
                counted.Demodulators.Items)
                check("counts without items at depth 0", E_FAIL);
            // Object comes back with a reference at depth 0 too, so it has to be released for both
            // readings. The items need no such care here, as they have just been shown to be null.
            counted.Object->Release();
            // Each modem is released before its array is freed; freeing the array first would lose
            // the pointers needed for the releases.
            for (UINT i = 0; i < state.Modulators.Count; ++i)
                state.Modulators.Items[i]->Release();
            for (UINT i = 0; i < state.Demodulators.Count; ++i)
                state.Demodulators.Items[i]->Release();
            CoTaskMemFree(state.Modulators.Items);
            CoTaskMemFree(state.Demodulators.Items);
            state.Object->Release();
        }
        com_ptr<IEnumUnknown> antenna_links;
        check("EnumAntennaLinks", satellite->EnumAntennaLinks(antenna_links.put()));
        for (;;) {
            com_ptr<IUnknown> element;
            if (antenna_links->Next(1, element.put(), nullptr) != S_OK)
                break;
            com_ptr<IAntennaLink> link;
            check("QueryInterface link", element->QueryInterface(IID_IAntennaLink, link.put_void()));
            ++links;
            com_ptr<IEnumUnknown> modems;
            check("EnumModemLinks", link->EnumModemLinks(modems.put()));
            // The pointer is reset after every round so that put() starts from an empty pointer
            // and the previous modem link's reference is dropped. Only the number of links
            // matters, so no further interface is requested.
            for (com_ptr<IUnknown> modem; modems->Next(1, modem.put(), nullptr) == S_OK; modem.reset())
                ++modem_links;
        }
    }
    std::printf("links %u %u\n", links, modem_links);
}

// Unlike display_name, this never ends the command: a null moniker gives "-" and one whose name
// can't be read gives "?". One record that can't be named therefore doesn't stop the rest of the
// log from being listed.
std::string moniker_text(IMoniker* moniker) {
    if (!moniker)
        return "-";
    std::string text;
    return SUCCEEDED(krx::testing::display_name(moniker, text)) ? text : "?";
}

// Walks a view of the whole event log and prints only the bandwidth database records. The log
// service comes from the same service provider as the bandwidth manager, but under its own class
// identifier.
void records(IServiceProvider& services) {
    com_ptr<IEventLogService2> log;
    check("QueryService log",
          services.QueryService(CLSID_EventLogService, IID_IEventLogService2, log.put_void()));
    com_ptr<IEventLogView> view;
    check("CreateView", log->CreateView(view.put()));
    com_ptr<IEnumEvent> events;
    check("EnumEvents", view->EnumEvents(events.put()));
    for (;;) {
        // Cleared anew in every round, so the clean-up at the end of the loop never meets a
        // pointer left over from the previous event.
        _EVENT event{};
        ULONG fetched = 0;
        check("Next", events->Next(1, &event, &fetched));
        // The end of the log is recognised by a fetched count of zero; the result code itself only
        // goes to check.
        if (fetched == 0)
            break;
        // Other kinds of event are skipped, and so is a record with fewer than the four bytes the
        // operation code needs. The size test must come before the bytes are read.
        if (IsEqualGUID(event.Kind, database_event) && event.Size >= 4) {
            // The code is stored with its lowest byte first and is put together byte by byte, so
            // the result doesn't depend on the host's byte order. The bytes 01 02 00 00 give 1 + 2
            // * 256 = 513.
            const unsigned code =
                event.Data[0] | event.Data[1] << 8 | event.Data[2] << 16 | event.Data[3] << 24;
            // A null source and an empty one both print "-", which keeps three fields on every
            // line. The temporary strings behind c_str() live until printf has returned, so using
            // their pointers as arguments is fine.
            std::printf("%u %s %s\n", code, moniker_text(event.Moniker).c_str(),
                        event.Source && *event.Source ? krx::platform::to_utf8(event.Source).c_str() : "-");
        }
        // Runs for every event fetched, including those the filter skipped, because each one
        // arrives with its own buffers and perhaps a moniker reference. CoTaskMemFree accepts
        // null, but Release needs the test.
        CoTaskMemFree(event.Data);
        CoTaskMemFree(event.Source);
        CoTaskMemFree(event.Sid);
        if (event.Moniker)
            event.Moniker->Release();
    }
}

} // namespace

// Each object of the inventory, depth first in list order: its moniker and its fields.
template <class I, class Each>
void for_each(IEnumUnknown* items, const IID& iid, Each each) {
    for (;;) {
        com_ptr<IUnknown> item;
        ULONG got = 0;
        if (items->Next(1, item.put(), &got) != S_OK || got != 1)
            return;
        com_ptr<I> object;
        check("QueryInterface item", item->QueryInterface(iid, object.put_void()));
        each(object.get());
    }
}

// The three property identifiers the properties and bags commands use.
constexpr GUID value_id = {0x00000001, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Only queried: none of the commands here sets a link property, they just report what
// IsLinkProperty answers for this identifier.
constexpr GUID link_id = {0x00000002, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// Created by the properties and furnish commands as an object of the class test_property. The
// server must be able to create that class, otherwise their CreateObject step fails.
constexpr GUID object_id = {0x00000003, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
// The bandwidth test module's object property.
constexpr CLSID test_property = {
    0x6C1E2A90, 0x4B7D, 0x4F35, {0x9A, 0x2E, 0x8D, 0x0C, 0x3B, 0x5F, 0x7E, 0x14}};

// Each satellite, transponder and pool, in list order.
template <class Each>
void for_each_owner(IServiceProvider& services, Each each) {
    // The callback receives the owner as IUnknown and a flag that is true for satellites and false
    // for transponders and pools. Owners are visited before what they contain: a satellite, its
    // first transponder, that transponder's pools, then the next transponder. An exception thrown
    // by a failed step in the callback passes straight through all the nested walks.
    com_ptr<IUnknown> module;
    check("QueryService", services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()));
    com_ptr<IBandwidthManager> manager;
    check("QueryInterface manager", module->QueryInterface(IID_IBandwidthManager, manager.put_void()));
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager->EnumSatellites(satellites.put()));
    for_each<ISatellite>(satellites.get(), IID_ISatellite, [&](ISatellite* satellite) {
        each(satellite, true);
        com_ptr<IEnumUnknown> transponders;
        check("EnumTransponders", satellite->EnumTransponders(transponders.put()));
        for_each<ITransponder>(transponders.get(), IID_ITransponder, [&](ITransponder* transponder) {
            each(transponder, false);
            com_ptr<IEnumUnknown> pools;
            check("EnumPools", transponder->EnumPools(pools.put()));
            for_each<IPool>(pools.get(), IID_IPool, [&](IPool* pool) { each(pool, false); });
        });
    });
}

// Every kind of owner is reached through the same IProperties interface, so the commands that
// write and read properties need no case for each type. An owner that doesn't offer it counts as a
// failed step.
com_ptr<IProperties> bag_of(IUnknown* owner) {
    com_ptr<IProperties> bag;
    check("QueryInterface IProperties", owner->QueryInterface(IID_IProperties, bag.put_void()));
    return bag;
}

// Stores in each owner its own moniker, so every value differs and a later reading shows at once
// whether a bag has stayed with its owner.
void set_properties(IServiceProvider& services) {
    for_each_owner(services, [](IUnknown* owner, bool satellite) {
        auto bag = bag_of(owner);
        std::string name = display_name(owner);
        // The size is the length in bytes without a terminating zero: a moniker of 20 characters
        // is stored as 20 bytes. The readers must therefore rely on the stored size.
        check("SetValue",
              bag->SetValue(value_id, static_cast<ULONG>(name.size()), reinterpret_cast<BYTE*>(name.data())));
        if (satellite)
            check("CreateObject", bag->CreateObject(object_id, test_property));
    });
}

// Reads what set_properties wrote without changing anything, so it can also be run on an inventory
// where no property has been set.
void show_bags(IServiceProvider& services) {
    for_each_owner(services, [](IUnknown* owner, bool) {
        auto bag = bag_of(owner);
        std::string value = "-";
        ULONG size = 0;
        // The size is asked for first and the string grown to it, so that GetValue writes into a
        // buffer of exactly that length. If the size isn't available, the value stays "-" and
        // GetValue isn't called at all.
        if (bag->GetValueSize(value_id, &size) == S_OK) {
            value.assign(size, '\0');
            check("GetValue", bag->GetValue(value_id, size, reinterpret_cast<BYTE*>(value.data())));
        }
        // S_FALSE is a normal answer here, so the results aren't passed to check. Any code other
        // than S_OK and S_FALSE prints as "failed" and the listing goes on.
        auto answer = [](HRESULT hr) { return hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "failed"; };
        std::printf("%s value %s link %s object %s\n", display_name(owner).c_str(), value.c_str(),
                    answer(bag->IsLinkProperty(link_id)), answer(bag->IsObjectProperty(object_id)));
    });
}

// Each satellite, its antennas with their up- and then down-converters, then its transponders with their
// pools, in list order; kind is "satellite", "antenna", "up", "down", "transponder" or "pool".
template <class Each>
void for_each_segment_owner(IServiceProvider& services, Each each) {
    // The walk behind furnish and show_all_bags, wider than for_each_owner because it includes
    // antennas and converters. The callback gets the owner, its kind as text and the satellite it
    // belongs to; for the satellite itself, the first and last arguments are the same object.
    // Antennas come before transponders here, while tree prints them the other way round.
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager_of(services)->EnumSatellites(satellites.put()));
    for_each<ISatellite>(satellites.get(), IID_ISatellite, [&](ISatellite* satellite) {
        each(satellite, std::string("satellite"), satellite);
        com_ptr<IEnumUnknown> antennas;
        check("EnumAntennas", satellite->EnumAntennas(antennas.put()));
        for_each<IAntenna>(antennas.get(), IID_IAntenna, [&](IAntenna* antenna) {
            each(antenna, std::string("antenna"), satellite);
            com_ptr<IEnumUnknown> ups;
            check("EnumUpConverters", antenna->EnumUpConverters(ups.put()));
            for_each<IUpConverter>(ups.get(), IID_IUpConverter,
                                   [&](IUpConverter* up) { each(up, std::string("up"), satellite); });
            com_ptr<IEnumUnknown> downs;
            check("EnumDownConverters", antenna->EnumDownConverters(downs.put()));
            for_each<IDownConverter>(downs.get(), IID_IDownConverter, [&](IDownConverter* down) {
                each(down, std::string("down"), satellite);
            });
        });
        com_ptr<IEnumUnknown> transponders;
        check("EnumTransponders", satellite->EnumTransponders(transponders.put()));
        for_each<ITransponder>(transponders.get(), IID_ITransponder, [&](ITransponder* transponder) {
            each(transponder, std::string("transponder"), satellite);
            com_ptr<IEnumUnknown> pools;
            check("EnumPools", transponder->EnumPools(pools.put()));
            for_each<IPool>(pools.get(), IID_IPool,
                            [&](IPool* pool) { each(pool, std::string("pool"), satellite); });
        });
    });
}

// Works on the first transponder of the first satellite in list order, so an earlier command must
// have created both. The pool covers 20 MHz, from 14.010 to 14.030 GHz, which lies inside the
// 14.000 to 14.036 GHz transponder that segment creates.
void make_pool(IServiceProvider& services) {
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager_of(services)->EnumSatellites(satellites.put()));
    com_ptr<IUnknown> first;
    check("Next satellite", satellites->Next(1, first.put(), nullptr));
    com_ptr<ISatellite> satellite;
    check("QueryInterface satellite", first->QueryInterface(IID_ISatellite, satellite.put_void()));
    com_ptr<IEnumUnknown> transponders;
    check("EnumTransponders", satellite->EnumTransponders(transponders.put()));
    com_ptr<IUnknown> item;
    check("Next transponder", transponders->Next(1, item.put(), nullptr));
    com_ptr<ITransponder> transponder;
    check("QueryInterface transponder", item->QueryInterface(IID_ITransponder, transponder.put_void()));
    POOLDATA pool_data{RANGE{14010000000, 14030000000}};
    com_ptr<IPool> pool;
    check("CreatePool", transponder->CreatePool(&pool_data, pool.put()));
    std::printf("pool %s\n", display_name(pool.get()).c_str());
}

void furnish(IServiceProvider& services) {
    // The pool has to be made before the walk starts, so that it is visited as well and receives
    // its value like the other owners.
    make_pool(services);
    for_each_segment_owner(services, [](IUnknown* owner, const std::string& kind, ISatellite*) {
        auto bag = bag_of(owner);
        std::string name = display_name(owner);
        check("SetValue",
              bag->SetValue(value_id, static_cast<ULONG>(name.size()), reinterpret_cast<BYTE*>(name.data())));
        // The kind text decides who gets the test object: satellites and up-converters. Antennas,
        // down-converters, transponders and pools end up with the value alone.
        if (kind == "satellite" || kind == "up")
            check("CreateObject", bag->CreateObject(object_id, test_property));
    });
}

// The counterpart of furnish: the same walk in the same order, printing the same line layout as
// show_bags. A missing value shows as "-", and the link and object answers are printed rather than
// checked.
void show_all_bags(IServiceProvider& services) {
    for_each_segment_owner(services, [](IUnknown* owner, const std::string&, ISatellite*) {
        auto bag = bag_of(owner);
        std::string value = "-";
        ULONG size = 0;
        if (bag->GetValueSize(value_id, &size) == S_OK) {
            value.assign(size, '\0');
            check("GetValue", bag->GetValue(value_id, size, reinterpret_cast<BYTE*>(value.data())));
        }
        auto answer = [](HRESULT hr) { return hr == S_OK ? "S_OK" : hr == S_FALSE ? "S_FALSE" : "failed"; };
        std::printf("%s value %s link %s object %s\n", display_name(owner).c_str(), value.c_str(),
                    answer(bag->IsLinkProperty(link_id)), answer(bag->IsObjectProperty(object_id)));
    });
}

// Writes the two limits in hertz with a dash between them, for example "14010000000-14030000000"
// for the pool that make_pool creates.
std::string range_of(const RANGE& range) {
    return std::to_string(range.Base) + "-" + std::to_string(range.Top);
}

// Needs a satellite to exist already and adds to the first one in the list. Each new object's
// moniker is printed as soon as it has been created, so after a failure the output shows how far
// the command got.
void antennas(IServiceProvider& services) {
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager_of(services)->EnumSatellites(satellites.put()));
    com_ptr<IUnknown> first;
    check("Next satellite", satellites->Next(1, first.put(), nullptr));
    com_ptr<ISatellite> satellite;
    check("QueryInterface satellite", first->QueryInterface(IID_ISatellite, satellite.put_void()));
    std::u16string names[] = {u"Dish A", u"Dish B"};
    std::u16string who = u"ops", where = u"desk";
    RANGE visibility[] = {{14000000000, 14250000000}, {14300000000, 14500000000}};
    RANGE restriction[] = {{14100000000, 14110000000}};
    for (int i = 0; i < 2; ++i) {
        // One initialiser serves both antennas. For i = 0 it gives a gain of 4550, two visibility
        // ranges and one restriction; for i = 1 the gain and both counts are 0. The array pointers
        // are passed in both cases, so for the second antenna it is the count that marks the lists
        // as empty.
        ANTENNADATA data{names[i].data(),
                         who.data(),
                         where.data(),
                         static_cast<SHORT>(i ? 0 : 4550),
                         RANGEARRAY{i ? 0u : 2u, visibility},
                         RANGEARRAY{i ? 0u : 1u, restriction}};
        com_ptr<IAntenna> antenna;
        check("CreateAntenna", satellite->CreateAntenna(&data, antenna.put()));
        std::printf("antenna %s\n", display_name(antenna.get()).c_str());
        // The second antenna gets no converters, which gives the inventory one antenna with
        // children and one without.
        if (i)
            continue;
        std::u16string up_name = u"BUC", down_name = u"LNB";
        // Two up-converters share the name "BUC" and the RF reference of 14.25 GHz and differ only
        // in their IF reference, 70 MHz and 1.2 GHz. Both are inverting and carry a power limit of
        // -1250, so inversion and a negative limit also appear in what tree prints.
        for (LONGLONG if_reference : {70000000LL, 1200000000LL}) {
            UPCONVERTERDATA up{up_name.data(), 1, if_reference, 14250000000, 500000000, -1250};
            com_ptr<IUpConverter> converter;
            check("CreateUpConverter", antenna->CreateUpConverter(&up, converter.put()));
            std::printf("up %s\n", display_name(converter.get()).c_str());
        }
        DOWNCONVERTERDATA down{down_name.data(), 0, 1200000000, 12275000000, 500000000};
        com_ptr<IDownConverter> converter;
        check("CreateDownConverter", antenna->CreateDownConverter(&down, converter.put()));
        std::printf("down %s\n", display_name(converter.get()).c_str());
    }
}

// Goes by Count alone and never looks at Items when it is 0. The first antenna's visibility gives
// "14000000000-14250000000,14300000000-14500000000"; an empty list gives "-", so the field never
// vanishes from the line.
std::string ranges_of(const RANGEARRAY& ranges) {
    std::string text;
    for (UINT i = 0; i < ranges.Count; ++i)
        text += (i ? "," : "") + range_of(ranges.Items[i]);
    return text.empty() ? "-" : text;
}

// Depth shows as indentation, two spaces a level: satellites at the margin, transponders and
// antennas at two, pools and converters at four, slots at six. Each nested lambda reads one
// object, prints it, frees what the reading allocated and then walks the children. Nothing is
// changed on the server.
void tree(IServiceProvider& services) {
    com_ptr<IUnknown> module;
    check("QueryService", services.QueryService(CLSID_bandwidthManager, IID_IUnknown, module.put_void()));
    com_ptr<IBandwidthManager> manager;
    check("QueryInterface manager", module->QueryInterface(IID_IBandwidthManager, manager.put_void()));
    com_ptr<IEnumUnknown> satellites;
    check("EnumSatellites", manager->EnumSatellites(satellites.put()));
    for_each<ISatellite>(satellites.get(), IID_ISatellite, [](ISatellite* satellite) {
        SATELLITEDATA data{};
        check("ReadData satellite", satellite->ReadData(&data));
        // Of the satellite's location, only the latitude's degrees and the longitude's seconds are
        // printed. A change to the other parts of the position won't show in this output.
        std::printf("%s %s %s %s %lld %lld %d:%d\n", display_name(satellite).c_str(),
                    krx::platform::to_utf8(data.Name).c_str(), krx::platform::to_utf8(data.Operator).c_str(),
                    krx::platform::to_utf8(data.Contact).c_str(), static_cast<long long>(data.TxRfCenter),
                    static_cast<long long>(data.Translation), data.Location.Latitude.Degree,
                    data.Location.Longitude.Second);
        CoTaskMemFree(data.Name);
        CoTaskMemFree(data.Operator);
        CoTaskMemFree(data.Contact);
        com_ptr<IEnumUnknown> transponders;
        check("EnumTransponders", satellite->EnumTransponders(transponders.put()));
        for_each<ITransponder>(transponders.get(), IID_ITransponder, [](ITransponder* transponder) {
            TRANSPONDERDATA t{};
            check("ReadData transponder", transponder->ReadData(&t));
            std::printf("  %s %s %s %lld %d\n", display_name(transponder).c_str(),
                        krx::platform::to_utf8(t.Name).c_str(), range_of(t.RANGE).c_str(),
                        static_cast<long long>(t.Translation), t.GainAttenuation);
            CoTaskMemFree(t.Name);
            com_ptr<IEnumUnknown> pools;
            check("EnumPools", transponder->EnumPools(pools.put()));
            for_each<IPool>(pools.get(), IID_IPool, [](IPool* pool) {
                POOLDATA p{};
                check("ReadData pool", pool->ReadData(&p));
                std::printf("    %s %s\n", display_name(pool).c_str(), range_of(p.RANGE).c_str());
                com_ptr<IEnumUnknown> slots;
                check("EnumSlots", pool->EnumSlots(slots.put()));
                for_each<ISlot>(slots.get(), IID_ISlot, [](ISlot* slot) {
                    SLOTDATA d{};
                    check("ReadData slot", slot->ReadData(&d));
                    std::printf("      %s %s %d\n", display_name(slot).c_str(), range_of(d.RANGE).c_str(),
                                d.Allocation);
                    // A slot may have no allocator, hence the test. When there is one, ReadData
                    // has added a reference for the caller, which must be dropped even though the
                    // allocator isn't printed.
                    if (d.Allocator)
                        d.Allocator->Release();
                });
            });
        });
        com_ptr<IEnumUnknown> antennas;
        check("EnumAntennas", satellite->EnumAntennas(antennas.put()));
        for_each<IAntenna>(antennas.get(), IID_IAntenna, [](IAntenna* antenna) {
            ANTENNADATA a{};
            check("ReadData antenna", antenna->ReadData(&a));
            std::printf("  %s %s %s %s %d %s %s\n", display_name(antenna).c_str(),
                        krx::platform::to_utf8(a.Name).c_str(), krx::platform::to_utf8(a.Operator).c_str(),
                        krx::platform::to_utf8(a.Contact).c_str(), a.RxGain, ranges_of(a.Visibility).c_str(),
                        ranges_of(a.BwRestriction).c_str());
            // An antenna's data holds five separate allocations, three texts and two range arrays,
            // and each has to be freed on its own. They are still needed by the printf above, so
            // this can't move up. An empty array may be null, which CoTaskMemFree accepts.
            for (LPWSTR text : {a.Name, a.Operator, a.Contact})
                CoTaskMemFree(text);
            CoTaskMemFree(a.Visibility.Items);
            CoTaskMemFree(a.BwRestriction.Items);
            com_ptr<IEnumUnknown> ups;
            check("EnumUpConverters", antenna->EnumUpConverters(ups.put()));
            for_each<IUpConverter>(ups.get(), IID_IUpConverter, [](IUpConverter* converter) {
                UPCONVERTERDATA u{};
                check("ReadData up-converter", converter->ReadData(&u));
                // Up-converters print one number more than down-converters, the power limit at the
                // end. That is how the two kinds can be told apart at the same indentation, along
                // with up-converters coming first.
                std::printf("    %s %s %d %lld %lld %lld %d\n", display_name(converter).c_str(),
                            krx::platform::to_utf8(u.Name).c_str(), static_cast<int>(u.Inversion),
                            static_cast<long long>(u.IfReference), static_cast<long long>(u.RfReference),
                            static_cast<long long>(u.Bandwidth), u.PowerLimit);
                CoTaskMemFree(u.Name);
            });
            com_ptr<IEnumUnknown> downs;
            check("EnumDownConverters", antenna->EnumDownConverters(downs.put()));
            for_each<IDownConverter>(downs.get(), IID_IDownConverter, [](IDownConverter* converter) {
                DOWNCONVERTERDATA d{};
                check("ReadData down-converter", converter->ReadData(&d));
                std::printf("    %s %s %d %lld %lld %lld\n", display_name(converter).c_str(),
                            krx::platform::to_utf8(d.Name).c_str(), static_cast<int>(d.Inversion),
                            static_cast<long long>(d.IfReference), static_cast<long long>(d.RfReference),
                            static_cast<long long>(d.Bandwidth));
                CoTaskMemFree(d.Name);
            });
        });
    });
}

template <class T>
com_ptr<T> bind_item(const std::u16string& server, const char* item, REFIID iid, const char* step) {
    // Does the same as bind, but the caller names the step. The four bindings in place can then be
    // told apart in the error line, which would otherwise name only a stage inside bind_name.
    com_ptr<T> object;
    check(step,
          krx::testing::bind_name(server + u"\\" + krx::platform::to_utf16(item), iid, object.put_void()));
    return object;
}

// The four items are UP, DOWN, MOD and DEMOD, in that order; main has already made sure there are
// exactly four. All of them are bound before the first insertion, so a mistyped name fails while
// the inventory is still unchanged.
void place(const std::u16string& server, char** items) {
    auto up = bind_item<IUpConverter>(server, items[0], IID_IUpConverter, "bind up-converter");
    auto down = bind_item<IDownConverter>(server, items[1], IID_IDownConverter, "bind down-converter");
    // The modems are named after the same server as the converters, so both the equipment objects
    // and the bandwidth objects must be reachable through it.
    auto modulator = bind_item<IKwsModulator>(server, items[2], IID_IKwsModulator, "bind modulator");
    auto demodulator = bind_item<IKwsDemodulator>(server, items[3], IID_IKwsDemodulator, "bind demodulator");
    check("InsertModulator", up->InsertModulator(modulator.get()));
    check("InsertDemodulator", down->InsertDemodulator(demodulator.get()));
    std::printf("ok\n");
}

int main(int argc, char** argv) {
    // Handled ahead of the other commands because it binds its objects by full name and needs no
    // service provider. Seven arguments are the program, NAME, "place" and the four items, so argv
    // + 3 points at UP.
    if (argc == 7 && std::string(argv[2]) == "place") {
        try {
            check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
            place(krx::platform::to_utf16(argv[1]), argv + 3);
        } catch (const step_failure& f) {
            return krx::testing::fail(f.step, f.hr);
        }
        std::fflush(stdout);
        return 0;
    }
    // Besides place, segment with a satellite name is the only form with an extra argument.
    // Everything else must have exactly three, so "tree extra" gets the usage text, while
    // "segment" alone passes and uses the default name.
    const bool named_segment = argc == 4 && std::string(argv[2]) == "segment";
    if (argc != 3 && !named_segment) {
        std::fprintf(
            stderr,
            "usage: bandwidth_client NAME "
            "activate|build|antennas|records|tree|segment|carriers|properties|bags|furnish|pool|all-bags\n"
            "       bandwidth_client NAME segment SATELLITE\n"
            "       bandwidth_client NAME place UP DOWN MOD DEMOD\n");
        return 2;
    }
    try {
        // The multithreaded apartment lets the pool's events come in on other threads while build
        // sleeps. In a single-threaded apartment they would wait for a message loop, which this
        // program doesn't have.
        check("CoInitializeEx", CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        const std::u16string server = krx::platform::to_utf16(argv[1]);
        com_ptr<IObjectService> service;
        com_ptr<IServiceProvider> services;
        std::string step;
        // bind_name reports which of its own stages failed through step, and that name is thrown
        // on together with the code. It then reaches the same handler as the failures found by
        // check.
        if (HRESULT hr = krx::testing::bind_name(server, service, &step); FAILED(hr))
            throw step_failure{step, hr};
        check("QueryInterface", service->QueryInterface(IID_IServiceProvider, services.put_void()));
        const std::string command = argv[2];
        if (command == "activate") {
            // Activation is a separate command: the other commands only bind to the server's
            // object and ask it for services, without calling Activate themselves.
            check("Activate", service->Activate(FALSE));
            std::printf("ok\n");
        } else if (command == "build")
            build(*services, server);
        else if (command == "records")
            records(*services);
        else if (command == "tree")
            tree(*services);
        else if (command == "segment")
            segment(*services, named_segment ? krx::platform::to_utf16(argv[3]) : u"Segment bird");
        else if (command == "carriers")
            carriers(*services);
        else if (command == "antennas")
            antennas(*services);
        else if (command == "properties")
            set_properties(*services);
        else if (command == "bags")
            show_bags(*services);
        else if (command == "furnish")
            furnish(*services);
        else if (command == "pool")
            make_pool(*services);
        else if (command == "all-bags")
            show_all_bags(*services);
        else {
            // Reached when the number of arguments was right but the command is unknown, for
            // instance "place" without its items. The server has already been bound by then. The
            // status is 2, as for the usage text, which keeps a wrong call apart from a failed
            // step.
            std::fprintf(stderr, "bad arguments\n");
            return 2;
        }
    } catch (const step_failure& f) {
        // The smart pointers declared inside the try block have been released by the time this
        // runs, both here and on the normal way out.
        return krx::testing::fail(f.step, f.hr);
    }
    std::fflush(stdout);
    return 0;
}
