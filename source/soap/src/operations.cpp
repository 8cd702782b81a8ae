// The 22 operations and the frame they share: credentials and privilege bits first, then the operation's
// steps on the active server's objects; an error becomes a fault of at most 255 characters (logged) and
// nothing collected is sent.
#include "link.h"
#include "lom_ws.h"
#include "objects.h"

#include "soapH.h"

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <MibDevice/mib_device.h>
#include <Network/network.h>
#include <Network/network_shared.h>
#include <Offchannel/offchannel.h>
#include <foundation/com/error.h>
#include <inband/inband_subnet.h>
#include <krx/remoting/remoting.h>
#include <subnet/subnet.h>
#include <Onchannel/onchannel.h>

#include <win/objbase.h>
#include <win/text.h>

#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using krx::com::com_ptr;

// Privilege bits of the user table.
enum : std::uint32_t {
    // These values are used as masks: an operation hands one of them to operation(), which passes
    // it on to has_privilege. The operations that hand over 0 need valid credentials but no
    // particular bit.
    onchannel_switch = 1,
    offchannel_switch = 2,
    read_policy = 4,
    write_policy = 8,
    pools = 16,
    read_property = 32,
    write_property = 64,
    delete_property = 128,
};

// Counted in UTF-16 units without the closing zero: 259 units and the zero fill a buffer of 260.
constexpr std::size_t max_text = 259;

// A site's hub flag (1 byte) and position (latitude, longitude, heading: 32-bit micro-degrees).
constexpr GUID hub_property = PROPERTY_SiteHub;
// Read as 12 bytes, three values of 4 bytes each, by fill_site_status.
constexpr GUID position_property = PROPERTY_SitePosition;
// The in-band extension of a managed subnet.
constexpr CLSID onchannel_subnet_class = CLSID_OnchannelSubnet;
// The web service's own object property: a string table on an entity.
constexpr GUID string_table_property = PROPERTY_StringTable;

std::string cut_fault(std::string text) {
    // At most 255 characters, cut at a character's start so that the text stays UTF-8.
    if (text.size() > 255) {
        // The limit counts bytes. text[end] is the first byte to go; as long as it is a
        // continuation byte (10xxxxxx) the cut would split a character, so end moves back to that
        // character's lead byte, which then goes too. With a three-byte character in bytes 254 to
        // 256, text[255] is a continuation byte, end becomes 254 and 254 bytes are kept.
        std::size_t end = 255;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        text.resize(end);
    }
    return text;
}

// Cuts before it logs, so that the log holds the same text as the fault the client gets. Its
// result is gSOAP's error code, which operation() returns as its own.
int fault(struct soap* soap, std::string text) {
    text = cut_fault(std::move(text));
    lom::log_line(text);
    return soap_receiver_fault(soap, text.c_str(), nullptr);
}

template <class Steps>
int operation(struct soap* soap, std::uint32_t bit, Steps&& steps) {
    // With authentication off neither check is made and steps runs for anybody. With it on, a
    // wrong login is told first (401) and a missing bit second (403), and steps has not started in
    // either case, so a refused request has touched no object of the server.
    if (lom::authentication_enabled()) {
        const lom::request_credentials& who = lom::credentials_of(soap);
        if (!lom::authenticate(who.user, who.password))
            return 401;
        if (bit != 0 && !lom::has_privilege(who.user, who.password, bit))
            return 403;
    }
    // The steps report by throwing and return nothing; this is where a thrown error turns into the
    // operation's result. An http_status goes back as a plain number, which gSOAP sends as the
    // HTTP status, while the errors below become SOAP faults. The handler for std::exception
    // stands last so that the more specific ones are tried before it.
    try {
        steps();
        return SOAP_OK;
    } catch (const lom::http_status& status) {
        return status.code;
    } catch (const lom::error& e) {
        return fault(soap, e.what());
    } catch (const ::error& e) {
        // An object gone may be its server gone: the link finds out and binds it again.
        if (const auto* failed = dynamic_cast<const com::error*>(&e); failed && lom::object_gone(failed->hr))
            lom::check_active_server();
        // The last unit is set to zero after describe has written, so the conversion to UTF-8
        // finds an end inside the buffer however long the description is.
        WCHAR text[260] = {};
        e.describe(text, 260);
        text[259] = 0;
        return fault(soap, krx::platform::to_utf8(text));
    } catch (const std::exception& e) {
        return soap_receiver_fault(soap, e.what(), nullptr);
    }
}

// Ids, names and values are held in 260 characters by the server's calls: longer ones are refused whole.
void check_text(const std::string& text, const char* what) {
    // The length is taken after the conversion to UTF-16, because that is the form the server's
    // calls receive. A character outside the basic plane counts as two: 130 of them make 260 units
    // and are refused. An empty text passes.
    if (krx::platform::to_utf16(text).size() > max_text)
        throw lom::error(std::string("The ") + what + " is too long (at most 259 characters)");
}

// For interfaces the operation cannot do without: a missing one is raised as an error and ends the
// operation. The object must not be null.
template <class T>
com_ptr<T> query(IUnknown* object) {
    com_ptr<T> typed;
    com::check(object->QueryInterface(krx::com::uuid_of<T>(), typed.put_void()));
    return typed;
}

// For interfaces an object may lack: null stands for a failed QueryInterface and nothing is
// thrown. The code uses it to tell the kinds of items in a mixed enumeration apart.
template <class T>
com_ptr<T> try_query(IUnknown* object) {
    com_ptr<T> typed;
    if (FAILED(object->QueryInterface(krx::com::uuid_of<T>(), typed.put_void())))
        typed.reset();
    return typed;
}

// The names of an answer, asked of panekit once everything is collected: one work item on the UI thread
// for the whole answer rather than one per object. Each name goes to a field that stays where it is until
// then (records are collected in a deque and moved into the answer afterwards).
class pending_names {
public:
    // Holds a reference of its own, so the object may be released by the caller before resolve
    // runs. The string behind where is held by address only and must neither move nor die until
    // then. The two vectors run in parallel: m_where[i] takes the name of m_objects[i].
    void add(IUnknown* object, std::string* where) {
        m_objects.emplace_back(object);
        m_where.push_back(where);
    }
    // Clears both lists at its end, which makes a second call do nothing. The operations that
    // collect in a deque count on it: they resolve before they move the records, and listing()
    // calls resolve once more afterwards, when the old addresses are no longer valid.
    void resolve() {
        if (m_objects.empty())
            return;
        std::vector<IUnknown*> objects;
        for (const com_ptr<IUnknown>& object : m_objects)
            objects.push_back(object.get());
        std::vector<std::string> names = lom::objects().names_of(objects);
        // Bounded by both sizes: if fewer names come back than were asked for, the remaining
        // fields keep what they hold.
        for (std::size_t i = 0; i < names.size() && i < m_where.size(); ++i)
            *m_where[i] = std::move(names[i]);
        m_objects.clear();
        m_where.clear();
    }

private:
    std::vector<com_ptr<IUnknown>> m_objects;
    std::vector<std::string*> m_where;
};

// The id now, the name with the answer's other names.
template <class Record>
void name_entity(IUnknown* object, Record& record, pending_names& names) {
    // The record must already be in its final place, or in a deque that only grows at its end,
    // because the address of its name field is kept. A record in a vector could be moved by the
    // next insertion and leave that address dangling.
    record.id = lom::objects().id_of(object);
    names.add(object, &record.name);
}

// To be called after names.resolve(): it moves the records to new addresses, while pending_names
// still points into the deque until it is resolved. What the answer held before is replaced.
template <class Record>
void move_into(std::deque<Record>& collected, std::vector<Record>& answer) {
    answer.assign(std::make_move_iterator(collected.begin()), std::make_move_iterator(collected.end()));
}

// Accepts null, since the records freed below may hold empty object fields.
void release(IUnknown* p) {
    if (p)
        p->Release();
}

