/*
 * Reads switch records from a server's event log, groups them by subnet address and writes a text
 * line per billed switch. connect opens the enumerator, load_tallog_events pulls batches from it,
 * and store_tallog_event checks each record and copies it into its group; create_subnet and
 * resolve_antenna_name name a group at its first record. write_billing_log then walks the sorted
 * groups, parses the copied bytes again with read_switch and passes finished lines to the sink.
 * The session counter advances as lines are built, so the order of groups and events decides the
 * numbers.
 */
#include <zeph/engine.h>

#include <Bandwidth/bandwidth.h>
#include <Bandwidth/bandwidth_shared.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/binary/input.h>
#include <foundation/io/errors.h>
#include <inband/inband_subnet.h>
#include <xolm/xolm_shared.h>
#include <Onchannel/onchannel.h>
#include <modulekit/service_contract.h>
#include <subnet/subnet_naming.h>

#include <win/format.h>
#include <win/moniker.h>
#include <win/objbase.h>
#include <win/text.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zeph {

namespace {

constexpr CLSID subnet_manager_class = CLSID_SubnetManager;
constexpr CLSID event_log_service_class = CLSID_EventLogService;
constexpr CLSID onchannel_subnet_class = CLSID_OnchannelSubnet;

// Both the length of the reused record array and the count asked of Next; the two must stay equal.
constexpr ULONG batch_size = 256;
constexpr ULONGLONG day_ticks = 864000000000ULL;
// A billing line and an error text as the buffers of the callers hold them, terminator included.
constexpr std::size_t line_size = 260;
constexpr std::size_t short_text = 128;
constexpr std::size_t long_text = 260;
constexpr std::size_t summary_size = 200;

// Offsets into a channel record, and its size: address, mask, old state (22 bytes), new state.
constexpr std::size_t old_state_size = 22;
// 4 bytes of address, 4 of mask, 22 of old state and 22 of new state. The new state is type 4,
// bandwidth 4, frequency 8, bit rate 4 and power 2.
constexpr std::size_t channel_size = 52;

std::u16string describe(const error& e, std::size_t size) {
    std::u16string text(size, u'\0');
    e.describe(text.data(), size);
    // The string was created at full size, so it is cut at its first terminator; the padding zeros
    // would otherwise land in the report.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    // System messages end in a line break of their own; the reports add theirs.
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    return text;
}

std::u16string decimal(std::uint64_t value) {
    return krx::platform::to_utf16(std::to_string(value));
}

std::u16string signed_decimal(std::int64_t value) {
    return krx::platform::to_utf16(std::to_string(value));
}

// A call can return a success code and still no object. Testing both here lets the callers use the
// result without a null test of their own.
void check_pointer(HRESULT hr, const void* result) {
    com::check(hr);
    if (!result)
        throw bad_pointer{};
}

std::u16string guid_text(const GUID& guid) {
    // A GUID in braces takes 38 characters, plus the terminator.
    OLECHAR text[39] = {};
    StringFromGUID2(guid, text, 39);
    return text;
}

// The name a ReadData record carries, with what else it owns freed.
std::u16string take_name(SATELLITEDATA& data) {
    // The name is copied before its block is freed, and a null name becomes an empty string. The
    // pointers in data are left dangling, so the record must not be read afterwards.
    std::u16string name = data.Name ? data.Name : u"";
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Operator);
    CoTaskMemFree(data.Contact);
    return name;
}

std::u16string take_name(ANTENNADATA& data) {
    std::u16string name = data.Name ? data.Name : u"";
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Operator);
    CoTaskMemFree(data.Contact);
    // An antenna record owns two arrays besides its strings. CoTaskMemFree accepts null, so unset
    // members need no test.
    CoTaskMemFree(data.Visibility.Items);
    CoTaskMemFree(data.BwRestriction.Items);
    return name;
}

template <class T>
void drop(T*& object) {
    if (object)
        object->Release();
    // Nulling the pointer makes a second call harmless. resolve_antenna_name relies on this: it
    // drops the satellite and antenna early and again in its cleanup.
    object = nullptr;
}