// ---- sites ----

bool is_hub(IUnknown* site) {
    // A site without the property is no hub, and neither is one whose flag is 0. The hub and
    // remote listings both split a network's sites by this one test, so a site's flag decides
    // which of the two lists it appears in.
    com_ptr<IProperties> properties = query<IProperties>(site);
    if (properties->IsValueProperty(hub_property) != S_OK)
        return false;
    BYTE flag = 0;
    com::check(properties->GetValue(hub_property, 1, &flag));
    return flag != 0;
}

// The prefix is 32 less the position of the mask's lowest set bit. For mask 0xFFFFFF00 the lowest
// set bit is 8 and the text ends in "/24"; for 0xFFFFFFFF it is 0, giving "/32". The bits above
// the lowest one are taken as set without being looked at.
std::string subnet_text(const FULL_IP_ADDRESS& address) {
    int prefix = 0;
    // A mask of 0 must stay out of the loop, which would find no set bit to stop at. It is written
    // as "/0".
    if (address.Mask != 0) {
        int lowest = 0;
        while (((address.Mask >> lowest) & 1) == 0)
            ++lowest;
        prefix = 32 - lowest;
    }
    return lom::dotted(address.Address) + "/" + std::to_string(prefix);
}

// Shared by hubs and remotes, whose record types have these fields in common. Alarms and position
// are filled when the site offers them and otherwise left as they were; ISite, in contrast, is
// required and its absence ends the operation.
template <class Record>
void fill_site_status(struct soap* soap, IUnknown* site, Record& record) {
    if (com_ptr<IAlarmStatus> alarms = try_query<IAlarmStatus>(site)) {
        LONG count = 0;
        com::check(alarms->GetAlarmCount(&count));
        record.alarms = count;
    }
    if (com_ptr<IProperties> properties = try_query<IProperties>(site);
        properties && properties->IsValueProperty(position_property) == S_OK) {
        // The property's 12 bytes are three 32-bit values. The whole value is read, and latitude
        // and longitude go into the answer; the third is not sent.
        std::int32_t values[3] = {};
        com::check(properties->GetValue(position_property, 12, reinterpret_cast<BYTE*>(values)));
        record.position = soap_new_data__position(soap);
        record.position->latitude = values[0];
        record.position->longitude = values[1];
    }
    com_ptr<ISite> typed = query<ISite>(site);
    com_ptr<IEnumUnknown> items;
    com::check(typed->EnumItems(items.put()));
    // The walk runs over the site's whole item list. The string is allocated in the soap context
    // at the first managed subnet and overwritten by later ones, so with several subnets the last
    // one's address stays.
    lom::for_each_in(items.get(), [&](IUnknown* item) {
        if (com_ptr<IManagedSubnet> subnet = try_query<IManagedSubnet>(item)) {
            FULL_IP_ADDRESS address{};
            com::check(subnet->GetAddress(&address));
            if (!record.ip_subnet)
                record.ip_subnet = soap_new_std__string(soap);
            *record.ip_subnet = subnet_text(address);
        }
        return false;
    });
}

// Statuses 0 to 3 have a word of their own; status 4 is told apart by kind. So (2, 5) gives
// "home", (4, 3) gives "automatic", and (4, 9) or (7, 0) gives an empty text. The results are
// string literals, so nobody frees them.
const char* switch_status(LONG status, LONG kind) {
    static const char* const statuses[] = {"unknown", "failed", "home", "busy"};
    static const char* const kinds[] = {"unknown", "none", "manual", "automatic", "scheduled", "satellite"};
    if (status >= 0 && status < 4)
        return statuses[status];
    if (status == 4)
        return kind >= 0 && kind < 6 ? kinds[kind] : "";
    return "";
}

// Frees the data block and clears the pointer, so that freeing the same record again does nothing.
// CoTaskMemFree accepts null.
void free_extra(KWS_EXTRA& extra) {
    CoTaskMemFree(extra.Data);
    extra.Data = nullptr;
}

// Gives back what a filled state owns: the references to its modems and the two extra blocks. It
// may run on a state that was only zeroed, because null pointers are passed over; the state must
// therefore be zeroed before GetState is called.
void free_state(IBS_SUBNET_STATE& state) {
    free_extra(state.Home.Extra);
    release(state.Home.Modulator);
    release(state.Home.Demodulator);
    free_extra(state.Current.Extra);
    release(state.Current.Demodulator);
    release(state.Modulator);
}

// Gives back everything a policy record owns. Both the reading and the writing operation run it
// through a holder, also after a failed GetPolicy, so it has to cope with a zeroed record.
// Policy.Applications is freed here as well, whether it is the array GetPolicy returned or the one
// write_onchannel_policy put in its place.
void free_policy_record(IBS_SUBNET_DATA& data) {
    free_extra(data.Home.Extra);
    release(data.Home.Modulator);
    release(data.Home.Demodulator);
    free_extra(data.Policy.Extra);
    CoTaskMemFree(data.Policy.Applications);
    // Works from the inside out: an entry's name and members go before the array that holds the
    // entry, since that array is still read to reach them. A null array is skipped whatever its
    // count says.
    for (ULONG i = 0; data.Policy.Distribution && i < data.Policy.DistributionCount; ++i) {
        IBS_DISTRIBUTION_ENTRY& entry = data.Policy.Distribution[i];
        CoTaskMemFree(entry.Name);
        for (ULONG m = 0; entry.Members && m < entry.MemberCount; ++m)
            release(entry.Members[m]);
        CoTaskMemFree(entry.Members);
    }
    CoTaskMemFree(data.Policy.Distribution);
    release(data.Modulator);
    // Each extra holds a provider reference and a data block; both go before the array itself.
    for (ULONG i = 0; data.DomainExtras && i < data.DomainExtraCount; ++i) {
        release(data.DomainExtras[i].Provider);
        free_extra(data.DomainExtras[i].Extra);
    }
    CoTaskMemFree(data.DomainExtras);
}

// The in-band extension of a managed subnet item, null when the item is none or has none.
com_ptr<IOnchannelSubnet> onchannel_of(IManagedSubnet* subnet) {
    // A failed lookup counts as having no extension, which lets the callers pass over such a
    // subnet and go on with the next item. extension_of is the counterpart that raises the error.
    com_ptr<IOnchannelSubnet> extension;
    if (FAILED(subnet->FindExtension(onchannel_subnet_class, IID_IOnchannelSubnet, extension.put_void())))
        extension.reset();
    return extension;
}

void fill_remote_status(struct soap* soap, IUnknown* site, data__remote_status& record,
                        pending_names& names) {
    // Lists the site's items twice, once inside fill_site_status for the subnet's address and once
    // below for the satellite and the in-band state. If a site has several antennas or several
    // in-band subnets, the last one of each decides what the record says.
    name_entity(site, record, names);
    fill_site_status(soap, site, record);
    com_ptr<ISite> typed = query<ISite>(site);
    com_ptr<IEnumUnknown> items;
    com::check(typed->EnumItems(items.put()));
    lom::for_each_in(items.get(), [&](IUnknown* item) {
        if (com_ptr<IAntenna> antenna = try_query<IAntenna>(item)) {
            // The satellite is the antenna's parent. The local pointer lets go of it at the end of
            // this block, before its name is asked, which works because pending_names holds its
            // own reference. The named entity lives in the soap context, so its address stays
            // valid when the record around it is moved.
            com_ptr<ISatellite> satellite;
            com::check(antenna->GetParent(satellite.put()));
            record.satellite = soap_new_data__named_entity(soap);
            name_entity(satellite.get(), *record.satellite, names);
        }
        if (com_ptr<IManagedSubnet> subnet = try_query<IManagedSubnet>(item)) {
            if (com_ptr<IOnchannelSubnet> extension = onchannel_of(subnet.get())) {
                // The holder is set up before GetState is called, so the state's references and
                // memory are given back on each way out, also when the call fails or a later step
                // throws.
                IBS_SUBNET_STATE state{};
                struct holder {
                    IBS_SUBNET_STATE& s;
                    ~holder() { free_state(s); }
                } hold{state};
                com::check(extension->GetState(&state));
                record.switch_status = switch_status(state.Current.Status, state.Current.Type);
                record.bit_rate = static_cast<unsigned>(state.Current.BitRate);
                // The reference to the demodulator belongs to the state and is released with it at
                // the end of this block. name_entity takes its id at once and keeps another
                // reference for the name.
                if (state.Current.Demodulator) {
                    record.allocated_demod = soap_new_data__named_entity(soap);
                    name_entity(state.Current.Demodulator, *record.allocated_demod, names);
                }
                // The slot is given as its two edges around the centre frequency. Frequency 1000
                // with bandwidth 300 gives 850 to 1150; an odd bandwidth of 301 is halved to 150
                // and gives the same edges.
                const long long half = static_cast<long long>(state.Current.Bandwidth) / 2;
                record.slot = soap_new_data__bandwidth_range(soap);
                record.slot->base = static_cast<unsigned long long>(state.Current.Frequency - half);
                record.slot->top = static_cast<unsigned long long>(state.Current.Frequency + half);
            }
        }
        return false;
    });
}

// The sites of a network, then those of each of its groups, each handed to visit.
template <class Visit>
void network_sites(const std::string& id, Visit&& visit) {
    // Does not check the user's network list itself; the listings call require_network_id before
    // they come here.
    com_ptr<INetwork> network = lom::bind_object<INetwork>(id);
    com_ptr<IEnumUnknown> sites;
    com::check(network->EnumSites(sites.put()));
    // The walker stops on true, so false is answered after each visit and the whole list is seen.
    // What visit returns is not used: a visitor can end the walk only by throwing.
    lom::for_each_in(sites.get(), [&](IUnknown* site) {
        visit(site);
        return false;
    });
    com_ptr<IEnumUnknown> groups;
    com::check(network->EnumGroups(groups.put()));
    // Takes the groups the network names and the sites of each. It does not look for further
    // groups within a group, and it does not filter a site that is listed twice.
    lom::for_each_in(groups.get(), [&](IUnknown* item) {
        com_ptr<IGroup> group = query<IGroup>(item);
        com_ptr<IEnumUnknown> members;
        com::check(group->EnumSites(members.put()));
        lom::for_each_in(members.get(), [&](IUnknown* site) {
            visit(site);
            return false;
        });
        return false;
    });
}

// ---- devices ----

void fill_device_status(IUnknown* device, data__device_status& record, pending_names& names) {
    // The id and the status columns are fetched now, device by device, while the name waits for
    // the shared request. Here out_of_band says whether the device offers ISnmpDevice;
    // enum_modulators takes the flag of the same name from the out-of-band manager instead.
    name_entity(device, record, names);
    lom::objects().fill_columns(device, record);
    record.out_of_band = static_cast<bool>(try_query<ISnmpDevice>(device));
}

// The modems of an antenna, from one ReadState of depth 4; the record's memory freed, the modems kept.
// A site whose modem is not bound (between a load and its bind) gives a null item, which is left out.
struct antenna_modems {
    std::vector<com_ptr<IKwsModulator>> modulators;
    std::vector<com_ptr<IKwsDemodulator>> demodulators;
};

antenna_modems read_antenna(IAntenna* antenna) {
    ANTENNASTATE state{};
    // The result is kept and not checked yet: the state may be partly filled when the call fails,
    // and its memory and references have to be given back first. The check stands at the end,
    // after the clean-up.
    const HRESULT hr = antenna->ReadState(4, &state);
    antenna_modems modems;
    release(state.Object);
    CoTaskMemFree(state.Data.Name);
    CoTaskMemFree(state.Data.Operator);
    CoTaskMemFree(state.Data.Contact);
    CoTaskMemFree(state.Data.Visibility.Items);
    CoTaskMemFree(state.Data.BwRestriction.Items);
    // For each converter its own reference and name are given back, while the modems' references
    // are taken over by attach, which adds none. From then on antenna_modems releases the modems,
    // so here only the array that held the pointers is freed.
    for (UINT i = 0; state.UpConverters.Items && i < state.UpConverters.Count; ++i) {
        UPCONVERTERSTATE& up = state.UpConverters.Items[i];
        release(up.Object);
        CoTaskMemFree(up.Data.Name);
        for (UINT m = 0; up.Modulators.Items && m < up.Modulators.Count; ++m)
            if (up.Modulators.Items[m])
                modems.modulators.push_back(com_ptr<IKwsModulator>::attach(up.Modulators.Items[m]));
        CoTaskMemFree(up.Modulators.Items);
    }
    CoTaskMemFree(state.UpConverters.Items);
    // The same for the receiving side: the converters are let go and the demodulators change
    // owner.
    for (UINT i = 0; state.DownConverters.Items && i < state.DownConverters.Count; ++i) {
        DOWNCONVERTERSTATE& down = state.DownConverters.Items[i];
        release(down.Object);
        CoTaskMemFree(down.Data.Name);
        for (UINT d = 0; down.Demodulators.Items && d < down.Demodulators.Count; ++d)
            if (down.Demodulators.Items[d])
                modems.demodulators.push_back(com_ptr<IKwsDemodulator>::attach(down.Demodulators.Items[d]));
        CoTaskMemFree(down.Demodulators.Items);
    }
    CoTaskMemFree(state.DownConverters.Items);
    // Raised only now, when nothing of the state is left to free. The modems already collected are
    // released as the function is left.
    com::check(hr);
    return modems;
}

// Each antenna item of the site, with its modems; on_antenna runs before its modems are read.
template <class Visit>
void site_antennas(ISite* site, Visit&& visit) {
    // Looks at the site's direct items. An item that is no antenna is passed over, and a site
    // without antennas leads to no visit and no error.
    com_ptr<IEnumUnknown> items;
    com::check(site->EnumItems(items.put()));
    lom::for_each_in(items.get(), [&](IUnknown* item) {
        if (com_ptr<IAntenna> antenna = try_query<IAntenna>(item))
            visit(antenna.get());
        return false;
    });
}

template <class Visit>
void site_modulators(ISite* site, Visit&& visit) {
    site_antennas(site, [&](IAntenna* antenna) {
        // The range is a member of the temporary that read_antenna returns. Binding to that member
        // keeps the whole temporary alive until the loop ends, so the modems stay valid during
        // visit. A visitor that needs one for longer has to take its own reference, as name_entity
        // does.
        for (const com_ptr<IKwsModulator>& modulator : read_antenna(antenna).modulators)
            visit(modulator.get());
    });
}

// The receiving counterpart of site_modulators; each antenna is read in full here too, and its
// modulators are released unused.
template <class Visit>
void site_demodulators(ISite* site, Visit&& visit) {
    site_antennas(site, [&](IAntenna* antenna) {
        for (const com_ptr<IKwsDemodulator>& demodulator : read_antenna(antenna).demodulators)
            visit(demodulator.get());
    });
}

// ---- the user's networks ----
// The network list of a user is an access right: an operation on something inside a network that the user
// may not see is refused with 403, as a missing privilege bit is. Without authentication, and for admin,
// every network is seen.

bool restricted(struct soap* soap) {
    // Asked before any walk through the networks: when this is false, require_reach does not look
    // for the object at all, which spares the many calls to the server that where_lies may need.
    if (!lom::authentication_enabled())
        return false;
    const lom::request_credentials& who = lom::credentials_of(soap);
    return !lom::sees_every_network(who.user, who.password);
}

// Does not ask whether authentication is on. The functions that lead here test restricted first.
bool may_see(struct soap* soap, const std::string& network_id) {
    const lom::request_credentials& who = lom::credentials_of(soap);
    return lom::may_see_network(who.user, who.password, network_id);
}