// Frees from the inside out, because an entry's own pointers cannot be reached once the array
// holding it is gone. The loops test the array as well as the count, so a count beside a null
// array does no harm.
void free_subnet_data(IBS_SUBNET_DATA& data) {
    CoTaskMemFree(data.Home.Extra.Data);
    drop(data.Home.Modulator);
    drop(data.Home.Demodulator);
    CoTaskMemFree(data.Policy.Extra.Data);
    CoTaskMemFree(data.Policy.Applications);
    for (ULONG i = 0; data.Policy.Distribution && i < data.Policy.DistributionCount; ++i) {
        IBS_DISTRIBUTION_ENTRY& entry = data.Policy.Distribution[i];
        CoTaskMemFree(entry.Name);
        for (ULONG m = 0; entry.Members && m < entry.MemberCount; ++m)
            drop(entry.Members[m]);
        CoTaskMemFree(entry.Members);
    }
    CoTaskMemFree(data.Policy.Distribution);
    drop(data.Modulator);
    for (ULONG i = 0; data.DomainExtras && i < data.DomainExtraCount; ++i) {
        drop(data.DomainExtras[i].Provider);
        CoTaskMemFree(data.DomainExtras[i].Extra.Data);
    }
    CoTaskMemFree(data.DomainExtras);
    data = IBS_SUBNET_DATA{};
}

// What the log hands out with a record and the engine does not keep.
void free_record(_EVENT& event) {
    CoTaskMemFree(event.Data);
    CoTaskMemFree(event.Source);
    CoTaskMemFree(event.Sid);
    drop(event.Moniker);
    // The slot is cleared because load_tallog_events passes the same array to the next call of
    // Next.
    event = _EVENT{};
}

// What a line needs of a switch record, read as the lines read it: stage and count, the first channel's new
// type, bandwidth and bit rate, and the result after the last channel. io::underflow where the payload ends
// before a field; the loading step drops such a record, so the lines never meet one.
struct switch_fields {
    std::uint32_t count = 0;
    std::int32_t type = 0;
    std::int32_t bandwidth = 0;
    std::int32_t bit_rate = 0;
    std::int32_t result = 0;
};

// Parses the first channel only, then jumps to the result behind the last one. With one channel
// the result lies at 8 + 52 = 60 and the payload needs 64 bytes; with two it lies at 112 and needs
// 116.
switch_fields read_switch(const BYTE* data, std::size_t size) {
    switch_fields fields;
    io::binary::input in(data, size);
    std::uint32_t stage = 0;
    in >> stage >> fields.count;
    // A record without channels passes with its 8-byte head alone, and the other fields stay 0.
    if (fields.count == 0)
        return fields;
    std::int64_t frequency = 0;
    std::int16_t power = 0;
    std::uint8_t skipped[8 + old_state_size];
    // Passes over address, mask and old state, 30 bytes, so that the next read starts at the new
    // state, offset 38.
    in.read(skipped, sizeof skipped);
    in >> fields.type >> fields.bandwidth >> frequency >> fields.bit_rate >> power;
    // Computed in 64 bits because the count comes from the record: 82595525 channels make
    // 4294967300 bytes, which 32 bits would cut to 4 and so slip past the size test.
    const std::uint64_t result_offset = 8 + std::uint64_t{fields.count} * channel_size;
    if (result_offset > size) {
        const std::size_t consumed = static_cast<std::size_t>(in.cursor() - in.begin());
        // The request covers everything from the cursor through the result. Three channels in a
        // payload of 100 bytes give 164 - 60 + 4 = 108 requested with 40 remaining.
        throw io::underflow(
            static_cast<std::uint32_t>(std::min<std::uint64_t>(result_offset - consumed + 4, 0xFFFFFFFFu)),
            static_cast<std::uint32_t>(in.remaining()));
    }
    io::binary::input tail(data + result_offset, size - static_cast<std::size_t>(result_offset));
    tail >> fields.result;
    return fields;
}

SYSTEMTIME system_time(ULONGLONG ticks) {
    SYSTEMTIME st{};
    const FILETIME ft = krx::platform::filetime_from_ticks(ticks);
    FileTimeToSystemTime(&ft, &st);
    return st;
}

SYSTEMTIME local_time(const SYSTEMTIME& utc) {
    FILETIME ft{};
    FILETIME local{};
    // Starting from the UTC value means that a failed conversion returns the time unconverted.
    SYSTEMTIME st = utc;
    if (SystemTimeToFileTime(&utc, &ft) && FileTimeToLocalFileTime(&ft, &local))
        FileTimeToSystemTime(&local, &st);
    return st;
}