// A network the request names by id: refused before anything is asked of the server.
void require_network_id(struct soap* soap, const std::string& id) {
    // Nothing has been bound yet, so the answer rests on the id's text and the user's list alone
    // and does not tell whether such a network exists.
    if (restricted(soap) && !may_see(soap, id))
        throw lom::http_status{403};
}

// Where an object lies for the user: in a network the user sees, only in networks hidden from the user, or
// in none.
enum class reach { seen, hidden, nowhere };

// A null network after a successful call is raised as an error. Treating it as nowhere would let
// the request through, because require_reach refuses only what is hidden.
reach network_reach(struct soap* soap, INetwork* network) {
    if (!network)
        com::raise(E_UNEXPECTED, nullptr);
    return may_see(soap, lom::objects().id_of(network)) ? reach::seen : reach::hidden;
}

// Whether the object of id is one of the site's items or (with modems) a modem on one of its antennas.
bool site_holds(IUnknown* site, const std::string& id, bool modems) {
    // Objects are compared by id text, not by pointer. The item itself is compared first; an
    // antenna's modems are read only when modems is true, since that takes a ReadState of the
    // whole antenna and an id call for each modem.
    com_ptr<ISite> typed = query<ISite>(site);
    com_ptr<IEnumUnknown> items;
    com::check(typed->EnumItems(items.put()));
    return lom::for_each_in(items.get(), [&](IUnknown* item) {
        if (lom::objects().id_of(item) == id)
            return true;
        com_ptr<IAntenna> antenna = modems ? try_query<IAntenna>(item) : nullptr;
        if (!antenna)
            return false;
        const antenna_modems found = read_antenna(antenna.get());
        for (const com_ptr<IKwsModulator>& modulator : found.modulators)
            if (lom::objects().id_of(modulator.get()) == id)
                return true;
        for (const com_ptr<IKwsDemodulator>& demodulator : found.demodulators)
            if (lom::objects().id_of(demodulator.get()) == id)
                return true;
        return false;
    });
}

// Whether the object of id lies in the network: one of its or its groups' items, or what their sites hold.
bool network_holds(INetwork* network, const std::string& id, bool modems) {
    // Looks in four places, one after the other: the network's own items, its sites, its groups'
    // items, its groups' sites. The first match ends the search, so the costly look into sites and
    // antennas is spared when the object is an item of the network itself.
    auto is_it = [&](IUnknown* item) { return lom::objects().id_of(item) == id; };
    auto in_site = [&](IUnknown* site) { return site_holds(site, id, modems); };
    com_ptr<IEnumUnknown> items;
    com::check(network->EnumItems(items.put()));
    if (lom::for_each_in(items.get(), is_it))
        return true;
    com_ptr<IEnumUnknown> sites;
    com::check(network->EnumSites(sites.put()));
    if (lom::for_each_in(sites.get(), in_site))
        return true;
    com_ptr<IEnumUnknown> groups;
    com::check(network->EnumGroups(groups.put()));
    return lom::for_each_in(groups.get(), [&](IUnknown* item) {
        com_ptr<IGroup> group = query<IGroup>(item);
        com_ptr<IEnumUnknown> group_items;
        com::check(group->EnumItems(group_items.put()));
        if (lom::for_each_in(group_items.get(), is_it))
            return true;
        com_ptr<IEnumUnknown> members;
        com::check(group->EnumSites(members.put()));
        return lom::for_each_in(members.get(), in_site);
    });
}

// Where the networks' contents hold the object: the networks the user sees are looked through first (one
// of them is enough), then the others.
reach held_by_networks(struct soap* soap, IUnknown* object, bool modems) {
    // An object without a moniker has the id "(none)". It has to be left out here, because
    // comparing by id would match it with any other object that has no moniker either.
    const std::string id = lom::objects().id_of(object);
    if (id == "(none)")
        return reach::nowhere;
    com_ptr<IEnumUnknown> networks;
    // The enumerator is asked anew from the network manager for each search. call_fixed binds the
    // manager again if the one it kept is gone and the call was not carried out.
    com::check(lom::call_fixed<INetworkManager>(lom::network_manager_id, [&](INetworkManager* manager) {
        return manager->EnumNetworks(networks.put());
    }));
    std::vector<com_ptr<INetwork>> hidden;
    // One pass does two things: networks the user sees are searched on the spot and a hit ends the
    // walk, while hidden ones are put aside unsearched. An object that lies in both a seen and a
    // hidden network therefore counts as seen.
    const bool seen = lom::for_each_in(networks.get(), [&](IUnknown* item) {
        com_ptr<INetwork> each = query<INetwork>(item);
        if (!may_see(soap, lom::objects().id_of(item))) {
            hidden.push_back(each);
            return false;
        }
        return network_holds(each.get(), id, modems);
    });
    if (seen)
        return reach::seen;
    // Reached when no seen network holds the object. A hit here means hidden; no hit means that no
    // network holds it, which require_reach lets pass.
    for (const com_ptr<INetwork>& each : hidden)
        if (network_holds(each.get(), id, modems))
            return reach::hidden;
    return reach::nowhere;
}

// The interfaces by which the walk below goes up, asked of a remote object in one call.
const IID container_interfaces[] = {
    IID_INetwork,      IID_ISite,           IID_IGroup,         IID_ISatellite,      IID_IAntenna,
    IID_ISlot,         IID_IPool,           IID_ITransponder,   IID_IUpConverter,    IID_IDownConverter,
    IID_IKwsModulator, IID_IKwsDemodulator, IID_IModulatorSite, IID_IDemodulatorSite};

// The container that get reads, null when the object has none or does not say; a failure that tells of the
// object or its server gone ends the operation.
template <class T, class Get>
com_ptr<IUnknown> container(Get&& get) {
    // The failures are told apart on purpose. If a lost object were taken for one without a
    // container, the walk would go on to another answer about where it lies, so that case is
    // raised. Other failures give null and leave the decision to the caller.
    com_ptr<T> parent;
    const HRESULT hr = get(parent.put());
    if (lom::object_gone(hr))
        com::check(hr);
    if (FAILED(hr) || !parent)
        return nullptr;
    return com_ptr<IUnknown>(parent.get());
}

// A modem's converter, through the site the bandwidth service placed it at.
template <class Modem, class Site, class Converter>
com_ptr<IUnknown> modem_converter(Modem* modem) {
    // Takes two hops: from the modem to the place it sits at, then from that place, asked for the
    // interface of the matching kind, to its converter. A modem that has not been placed, or a
    // place of the other kind, gives null, and where_lies then searches the networks' contents.
    com_ptr<IUnknown> placed =
        container<IKwsModemSite>([&](IKwsModemSite** site) { return modem->GetKwsModemSite(site); });
    com_ptr<Site> site = placed ? try_query<Site>(placed.get()) : nullptr;
    if (!site)
        return nullptr;
    return container<Converter>([&](Converter** converter) { return site->GetParent(converter); });
}

// Where the object lies, found by walking its containers up to a network: a slot lies where its pool does,
// a pool where its transponder does, a transponder where its satellite does, and a satellite in the
// networks that hold it among their items; a modem lies where its converter does, a converter where its
// antenna does, an antenna in the sites that hold it (else where its satellite does), a site or a group in
// its network. Any other object, or one whose container cannot be read, lies where the networks' contents
// (their sites' antennas' modems included) hold it.
reach where_lies(struct soap* soap, IUnknown* object) {
    com_ptr<IUnknown> current(object);
    // The longest way up has four objects, for example modulator, up converter, antenna,
    // satellite, or slot, pool, transponder, satellite. Eight steps leave room for these and end
    // the loop even if containers were to name each other in a circle.
    for (int step = 0; step < 8; ++step) {
        IUnknown* here = current.get();
        // Has to come before the chain of try_query calls below, which asks the same object for
        // one interface after the other and would otherwise make a call to the server for each.
        krx::remoting::prefetch_interfaces(here, container_interfaces, std::size(container_interfaces));
        // Networks, sites, groups and satellites end the walk with an answer. The other kinds
        // below only set next, the container from which the following round goes on.
        if (com_ptr<INetwork> network = try_query<INetwork>(here))
            return network_reach(soap, network.get());
        if (com_ptr<ISite> site = try_query<ISite>(here)) {
            com_ptr<INetwork> network;
            com::check(site->GetNetwork(network.put()));
            return network_reach(soap, network.get());
        }
        if (com_ptr<IGroup> group = try_query<IGroup>(here)) {
            com_ptr<INetwork> network;
            com::check(group->GetParent(network.put()));
            return network_reach(soap, network.get());
        }
        // A satellite names no network as its parent, so the networks are searched for it. Modems
        // cannot match a satellite's id, hence false, which spares the reading of antennas.
        if (try_query<ISatellite>(here))
            return held_by_networks(soap, here, false);
        com_ptr<IUnknown> next;
        if (com_ptr<IAntenna> antenna = try_query<IAntenna>(here)) {
            // The site that holds the antenna decides first. Only when no network holds it does
            // the walk go on to the antenna's satellite; without one the answer is nowhere at
            // once, as the networks have just been searched.
            if (const reach found = held_by_networks(soap, here, false); found != reach::nowhere)
                return found;
            next = container<ISatellite>([&](ISatellite** parent) { return antenna->GetParent(parent); });
            if (!next)
                return reach::nowhere;
        } else if (com_ptr<ISlot> slot = try_query<ISlot>(here)) {
            next = container<IPool>([&](IPool** parent) { return slot->GetParent(parent); });
        } else if (com_ptr<IPool> pool = try_query<IPool>(here)) {
            next = container<ITransponder>([&](ITransponder** parent) { return pool->GetParent(parent); });
        } else if (com_ptr<ITransponder> transponder = try_query<ITransponder>(here)) {
            next = container<ISatellite>([&](ISatellite** parent) { return transponder->GetParent(parent); });
        } else if (com_ptr<IUpConverter> up = try_query<IUpConverter>(here)) {
            next = container<IAntenna>([&](IAntenna** parent) { return up->GetParent(parent); });
        } else if (com_ptr<IDownConverter> down = try_query<IDownConverter>(here)) {
            next = container<IAntenna>([&](IAntenna** parent) { return down->GetParent(parent); });
        } else if (com_ptr<IKwsModulator> modulator = try_query<IKwsModulator>(here)) {
            next = modem_converter<IKwsModulator, IModulatorSite, IUpConverter>(modulator.get());
        } else if (com_ptr<IKwsDemodulator> demodulator = try_query<IKwsDemodulator>(here)) {
            next = modem_converter<IKwsDemodulator, IDemodulatorSite, IDownConverter>(demodulator.get());
        }
        // Reached by kinds that have no branch above and by objects whose container could not be
        // read. The search starts from the object the walk has come to, which need not be the one
        // the request named, and includes modems because it may be one.
        if (!next)
            return held_by_networks(soap, here, true);
        current = std::move(next);
    }
    // The steps are used up without an answer, so the object the request named is searched for
    // itself.
    return held_by_networks(soap, object, true);
}

// An object the request names, as bound: refused when it lies only in networks the user may not see. An
// object that lies in no network is refused to nobody.
void require_reach(struct soap* soap, IUnknown* object) {
    // The cheap test comes first: where_lies runs for restricted users only. Both seen and nowhere
    // let the request go on.
    if (restricted(soap) && where_lies(soap, object) == reach::hidden)
        throw lom::http_status{403};
}

// The object of id for T once the user may reach it: bound and checked as an object of any kind, then asked
// for T, so that an object of a hidden network is refused whatever the operation expects of it.
template <class T>
com_ptr<T> bind_reached(struct soap* soap, const std::string& id) {
    com_ptr<IUnknown> object = lom::bind_object<IUnknown>(id);
    require_reach(soap, object.get());
    return query<T>(object.get());
}

// ---- in-band policy ----

void to_response(const IBS_POLICY& policy, data__onchannel_policy& out) {
    // The signed values are sent as unsigned and write_onchannel_policy casts them back, so a
    // value survives the round trip: -1 goes out as 4294967295 and returns as -1.
    out.excess = static_cast<unsigned>(policy.Excess);
    out.minimum = static_cast<unsigned>(policy.Minimum);
    out.maximum = static_cast<unsigned>(policy.Maximum);
    out.enable_load = static_cast<unsigned>(policy.EnableLoad);
    out.enable_application = static_cast<unsigned>(policy.EnablePelp);
    out.enable_scheduled = static_cast<unsigned>(policy.EnableScheduled);
    // Entries are appended in the record's order. A null array gives an empty list whatever the
    // count says.
    for (ULONG i = 0; policy.Applications && i < policy.ApplicationCount; ++i) {
        data__application_policy entry;
        entry.type = policy.Applications[i].Type;
        entry.enable = static_cast<unsigned>(policy.Applications[i].Enable);
        entry.minimum = static_cast<unsigned>(policy.Applications[i].Minimum);
        entry.maximum = static_cast<unsigned>(policy.Applications[i].Maximum);
        out.appplication_policies.push_back(entry);
    }
}

// The first managed subnet of the site's items decides; null when the site has none.
com_ptr<IManagedSubnet> first_subnet(struct soap* soap, const std::string& id) {
    // Binds and checks the user's reach before anything is asked of the site, so the two policy
    // operations, which get their subnet here, need no check of their own.
    com_ptr<IUnknown> object = bind_reached<IUnknown>(soap, id);
    com_ptr<ISite> site = query<ISite>(object.get());
    com_ptr<IEnumUnknown> items;
    com::check(site->EnumItems(items.put()));
    com_ptr<IManagedSubnet> found;
    lom::for_each_in(items.get(), [&](IUnknown* item) {
        // found is written for each item and is null after one that is no managed subnet. The walk
        // stops as soon as it is set, so it holds the first subnet, or null after a full walk
        // without one.
        found = try_query<IManagedSubnet>(item);
        return static_cast<bool>(found);
    });
    return found;
}

// Raises the error if the subnet has no such extension. The policy operations use this one,
// because without the extension there is no policy to read or write.
com_ptr<IOnchannelSubnet> extension_of(IManagedSubnet* subnet) {
    com_ptr<IOnchannelSubnet> extension;
    com::check(subnet->FindExtension(onchannel_subnet_class, IID_IOnchannelSubnet, extension.put_void()));
    return extension;
}

// ---- entity properties ----

com_ptr<IStringTableProperty> string_table(IProperties* properties) {
    // Fails when the entity has no string table, so the callers ask IsObjectProperty first, and
    // the writing operation creates the table if need be.
    com_ptr<IStringTableProperty> table;
    com::check(properties->GetObject(string_table_property, IID_IStringTableProperty, table.put_void()));
    return table;
}

// The callers keep the result in a named variable and pass its data(), which ends in a zero. The
// string has to live until the call that uses the pointer has returned.
std::u16string wide(const std::string& text) {
    return krx::platform::to_utf16(text);
}

// The frame of the operations that answer with names: the id's length is checked, fill collects,
// and the names are resolved last. Operations that fill the response directly rely on this final
// resolve; those that collect in a deque have resolved already, and for them it finds nothing to
// do.
template <class Response, class Fill>
int listing(struct soap* soap, std::uint32_t bit, const std::string& id, Response& out, Fill&& fill) {
    return operation(soap, bit, [&] {
        check_text(id, "id");
        pending_names names;
        fill(out, names);
        names.resolve();
    });
}

} // namespace