// A billing line in a fixed buffer of 260 characters, terminator included; io::overflow when a field
// would not fit.
class line_buffer {
public:
    void text(std::u16string_view t) {
        reserve(t.size());
        std::char_traits<char16_t>::copy(m_text + m_length, t.data(), t.size());
        m_length += t.size();
    }
    // Digits are produced lowest first and copied back in reverse. The second argument is a
    // minimum width: 7 at width 3 gives 007, while 2024 at width 2 stays whole. Twenty places hold
    // the largest 64-bit value, and the do loop gives 0 its one digit.
    void number(std::uint64_t value, std::size_t digits = 1) {
        char16_t reversed[20];
        std::size_t n = 0;
        do {
            reversed[n++] = static_cast<char16_t>(u'0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n < digits && n < std::size(reversed))
            reversed[n++] = u'0';
        reserve(n);
        while (n > 0)
            m_text[m_length++] = reversed[--n];
    }
    void signed_number(std::int64_t value) {
        if (value < 0) {
            text(u"-");
            // Negating in unsigned arithmetic also works for the lowest 64-bit value, whose
            // magnitude has no signed form.
            number(0 - static_cast<std::uint64_t>(value));
        } else {
            number(static_cast<std::uint64_t>(value));
        }
    }
    std::u16string_view view() const { return {m_text, m_length}; }

private:
    void reserve(std::size_t count) {
        // One place stays free for the terminator, so a line holds at most 259 characters: at
        // length 250, nine more fit and ten throw.
        if (m_length + count >= line_size)
            throw io::overflow(static_cast<std::uint32_t>(m_length + count + 1),
                               static_cast<std::uint32_t>(line_size));
    }

    char16_t m_text[line_size];
    std::size_t m_length = 0;
};

} // namespace

std::u16string format_subnet(std::uint32_t address, std::uint32_t mask) {
    const int prefix = mask == 0 ? 0 : 32 - std::countr_zero(mask);
    return krx::platform::format(u"%d.%d.%d.%d/%d", (address >> 24) & 0xFF, (address >> 16) & 0xFF,
                                 (address >> 8) & 0xFF, address & 0xFF, prefix);
}

std::u16string switch_type_name(std::int32_t type) {
    static constexpr const char16_t* names[] = {u"UNKNOWN",   u"HOME",     u"MANUAL",
                                                u"AUTOMATIC", u"SCHEDULE", u"SATELLITE"};
    // Negative values and those from 6 up fall through to the number: -1 is written as "-1", 9 as
    // "9".
    if (type >= 0 && type < static_cast<std::int32_t>(std::size(names)))
        return names[type];
    return signed_decimal(type);
}

billing_engine::billing_engine(text_writer& out, text_writer& err) : m_out(out), m_err(err) {}

billing_engine::~billing_engine() {
    release();
}

void billing_engine::trace(std::u16string_view text) {
    // Callers that must assemble their text test settings.trace themselves, to spare the string
    // building when tracing is off.
    if (settings.trace)
        m_out.write(text);
}

void billing_engine::report(std::u16string_view text) {
    m_err.write(text);
}

void billing_engine::connect() {
    std::u16string name = u"ryn:\\\\";
    // The server "hub" gives the display name ryn:\\hub.
    if (settings.server)
        name += *settings.server;
    m_session = settings.session;
    // A run that ended in an error was not released: its groups are not billed again.
    m_groups.clear();
    m_group_of.clear();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    HRESULT hr = S_OK;
    // Each step needs the interface gained by the one before: bind context, moniker, service
    // provider, then the two services. A failure leaves by exception, and members already filled
    // keep their interfaces until release or the next connect.
    krx::com::com_ptr<IBindCtx> context;
    hr = CreateBindCtx(0, context.put());
    check_pointer(hr, context.get());
    krx::com::com_ptr<IMoniker> moniker;
    ULONG eaten = 0;
    hr = MkParseDisplayName(context.get(), name.c_str(), &eaten, moniker.put());
    check_pointer(hr, moniker.get());
    m_server.reset();
    hr = moniker->BindToObject(context.get(), nullptr, IID_IServiceProvider, m_server.put_void());
    check_pointer(hr, m_server.get());
    m_subnet_manager.reset();
    hr = m_server->QueryService(subnet_manager_class, IID_ISubnetManager, m_subnet_manager.put_void());
    check_pointer(hr, m_subnet_manager.get());
    m_event_log.reset();
    hr = m_server->QueryService(event_log_service_class, IID_IEventLogService, m_event_log.put_void());
    check_pointer(hr, m_event_log.get());
    _ENUMEVENT selection{};
    GUID kind = switch_event_kind;
    selection.nGuids = 1;
    // The selection points at the local kind, which therefore has to live until EnumerateEvents
    // has returned.
    selection.pGuids = &kind;
    set_event_filter(selection.Start, selection.End);
    m_enumerator.reset();
    hr = m_event_log->EnumerateEvents(&selection, m_enumerator.put());
    check_pointer(hr, m_enumerator.get());
}

void billing_engine::set_event_filter(SYSTEMTIME& start, SYSTEMTIME& end) const {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const ULONGLONG now_ticks = krx::platform::filetime_ticks(now);
    if (settings.days_given) {
        // days_given overrides start and end. One day is 864000000000 ticks of 100 ns; a span
        // reaching back past tick 0 is clamped there, as the unsigned difference would wrap.
        const ULONGLONG span = settings.days * day_ticks;
        end = system_time(now_ticks);
        start = system_time(now_ticks > span ? now_ticks - span : 0);
        return;
    }
    // A start of 0 is 1 January 1601, the origin of FILETIME, so by default the window has no
    // practical lower bound.
    start = system_time(settings.start);
    end = system_time(settings.end ? settings.end : now_ticks);
}

// Unlike connect, this leaves the groups of an earlier load in place.
void billing_engine::use_enumerator(IEnumEvent* enumerator) {
    m_session = settings.session;
    m_enumerator = krx::com::com_ptr<IEnumEvent>(enumerator);
}

void billing_engine::run() {
    // A load that broke off partway is not billed. The groups it had gathered stay until release
    // or the next connect.
    if (load_tallog_events() == 1)
        write_billing_log();
}

std::uint32_t billing_engine::next_session(std::int32_t type) {
    // The number rises on the first switch away from type 1, not on the return to it. From 5 with
    // no earlier switch, the types 1, 2, 2, 1, 3 yield 5, 6, 6, 6, 7. Passing 1 never advances the
    // counter, so next_session(1) just reads it.
    if (type != 1 && m_previous_type == 1)
        ++m_session;
    m_previous_type = type;
    return m_session;
}

// Resetting twice is harmless, so the destructor can follow an explicit call. The session counter
// survives.
void billing_engine::release() {
    m_server.reset();
    m_event_log.reset();
    m_subnet_manager.reset();
    m_enumerator.reset();
    m_groups.clear();
    m_group_of.clear();
}

int billing_engine::load_tallog_events() {
    m_skipped = 0;
    std::vector<_EVENT> batch;
    try {
        batch.resize(batch_size);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    try {
        if (!m_enumerator)
            com::raise(E_UNEXPECTED, nullptr);
        for (;;) {
            ULONG fetched = 0;
            const HRESULT hr = m_enumerator->Next(batch_size, batch.data(), &fetched);
            // Keeps the loops below inside the array whatever count comes back.
            fetched = std::min(fetched, batch_size);
            if (settings.trace)
                m_out.write(u">>> load_tallog_events(fetched = " + decimal(fetched) + u" events, type = " +
                            guid_text(switch_event_kind) + u")\n");
            try {
                for (ULONG i = 0; i < fetched; ++i)
                    store_tallog_event(batch[i]);
            } catch (...) {
                // Storing can throw partway through a batch. Every record of it is freed, stored
                // or not, because the groups hold copies.
                for (ULONG i = 0; i < fetched; ++i)
                    free_record(batch[i]);
                throw;
            }
            for (ULONG i = 0; i < fetched; ++i)
                free_record(batch[i]);
            // Tested only after the records are stored, since an enumerator returns its last,
            // short batch with S_FALSE: 300 records arrive as 256 with S_OK and 44 with S_FALSE.
            if (hr != S_OK)
                break;
        }
        // The map holds positions in m_groups, which the sort makes stale.
        m_group_of.clear();
        // Stable, so groups under the same satellite name, "Unknown" included, keep the order in
        // which their first records came.
        std::stable_sort(m_groups.begin(), m_groups.end(), [](const subnet_group& a, const subnet_group& b) {
            return a.satellite_name < b.satellite_name;
        });
        return 1;
    } catch (const error& e) {
        report(u"!! load_tallog_events() Error: " + describe(e, short_text) + u"\n");
        return 0;
    }
}

int billing_engine::store_tallog_event(const _EVENT& event) {
    if (event.Kind != switch_event_kind)
        return 0;
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    try {
        // A null payload counts as empty whatever Size says, and ends in the underflow branch.
        io::binary::input in(event.Data, event.Data ? event.Size : 0);
        std::uint32_t stage = 0;
        in >> stage;
        // Stage 0 is passed over without a notice and does not count in m_skipped.
        if (stage == 0)
            return 0;
        if (settings.trace)
            m_out.write(u"\t>>> store_tallog_event(stage = " + decimal(stage) + u", ");
        // The first channel's address and mask follow the count directly, so that channel alone
        // picks the group. Reading them takes 16 bytes, even where the count is 0.
        std::uint32_t count = 0;
        in >> count >> address >> mask;
        if (settings.trace)
            m_out.write(u" source = " + format_subnet(address, mask) + u")\n");
        // A record the lines could not read is dropped here, so the lines read only whole records.
        read_switch(event.Data, event.Data ? event.Size : 0);
    } catch (const io::underflow& e) {
        // The loading loop ignores the return value, so a short record costs only itself and the
        // rest of the batch is still stored.
        report(u"!! Underflow Error -- Requested: " + decimal(e.requested) + u", Remaining: " +
               decimal(e.available) + u"\n");
        ++m_skipped;
        return 0;
    } catch (const error& e) {
        report(u"!! Error: " + describe(e, short_text) + u"\n");
        ++m_skipped;
        return 0;
    }
    // The address alone is the key. A later record with another mask joins the same group, which
    // keeps the mask of its first record.
    const auto known = m_group_of.find(address);
    if (known == m_group_of.end()) {
        create_subnet(address, mask, event);
        return 1;
    }
    subnet_group* found = &m_groups[known->second];
    // The payload is copied because the loading loop frees the record once the batch is done.
    found->events.push_back({event.Time, event.Instance, {event.Data, event.Data + event.Size}});
    if (settings.trace)
        m_out.write(u"\t>>> event inserted into Subnet(" + format_subnet(found->address, found->mask) +
                    u")\n");
    return 1;
}

void billing_engine::create_subnet(std::uint32_t address, std::uint32_t mask, const _EVENT& event) {
    subnet_group group;
    group.address = address;
    group.mask = mask;
    // Set before the lookup, so the subnet text stands in as the name when resolve_antenna_name
    // cannot find a better one.
    group.antenna_name = format_subnet(address, mask);
    resolve_antenna_name(group);
    group.events.push_back({event.Time, event.Instance, {event.Data, event.Data + event.Size}});
    if (settings.trace)
        m_out.write(u"\n>>> create_subnet() " + format_subnet(address, mask) + u", " + group.antenna_name +
                    u", " + group.satellite_name + u"\n\n");
    // The size before push_back is the position the new group will take, so this has to come
    // first. A position stays valid when the vector grows; a pointer would not.
    m_group_of.emplace(address, m_groups.size());
    m_groups.push_back(std::move(group));
}

HRESULT billing_engine::resolve_antenna_name(subnet_group& group) {
    if (!m_subnet_manager)
        com::raise(E_UNEXPECTED, nullptr);
    const std::u16string subnet_text = format_subnet(group.address, group.mask);
    if (settings.trace)
        m_out.write(u"\t\t>>> resolve_antenna_name(subnet = " + subnet_text + u")\n");
    HRESULT hr = S_OK;
    krx::com::com_ptr<IOnchannelSubnet> extension;
    krx::com::com_ptr<IKwsModemSite> site;
    krx::com::com_ptr<IModulatorSite> modulator_site;
    krx::com::com_ptr<IUpConverter> converter;
    IBS_SUBNET_DATA data{};
    UCRFDATA rf{};
    try {
        // Walks from the subnet through its extension, the policy's modulator, that modulator's
        // site and the parent converter to the satellite and antenna. Each name is assigned as
        // soon as it is read, so a failure at the antenna still keeps the satellite name.
        group.subnet.reset();
        hr = m_subnet_manager->FindSubnet(group.address, group.mask, group.subnet.put());
        check_pointer(hr, group.subnet.get());
        hr = group.subnet->FindExtension(onchannel_subnet_class, IID_IOnchannelSubnet, extension.put_void());
        check_pointer(hr, extension.get());
        hr = extension->GetPolicy(&data);
        check_pointer(hr, data.Modulator);
        hr = data.Modulator->GetKwsModemSite(site.put());
        check_pointer(hr, site.get());
        hr = site->QueryInterface(IID_IModulatorSite, modulator_site.put_void());
        check_pointer(hr, modulator_site.get());
        hr = modulator_site->GetParent(converter.put());
        check_pointer(hr, converter.get());
        hr = converter->ReadRfData(&rf);
        check_pointer(hr, rf.satellite);
        check_pointer(hr, rf.antenna);
        SATELLITEDATA satellite{};
        hr = rf.satellite->ReadData(&satellite);
        com::check(hr);
        group.satellite_name = take_name(satellite);
        drop(rf.satellite);
        ANTENNADATA antenna{};
        hr = rf.antenna->ReadData(&antenna);
        com::check(hr);
        group.antenna_name = take_name(antenna);
        drop(rf.antenna);
    } catch (const com::error& e) {
        // A com::error is not fatal: the group keeps the names it has, at worst "Unknown" and the
        // subnet text, and its events are still billed. The function then returns the code of the
        // last call made.
        report(u"!! resolve_antenna_name() failed: " + describe(e, long_text) + u"\n");
    } catch (...) {
        // data and rf hold raw pointers that no destructor releases, so other exceptions need the
        // same cleanup as the normal path.
        drop(rf.satellite);
        drop(rf.antenna);
        free_subnet_data(data);
        throw;
    }
    drop(rf.satellite);
    drop(rf.antenna);
    free_subnet_data(data);
    if (settings.trace)
        m_out.write(u"\t\t>>> resolve_antenna_name(returned = " +
                    signed_decimal(static_cast<std::int32_t>(hr)) + u")\n");
    return hr;
}

void billing_engine::write_billing_log() {
    for (subnet_group& group : m_groups) {
        // Cut to its buffer; a cut line still ends the line.
        WCHAR summary[summary_size] = {};
        if (_snwprintf(summary, summary_size, u"!!!! %s, %s, size = %d\n", group.satellite_name.c_str(),
                       group.antenna_name.c_str(), static_cast<int>(group.events.size())) < 0)
            summary[summary_size - 2] = u'\n';
        report(summary);
        bool home_seen = false;
        for (const stored_event& event : group.events) {
            const switch_fields fields = read_switch(event.data.data(), event.data.size());
            // Such a record counts in the summary's size but writes no line and leaves the session
            // number alone.
            if (fields.count == 0)
                continue;
            const std::int32_t type = fields.type;

            const SYSTEMTIME t = settings.localize ? local_time(event.time) : event.time;
            // An io::overflow from a field that does not fit is not caught here. It ends the
            // writing at this event, after earlier lines have gone to the sink.
            line_buffer line;
            if (settings.transaction_id) {
                line.text(u"[");
                line.number(event.instance);
                line.text(u"], ");
            }
            line.text(u"\"");
            line.text(group.satellite_name);
            line.text(u"\", \"");
            line.text(group.antenna_name);
            line.text(u"\", ");
            line.number(t.wMonth, 2);
            line.text(u"/");
            line.number(t.wDay, 2);
            line.text(u"/");
            line.number(t.wYear, 4);
            line.text(u", ");
            line.number(t.wHour, 2);
            line.text(u":");
            line.number(t.wMinute, 2);
            line.text(u":");
            line.number(t.wSecond, 2);
            line.text(u":");
            line.number(t.wMilliseconds, 3);
            line.text(u", ");
            // Called before the result is tested, so a switch with a negative result moves the
            // session state although its line is dropped.
            line.number(next_session(type));
            line.text(u", ");
            line.text(switch_type_name(type));
            line.text(u", ");
            line.signed_number(fields.bandwidth);
            line.text(u"Hz, ");
            line.signed_number(fields.bit_rate);
            line.text(u"bps \n");

            // The result follows the last channel record: the writer's first error entry, or its end mark.
            const std::int32_t result = fields.result;
            if (result < 0)
                continue;
            const bool home = type == 1;
            // Only a home switch directly after another is held back. The types 1, 1, 2, 1 write
            // the first, third and fourth lines; events with a negative result are left out of
            // this comparison.
            if (settings.filter_home && home_seen && home) {
                trace(u"\t skipped repeated home switch\r\n");
            } else if (sink) {
                sink->write(line.view());
            }
            if (settings.filter_home)
                home_seen = home;
        }
        if (settings.group_break && sink)
            sink->write(u"\n");
        // Moves on after each group, so two groups do not share a session number.
        ++m_session;
    }
}

} // namespace zeph