int __code__enum_networks(struct soap* soap, void*, data__named_entities& response) {
    return operation(soap, 0, [&] {
        // Networks the user may not see are left out of the list without an error, unlike a
        // request that names one, which gets 403.
        const bool filtered = lom::authentication_enabled();
        const lom::request_credentials& who = lom::credentials_of(soap);
        std::vector<lom::network_entry> networks = lom::objects().networks();
        // At most two rounds. Names and records are created inside the round, so nothing of a
        // failed one reaches the answer, and the response is written only after the names have
        // arrived. If the second round fails too, or the first fails for another reason than a
        // lost object, the error goes on to operation().
        for (int attempt = 0;; ++attempt) {
            try {
                pending_names names;
                std::deque<data__named_entity> collected;
                for (const lom::network_entry& network : networks) {
                    if (filtered && !lom::may_see_network(who.user, who.password, network.id))
                        continue;
                    data__named_entity& record = collected.emplace_back();
                    record.id = network.id;
                    names.add(network.object.get(), &record.name);
                }
                names.resolve();
                move_into(collected, response.named_entity);
                return;
            } catch (const com::error& e) {
                // A network kept that is gone: the networks are asked again, once.
                if (attempt > 0 || !lom::object_gone(e.hr))
                    throw;
                lom::objects().forget_networks();
                networks = lom::objects().networks();
            }
        }
    });
}

int __code__enum_hubs(struct soap* soap, std::string network, data__named_entities& response) {
    return listing(soap, 0, network, response, [&](data__named_entities& out, pending_names& names) {
        // Stands before the first call that binds the network, so a refused request causes no work
        // on the server.
        require_network_id(soap, network);
        std::deque<data__named_entity> collected;
        network_sites(network, [&](IUnknown* site) {
            if (is_hub(site))
                name_entity(site, collected.emplace_back(), names);
        });
        // The order matters: the names are written through addresses into the deque, and move_into
        // then carries the finished records away.
        names.resolve();
        move_into(collected, out.named_entity);
    });
}

int __code__enum_hubs_status(struct soap* soap, std::string network, data__sites_status& response) {
    return listing(soap, 0, network, response, [&](data__sites_status& out, pending_names& names) {
        require_network_id(soap, network);
        std::deque<data__site_status> collected;
        network_sites(network, [&](IUnknown* site) {
            if (!is_hub(site))
                return;
            data__site_status& record = collected.emplace_back();
            // Puts the generated record's fields to their defaults first, since fill_site_status
            // sets some of them only when the site has the value.
            record.soap_default(soap);
            name_entity(site, record, names);
            fill_site_status(soap, site, record);
        });
        names.resolve();
        move_into(collected, out.sites);
    });
}

int __code__enum_remotes(struct soap* soap, std::string network, data__named_entities& response) {
    return listing(soap, 0, network, response, [&](data__named_entities& out, pending_names& names) {
        require_network_id(soap, network);
        std::deque<data__named_entity> collected;
        network_sites(network, [&](IUnknown* site) {
            // The complement of enum_hubs: the same walk with the test reversed. Only ids and
            // names are collected, so no further call is made for a site's status.
            if (!is_hub(site))
                name_entity(site, collected.emplace_back(), names);
        });
        names.resolve();
        move_into(collected, out.named_entity);
    });
}

int __code__enum_remotes_status(struct soap* soap, std::string network, data__remotes_status& response) {
    return listing(soap, 0, network, response, [&](data__remotes_status& out, pending_names& names) {
        require_network_id(soap, network);
        std::deque<data__remote_status> collected;
        network_sites(network, [&](IUnknown* site) {
            if (is_hub(site))
                return;
            data__remote_status& record = collected.emplace_back();
            record.soap_default(soap);
            // Gets the id and name as well, so name_entity is not called here a second time.
            fill_remote_status(soap, site, record, names);
        });
        names.resolve();
        move_into(collected, out.sites);
    });
}

int __code__query_hub_status(struct soap* soap, std::string site, data__site_status& response) {
    return listing(soap, 0, site, response, [&](data__site_status& out, pending_names& names) {
        // The user's reach is checked inside bind_reached, before the site is asked whether it is
        // a hub. A site that is none gives an answer without data, not a fault.
        com_ptr<ISite> object = bind_reached<ISite>(soap, site);
        if (!is_hub(object.get()))
            return;
        // The response is a single record that stays in place, so its name may be registered
        // directly and is filled by the resolve in listing().
        name_entity(object.get(), out, names);
        fill_site_status(soap, object.get(), out);
    });
}

int __code__query_remote_status(struct soap* soap, std::string site, data__remote_status& response) {
    return listing(soap, 0, site, response, [&](data__remote_status& out, pending_names& names) {
        com_ptr<ISite> object = bind_reached<ISite>(soap, site);
        fill_remote_status(soap, object.get(), out, names);
    });
}

int __code__enum_pools(struct soap* soap, std::string satellite, data__bandwidth_pools& response) {
    return listing(soap, pools, satellite, response, [&](data__bandwidth_pools& out, pending_names& names) {
        // The pools of all the satellite's transponders end up in one flat list, in the order of
        // the two nested walks; the answer does not tell which transponder a pool belongs to.
        std::deque<data__bandwidth_pool> collected;
        com_ptr<ISatellite> object = bind_reached<ISatellite>(soap, satellite);
        com_ptr<IEnumUnknown> transponders;
        com::check(object->EnumTransponders(transponders.put()));
        lom::for_each_in(transponders.get(), [&](IUnknown* item) {
            com_ptr<ITransponder> transponder = query<ITransponder>(item);
            com_ptr<IEnumUnknown> members;
            com::check(transponder->EnumPools(members.put()));
            lom::for_each_in(members.get(), [&](IUnknown* member) {
                data__bandwidth_pool& pool = collected.emplace_back();
                pool.soap_default(soap);
                name_entity(member, pool, names);
                com_ptr<IPool> typed = query<IPool>(member);
                POOLDATA data{};
                // A pool that cannot be read ends the whole operation, so the client gets either
                // the complete list or a fault.
                com::check(typed->ReadData(&data));
                pool.range = soap_new_data__bandwidth_range(soap);
                pool.range->base = static_cast<unsigned long long>(data.RANGE.Base);
                pool.range->top = static_cast<unsigned long long>(data.RANGE.Top);
                return false;
            });
            return false;
        });
        names.resolve();
        move_into(collected, out.pools);
    });
}

int __code__enum_satellites(struct soap* soap, std::string network, data__named_entities& response) {
    return listing(soap, 0, network, response, [&](data__named_entities& out, pending_names& names) {
        require_network_id(soap, network);
        com_ptr<INetwork> object = lom::bind_object<INetwork>(network);
        com_ptr<IEnumUnknown> items;
        com::check(object->EnumItems(items.put()));
        std::deque<data__named_entity> collected;
        lom::for_each_in(items.get(), [&](IUnknown* item) {
            // Looks at the network's own items; items of its groups are not listed. The query
            // serves only to tell satellites from other items, and its result is dropped at once.
            if (try_query<ISatellite>(item))
                name_entity(item, collected.emplace_back(), names);
            return false;
        });
        names.resolve();
        move_into(collected, out.named_entity);
    });
}

int __code__enum_modulators(struct soap* soap, std::string site, data__devices_id& response) {
    return listing(soap, 0, site, response, [&](data__devices_id& out, pending_names& names) {
        com_ptr<ISite> object = bind_reached<ISite>(soap, site);
        std::deque<data__device_id> collected;
        site_antennas(object.get(), [&](IAntenna* antenna) {
            // The returned object is not used: the call sees to it that the manager can be bound
            // before the antenna is read, so a failure to bind it ends the operation here. For a
            // site without antennas the manager is not asked.
            lom::objects().fixed(lom::offchannel_manager_id, krx::com::uuid_of<IOffchannelManager>());
            for (const com_ptr<IKwsModulator>& modulator : read_antenna(antenna).modulators) {
                data__device_id& device = collected.emplace_back();
                name_entity(modulator.get(), device, names);
                // IsManaged answers through its success code: S_OK sets the flag, another success
                // code clears it, and a failure is raised by check.
                device.out_of_band = com::check(lom::call_fixed<IOffchannelManager>(
                                         lom::offchannel_manager_id, [&](IOffchannelManager* manager) {
                                             return manager->IsManaged(modulator.get());
                                         })) == S_OK;
            }
        });
        names.resolve();
        move_into(collected, out.devices);
    });
}

int __code__enum_modulators_status(struct soap* soap, std::string site, data__devices_status& response) {
    return listing(soap, 0, site, response, [&](data__devices_status& out, pending_names& names) {
        com_ptr<ISite> object = bind_reached<ISite>(soap, site);
        std::deque<data__device_status> collected;
        // The modulator is valid only during this visit. name_entity keeps a reference for the
        // name, and the rest of the record is filled before the visit ends.
        site_modulators(object.get(), [&](IUnknown* modulator) {
            data__device_status& record = collected.emplace_back();
            record.soap_default(soap);
            fill_device_status(modulator, record, names);
        });
        names.resolve();
        move_into(collected, out.status_list);
    });
}

int __code__query_modulator_status(struct soap* soap, std::string device, data__device_status& response) {
    return listing(soap, 0, device, response, [&](data__device_status& out, pending_names& names) {
        // Bound as a plain object, because fill_device_status asks for nothing that differs
        // between the two kinds of modem; query_demodulator_status takes the same steps.
        com_ptr<IUnknown> object = bind_reached<IUnknown>(soap, device);
        fill_device_status(object.get(), out, names);
    });
}

int __code__enum_demodulators(struct soap* soap, std::string site, data__devices_id& response) {
    return listing(soap, 0, site, response, [&](data__devices_id& out, pending_names& names) {
        com_ptr<ISite> object = bind_reached<ISite>(soap, site);
        std::deque<data__device_id> collected;
        site_demodulators(object.get(), [&](IUnknown* demodulator) {
            data__device_id& device = collected.emplace_back();
            name_entity(demodulator, device, names);
            // Decided by the interface the device offers, as in fill_device_status, with no call
            // to the out-of-band manager.
            device.out_of_band = static_cast<bool>(try_query<ISnmpDevice>(demodulator));
        });
        names.resolve();
        move_into(collected, out.devices);
    });
}

int __code__enum_demodulators_status(struct soap* soap, std::string site, data__devices_status& response) {
    return listing(soap, 0, site, response, [&](data__devices_status& out, pending_names& names) {
        com_ptr<ISite> object = bind_reached<ISite>(soap, site);
        std::deque<data__device_status> collected;
        site_demodulators(object.get(), [&](IUnknown* demodulator) {
            data__device_status& record = collected.emplace_back();
            record.soap_default(soap);
            fill_device_status(demodulator, record, names);
        });
        names.resolve();
        move_into(collected, out.status_list);
    });
}

int __code__query_demodulator_status(struct soap* soap, std::string device, data__device_status& response) {
    return listing(soap, 0, device, response, [&](data__device_status& out, pending_names& names) {
        com_ptr<IUnknown> object = bind_reached<IUnknown>(soap, device);
        fill_device_status(object.get(), out, names);
    });
}

int __code__read_onchannel_policy(struct soap* soap, std::string site, data__onchannel_policy& response) {
    return listing(soap, read_policy, site, response, [&](data__onchannel_policy& out, pending_names&) {
        com_ptr<IManagedSubnet> subnet = first_subnet(soap, site);
        // A site without a managed subnet gives an answer without policy values and no fault.
        if (!subnet)
            return;
        com_ptr<IOnchannelSubnet> extension = extension_of(subnet.get());
        // Zeroed and put under the holder before GetPolicy runs, so that free_policy_record works
        // on valid pointers or nulls even when the call fails.
        IBS_SUBNET_DATA data{};
        struct holder {
            IBS_SUBNET_DATA& d;
            ~holder() { free_policy_record(d); }
        } hold{data};
        com::check(extension->GetPolicy(&data));
        to_response(data.Policy, out);
    });
}

int __code__write_onchannel_policy(struct soap* soap, _data__write_onchannel_policy_request* request,
                                   struct __code__empty*) {
    return operation(soap, write_policy, [&] {
        // The request's own defects are told first, in the order site, id length, policy, before
        // anything is bound.
        if (!request)
            throw lom::error("The request holds no site");
        check_text(request->site_id, "site id");
        if (!request->policy)
            throw lom::error("The request holds no policy");
        const data__onchannel_policy& policy = *request->policy;
        com_ptr<IManagedSubnet> subnet = first_subnet(soap, request->site_id);
        if (!subnet)
            return;
        com_ptr<IOnchannelSubnet> extension = extension_of(subnet.get());
        IBS_SUBNET_DATA data{};
        struct holder {
            IBS_SUBNET_DATA& d;
            ~holder() { free_policy_record(d); }
        } hold{data};
        // Reads the present record, changes the policy's fields in it and writes the whole record
        // back. SetPolicy takes the full structure, so what the request does not carry, such as
        // the home state or the distribution list, has to go back as it was read.
        com::check(extension->GetPolicy(&data));
        IBS_POLICY& record = data.Policy;
        record.Excess = static_cast<LONG>(policy.excess);
        record.Minimum = static_cast<LONG>(policy.minimum);
        record.Maximum = static_cast<LONG>(policy.maximum);
        record.EnableLoad = static_cast<LONG>(policy.enable_load);
        record.EnablePelp = static_cast<LONG>(policy.enable_application);
        record.EnableScheduled = static_cast<LONG>(policy.enable_scheduled);
        const std::size_t count = policy.appplication_policies.size();
        // Allocated with COM's allocator because free_policy_record gives it back with
        // CoTaskMemFree. An empty list still asks for one byte, so that a null result always means
        // lack of memory.
        auto* applications = static_cast<IBS_APPLICATION_POLICY*>(
            CoTaskMemAlloc(count ? count * sizeof(IBS_APPLICATION_POLICY) : 1));
        if (!applications)
            com::raise(E_OUTOFMEMORY, nullptr);
        std::memset(applications, 0, count * sizeof(IBS_APPLICATION_POLICY));
        for (std::size_t i = 0; i < count; ++i) {
            const data__application_policy& entry = policy.appplication_policies[i];
            // The record holds the type in one byte, so the low eight bits are kept: 258 would be
            // stored as 2.
            applications[i].Type = static_cast<BYTE>(entry.type & 0xFF);
            applications[i].Enable = static_cast<LONG>(entry.enable);
            applications[i].Minimum = static_cast<LONG>(entry.minimum);
            applications[i].Maximum = static_cast<LONG>(entry.maximum);
        }
        // The array GetPolicy returned is freed before its pointer is overwritten, as nothing else
        // refers to it. From the next line on the record owns the new array and the holder frees
        // it, also when SetPolicy fails.
        CoTaskMemFree(record.Applications);
        record.Applications = applications;
        record.ApplicationCount = static_cast<ULONG>(count);
        com::check(extension->SetPolicy(&data));
    });
}

int __code__execute_onchannel_switch(struct soap* soap, std::string site, data__bit_rate rate,
                                     struct __code__empty*) {
    return operation(soap, onchannel_switch, [&] {
        check_text(site, "site id");
        com_ptr<IUnknown> object = bind_reached<IUnknown>(soap, site);
        com_ptr<ISite> typed = query<ISite>(object.get());
        com_ptr<IEnumUnknown> items;
        com::check(typed->EnumItems(items.put()));
        // Acts on each in-band subnet of the site, not just the first as the policy operations do.
        // Subnets without the extension are passed over. A failure ends the walk, and the subnets
        // handled before it keep their change.
        lom::for_each_in(items.get(), [&](IUnknown* item) {
            com_ptr<IManagedSubnet> subnet = try_query<IManagedSubnet>(item);
            if (!subnet)
                return false;
            com_ptr<IOnchannelSubnet> extension = onchannel_of(subnet.get());
            if (!extension)
                return false;
            // A rate of 0 asks for a reset; any other value is the new uplink rate. With rate
            // 512000 ResizeUplink gets 512000 and an empty extra block.
            if (rate != 0) {
                KWS_EXTRA none{};
                com::check(extension->ResizeUplink(static_cast<LONG>(rate), &none));
            } else {
                com::check(extension->ResetUplink());
            }
            return false;
        });
    });
}

int __code__execute_offchannel_switch(struct soap* soap, _data__execute_offchannel_switch_request* request,
                                      struct __code__empty*) {
    return operation(soap, offchannel_switch, [&] {
        // The lengths of all ids are checked before the first allocation or binding, so a text
        // that is too long costs the server nothing. A missing request is treated as one without
        // channels.
        if (request)
            for (const data__offchannel_channel& channel : request->channels) {
                check_text(channel.modulator_id, "modulator id");
                if (channel.demodulators_id)
                    for (const std::string& id : channel.demodulators_id->items)
                        check_text(id, "demodulator id");
            }
        lom::objects().fixed(lom::offchannel_manager_id, krx::com::uuid_of<IOffchannelManager>());
        const std::size_t count = request ? request->channels.size() : 0;
        OBS_CHANNEL_ARRAY channels{};
        channels.Items = static_cast<OBS_CHANNEL*>(CoTaskMemAlloc(count ? count * sizeof(OBS_CHANNEL) : 1));
        if (!channels.Items)
            com::raise(E_OUTOFMEMORY, nullptr);
        // The zeros matter for the clean-up: a channel that is only partly filled when an error
        // occurs has null pointers and zero counts in its remaining fields.
        std::memset(channels.Items, 0, count * sizeof(OBS_CHANNEL));
        struct holder {
            OBS_CHANNEL_ARRAY& a;
            ~holder() {
                // Count limits the clean-up to the channels that were begun. Each gives back its
                // modulator, its demodulators and their array, and the outer array goes last
                // because it is read until then.
                for (ULONG i = 0; i < a.Count; ++i) {
                    OBS_CHANNEL& c = a.Items[i];
                    release(c.Modulator);
                    for (UINT d = 0; c.Demodulators.Items && d < c.Demodulators.Count; ++d)
                        release(c.Demodulators.Items[d]);
                    CoTaskMemFree(c.Demodulators.Items);
                }
                CoTaskMemFree(a.Items);
            }
        } hold{channels};
        for (std::size_t i = 0; i < count; ++i) {
            const data__offchannel_channel& channel = request->channels[i];
            OBS_CHANNEL& out = channels.Items[i];
            // Raised before the channel is filled, so that the holder also covers a channel whose
            // filling throws. If the second channel's modulator cannot be bound, Count is 2, the
            // first channel is released in full and the second has only nulls.
            channels.Count = static_cast<ULONG>(i + 1);
            out.Type = channel.bitrate != 0 ? 2 : 0;
            out.Flags = channel.bitrate != 0 ? 7 : 0;
            out.Settings.BitRate = static_cast<INT>(channel.bitrate);
            // detach hands the reference over to the array, and the holder releases it. A modem
            // hidden from the user throws 403 here, before ExecuteSwitch has been called for any
            // channel, so a request is never carried out in part for that reason.
            out.Modulator = bind_reached<IKwsModulator>(soap, channel.modulator_id).detach();
            const std::size_t demodulators =
                channel.demodulators_id ? channel.demodulators_id->items.size() : 0;
            out.Demodulators.Items = static_cast<IKwsDemodulator**>(
                CoTaskMemAlloc(demodulators ? demodulators * sizeof(IKwsDemodulator*) : 1));
            if (!out.Demodulators.Items)
                com::raise(E_OUTOFMEMORY, nullptr);
            for (std::size_t d = 0; d < demodulators; ++d) {
                out.Demodulators.Items[d] =
                    bind_reached<IKwsDemodulator>(soap, channel.demodulators_id->items[d]).detach();
                // Raised after the item is stored, so it counts finished entries only. If the
                // second of three demodulators cannot be bound, Count is 1 and one reference is
                // released.
                out.Demodulators.Count = static_cast<UINT>(d + 1);
            }
        }
        channels.Count = static_cast<ULONG>(count);
        // The channels go to the manager in a single call. call_fixed may call the lambda a second
        // time with the same array, which is still whole, as the holder frees it only when the
        // operation ends.
        com::check(
            lom::call_fixed<IOffchannelManager>(lom::offchannel_manager_id, [&](IOffchannelManager* manager) {
                return manager->ExecuteSwitch(&channels);
            }));
    });
}

int __code__read_entity_property(struct soap* soap, std::string source, std::string name,
                                 std::string& value) {
    return operation(soap, read_property, [&] {
        check_text(source, "entity id");
        check_text(name, "property name");
        com_ptr<IUnknown> entity = bind_reached<IUnknown>(soap, source);
        com_ptr<IProperties> properties = query<IProperties>(entity.get());
        // A missing table and a missing string are both answered with 404, so the client cannot
        // tell one from the other. Any answer but S_OK counts as missing.
        if (properties->IsObjectProperty(string_table_property) != S_OK)
            throw lom::http_status{404};
        com_ptr<IStringTableProperty> table = string_table(properties.get());
        std::u16string key = wide(name);
        if (table->HasString(key.data()) != S_OK)
            throw lom::http_status{404};
        // GetString allocates the text with COM's allocator and the caller has to free it, which
        // is done once it has been copied into value. A null text becomes an empty value.
        LPWSTR text = nullptr;
        com::check(table->GetString(key.data(), &text));
        value = krx::platform::to_utf8(text ? text : u"");
        CoTaskMemFree(text);
    });
}

int __code__write_entity_property(struct soap* soap, std::string source, std::string name, std::string value,
                                  struct __code__empty*) {
    return operation(soap, write_property, [&] {
        // The right to create the string table; asked also with authentication off.
        const lom::request_credentials& who = lom::credentials_of(soap);
        // 128 is the bit of delete_property. The bit write_property is enough to set a string in a
        // table that exists; giving an entity its first string also takes this one.
        const bool may_create = (lom::privileges_of(who.user, who.password) & 128) != 0;
        check_text(source, "entity id");
        check_text(name, "property name");
        check_text(value, "property value");
        std::u16string wide_value = wide(value);
        std::u16string key = wide(name);
        com_ptr<IUnknown> entity = bind_reached<IUnknown>(soap, source);
        com_ptr<IProperties> properties = query<IProperties>(entity.get());
        // The table is created on the first write to an entity. Without the right to do so the
        // request ends with 403 before anything is changed; with it, string_table below finds the
        // object just created.
        if (properties->IsObjectProperty(string_table_property) != S_OK) {
            if (!may_create)
                throw lom::http_status{403};
            com::check(properties->CreateObject(string_table_property, CLSID_StringTableProperty));
        }
        com_ptr<IStringTableProperty> table = string_table(properties.get());
        com::check(table->SetString(key.data(), wide_value.data()));
    });
}

int __code__delete_entity_property(struct soap* soap, std::string source, std::string name,
                                   struct __code__empty*) {
    return operation(soap, delete_property, [&] {
        check_text(source, "entity id");
        check_text(name, "property name");
        std::u16string key = wide(name);
        com_ptr<IUnknown> entity = bind_reached<IUnknown>(soap, source);
        com_ptr<IProperties> properties = query<IProperties>(entity.get());
        com::check(properties->IsObjectProperty(string_table_property));
        com_ptr<IStringTableProperty> table = string_table(properties.get());
        // Deleting a string that is not there gives 404 and leaves the table as it is.
        if (table->HasString(key.data()) != S_OK)
            throw lom::http_status{404};
        // Removes the one string. The table stays on the entity even when this was its last
        // string, so a later write needs no right to create it.
        com::check(table->RemoveString(key.data()));
    });
}
