#include "inventory_stream.h"

#include "antenna.h"
#include "down_converter.h"
#include "inventory_store.h"
#include "manager.h"
#include "pool.h"
#include "satellite.h"
#include "slot.h"
#include "transponder.h"
#include "up_converter.h"

#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <string>
#include <vector>

namespace bandwidth {

namespace {

// Smallest stored size of each element, for bounding counts by the bytes left.
constexpr std::uint64_t satellite_size = 60;
constexpr std::uint64_t transponder_size = 40;
constexpr std::uint64_t pool_size = 28;
constexpr std::uint64_t slot_size = 23;
constexpr std::uint64_t antenna_size = 32;
constexpr std::uint64_t up_converter_size = 44;
constexpr std::uint64_t down_converter_size = 42;
constexpr std::uint64_t range_size = 16;
constexpr std::uint64_t link_size = 2;
constexpr std::uint64_t property_size = 19;

class writer {
public:
    writer(IStream* stream, bool system) : m_stream(stream), m_system(system), m_out(stream) {}

    IStream* stream() const { return m_stream; }
    // The flag the object properties' Backup get.
    BOOL system() const { return m_system ? TRUE : FALSE; }
    void bytes(const void* data, std::size_t size) {
        if (size)
            m_out.write_exact(data, static_cast<ULONG>(size));
    }

    void u8(std::uint8_t v) { m_out.write_u8(v); }
    void i16(std::int16_t v) { m_out.write_u16(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v) { m_out.write_u32(v); }
    void i64(std::int64_t v) { m_out.write_u64(static_cast<std::uint64_t>(v)); }
    void count(std::size_t n) { u32(static_cast<std::uint32_t>(n)); }
    void text(const std::u16string& t) {
        if (t.size() > 0x7FFF)
            throw text_error(u"A text of more than 32767 characters cannot be backed up.");
        m_out.write_u16(static_cast<std::uint16_t>(t.size()));
        for (char16_t c : t)
            m_out.write_u16(static_cast<std::uint16_t>(c));
    }
    void range(const RANGE& r) {
        i64(r.Base);
        i64(r.Top);
    }
    void link(IMoniker* moniker) { text(moniker ? link_text(moniker) : std::u16string()); }

private:
    IStream* m_stream;
    bool m_system;
    com::stream_writer m_out;
};

// Reads fields and keeps count of the bytes left in the stream, so that no count can promise more
// elements than the stream can hold.
class reader {
public:
    reader(IStream* stream, bool system) : m_stream(stream), m_system(system), m_in(stream) {
        if (!stream)
            throw bad_pointer();
        measure();
    }

    IStream* stream() const { return m_stream; }
    // The flag the object properties' Restore get.
    BOOL system() const { return m_system ? TRUE : FALSE; }
    // Counts the bytes left again, after someone else read from the stream.
    void measure() {
        STATSTG stat{};
        LARGE_INTEGER zero{};
        ULARGE_INTEGER position{};
        m_left = ~std::uint64_t{0};
        if (SUCCEEDED(m_stream->Stat(&stat, STATFLAG_NONAME)) &&
            SUCCEEDED(m_stream->Seek(zero, STREAM_SEEK_CUR, &position)) &&
            stat.cbSize.QuadPart >= position.QuadPart)
            m_left = stat.cbSize.QuadPart - position.QuadPart;
    }
    // A u32 count of bytes, then the bytes.
    std::vector<BYTE> blob() {
        const std::uint32_t size = u32();
        std::vector<BYTE> data;
        take(size);
        data.resize(size);
        if (size)
            m_in.read_exact(data.data(), size);
        return data;
    }
    void bytes(void* data, std::uint64_t size) {
        take(size);
        if (size)
            m_in.read_exact(data, static_cast<ULONG>(size));
    }

    std::uint8_t u8() {
        take(1);
        return m_in.read_u8();
    }
    std::int16_t i16() {
        take(2);
        return static_cast<std::int16_t>(m_in.read_u16());
    }
    std::uint32_t u32() {
        take(4);
        return m_in.read_u32();
    }
    std::int64_t i64() {
        take(8);
        return static_cast<std::int64_t>(m_in.read_u64());
    }
    // A list count, refused when even the smallest elements of that count would not fit in what is left.
    std::uint32_t count(std::uint64_t element_size) {
        const std::uint32_t n = u32();
        if (n * element_size > m_left)
            com::raise(STG_E_INCOMPLETE, nullptr);
        return n;
    }
    std::u16string text() {
        const std::uint16_t n = static_cast<std::uint16_t>(i16());
        if (n & 0x8000)
            throw text_error(u"A text count of 32768 or more is outside the backup format.");
        take(2ull * n);
        std::u16string t(n, u'\0');
        if (n)
            m_in.read_exact(t.data(), static_cast<ULONG>(2u * n));
        return t;
    }
    RANGE range() {
        RANGE r;
        r.Base = i64();
        r.Top = i64();
        return r;
    }
    krx::com::com_ptr<IMoniker> link() { return read_link(link_text()); }
    // A link's text, checked to parse; "(none)" for no moniker.
    std::u16string checked_link() {
        std::u16string t = link_text();
        return read_link(t) ? t : std::u16string(u"(none)");
    }

private:
    std::u16string link_text() {
        std::u16string t = text();
        if (t.size() >= 260)
            throw text_error(u"A link text of 260 or more characters is outside the backup format.");
        if (t.empty())
            return u"(none)";
        return t;
    }

    void take(std::uint64_t bytes) {
        if (bytes > m_left)
            com::raise(STG_E_INCOMPLETE, nullptr);
        m_left -= bytes;
    }

    IStream* m_stream;
    bool m_system;
    com::stream_reader m_in;
    std::uint64_t m_left = ~std::uint64_t{0};
};

// A property bag in key order: the GUID, the kind, then the bytes, the link, or the object's class and
// what the object writes itself.
void write_bag(writer& out, const property_bag& bag) {
    out.count(bag.entries().size());
    for (const auto& [guid, entry] : bag.entries()) {
        out.bytes(&guid, sizeof guid);
        out.u8(entry.kind);
        switch (entry.kind) {
        case value_property:
            out.count(entry.bytes.size());
            out.bytes(entry.bytes.data(), entry.bytes.size());
            break;
        case link_property:
            out.link(stored_moniker(entry).get());
            break;
        case object_property: {
            if (!entry.object)
                throw bad_pointer();
            krx::com::com_ptr<IPersist> persist;
            com::check(entry.object->QueryInterface(IID_IPersist, persist.put_void()));
            CLSID clsid{};
            com::check(persist->GetClassID(&clsid));
            out.bytes(&clsid, sizeof clsid);
            com::check(entry.object->Backup(out.system(), out.stream()));
            break;
        }
        default:
            throw generic_error(u"not expected");
        }
    }
}

// Each property enters the bag once all of it has read; a kind outside 1 to 3 fails the bag.
void read_bag(reader& in, property_bag& bag) {
    const std::uint32_t n = in.count(property_size);
    for (std::uint32_t i = 0; i < n; ++i) {
        GUID guid{};
        in.bytes(&guid, sizeof guid);
        property entry;
        entry.kind = in.u8();
        switch (entry.kind) {
        case value_property:
            entry.bytes = in.blob();
            break;
        case link_property:
            entry.link_moniker = in.link();
            break;
        case object_property: {
            CLSID clsid{};
            in.bytes(&clsid, sizeof clsid);
            entry = bag.make_object_entry(guid, clsid, [&](IPropertiesObject* object) {
                com::check(object->Restore(in.system(), in.stream()));
            });
            in.measure();
            break;
        }
        default:
            throw text_error(u"A property kind other than 1 to 3 is outside the backup format.");
        }
        bag.put(guid, std::move(entry));
    }
}

void write_pool(writer& out, CBandwidthManager& manager, CPool* pool) {
    out.u32(pool->binding());
    out.range(pool->range());
    // The slots a walk set aside belong to the pool as much as its list does.
    std::vector<CSlot*> slots = pool->slots();
    const auto self = identity_of(static_cast<IPool*>(pool));
    for (const auto& kept : manager.set_aside()) {
        CSlot* slot = CSlot::from(kept.object.get());
        if (slot && identity_of(kept.parent.get()).get() == self.get())
            slots.push_back(slot);
    }
    out.count(slots.size());
    for (CSlot* slot : slots) {
        out.u32(slot->binding());
        out.range(slot->range());
        out.link(slot->allocator_moniker());
        out.u8(slot->state());
    }
    write_bag(out, pool->bag());
}

void write_ranges(writer& out, const std::vector<RANGE>& ranges) {
    out.count(ranges.size());
    for (const RANGE& r : ranges)
        out.range(r);
}

// A site list's link texts as stored, "(none)" written as the empty link.
void write_links(writer& out, const std::vector<std::u16string>& links) {
    out.count(links.size());
    for (const std::u16string& link : links)
        out.text(link.starts_with(u"(none)") ? std::u16string() : link);
}

void write_antenna(writer& out, CAntenna* antenna) {
    const antenna_data& a = antenna->data();
    out.u32(antenna->binding());
    out.text(a.name);
    out.text(a.operator_name);
    out.text(a.contact);
    out.i16(a.rx_gain);
    write_ranges(out, a.visibility);
    write_ranges(out, a.restrictions);
    out.count(antenna->up_converters().size());
    for (CUpConverter* converter : antenna->up_converters()) {
        const up_converter_data& c = converter->data();
        out.u32(converter->binding());
        out.text(c.name);
        out.u32(static_cast<std::uint32_t>(c.inversion));
        out.i64(c.if_reference);
        out.i64(c.rf_reference);
        out.i64(c.bandwidth);
        out.i16(c.power_limit);
        write_links(out, converter->site_links());
        write_bag(out, converter->bag());
    }
    out.count(antenna->down_converters().size());
    for (CDownConverter* converter : antenna->down_converters()) {
        const down_converter_data& c = converter->data();
        out.u32(converter->binding());
        out.text(c.name);
        out.u32(static_cast<std::uint32_t>(c.inversion));
        out.i64(c.if_reference);
        out.i64(c.rf_reference);
        out.i64(c.bandwidth);
        write_links(out, converter->site_links());
        write_bag(out, converter->bag());
    }
    write_bag(out, antenna->bag());
}

void write_satellite(writer& out, CBandwidthManager& manager, CSatellite* satellite) {
    const satellite_data& d = satellite->data();
    out.u32(satellite->binding());
    out.text(d.name);
    out.text(d.operator_name);
    out.text(d.contact);
    out.i64(d.tx_rf_center);
    out.i64(d.translation);
    out.i64(d.optimal_fit_threshold);
    out.i64(d.minimum_fragment_size);
    for (const COORDINATE* c : {&d.location.Latitude, &d.location.Longitude}) {
        out.u8(c->Degree);
        out.u8(c->Minute);
        out.u8(c->Second);
    }
    out.count(satellite->antennas().size());
    for (CAntenna* antenna : satellite->antennas())
        write_antenna(out, antenna);
    out.count(satellite->transponders().size());
    for (CTransponder* transponder : satellite->transponders()) {
        const transponder_data& t = transponder->data();
        out.u32(transponder->binding());
        out.text(t.name);
        out.range(t.range);
        out.i64(t.translation);
        out.i16(t.gain_attenuation);
        out.count(transponder->pools().size());
        for (CPool* pool : transponder->pools())
            write_pool(out, manager, pool);
        write_bag(out, transponder->bag());
    }
    write_bag(out, satellite->bag());
}

// Lets a restored object go that is not in any list: its subtree, its binding, its parent link.
template <class C>
void drop(C* object, bool bound) {
    if constexpr (requires { object->unload_children(); })
        object->unload_children();
    if (bound)
        object->unbind();
    object->set_parent(nullptr);
}

// Reads a list of class C below parent; each element is made, bound and read by read_one. The first
// element that fails drops what was read of the list and fails it.
template <class C, class P, class Read>
std::vector<C*> read_list(reader& in, std::uint64_t element_size, P* parent, Read read_one) {
    std::vector<C*> items;
    const std::uint32_t n = in.count(element_size);
    try {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t id = in.u32();
            CComObject<C>* made = nullptr;
            if (HRESULT hr = CComObject<C>::CreateInstance(&made); FAILED(hr))
                com::raise(hr, nullptr);
            krx::com::com_ptr<IUnknown> held(made->GetUnknown());
            made->set_parent(parent);
            bool bound = false;
            try {
                made->bind_as(id);
                bound = true;
                read_one(made);
            } catch (...) {
                drop(made, bound);
                throw;
            }
            made->GetUnknown()->AddRef(); // the list's
            items.push_back(made);
        }
    } catch (...) {
        for (C* item : items) {
            drop(item, true);
            item->GetUnknown()->Release();
        }
        throw;
    }
    return items;
}

void read_pool(reader& in, CPool* pool) {
    pool->set_range(in.range());
    pool->adopt(read_list<CSlot>(in, slot_size, pool, [&in](CSlot* slot) {
        const RANGE range = in.range();
        const auto allocator = in.link();
        const std::uint8_t state = in.u8();
        if (state > 3)
            throw text_error(u"An allocation state other than 0 to 3 is outside the backup format.");
        slot->set(range, nullptr, allocator.get(), state);
    }));
    read_bag(in, pool->bag());
}

void read_transponder(reader& in, CTransponder* transponder) {
    transponder_data t;
    t.name = in.text();
    t.range = in.range();
    t.translation = in.i64();
    t.gain_attenuation = in.i16();
    transponder->set_data(t);
    transponder->adopt(
        read_list<CPool>(in, pool_size, transponder, [&in](CPool* pool) { read_pool(in, pool); }));
    read_bag(in, transponder->bag());
}

std::vector<RANGE> read_ranges(reader& in) {
    std::vector<RANGE> ranges(in.count(range_size));
    for (RANGE& r : ranges)
        r = in.range();
    return ranges;
}

std::vector<std::u16string> read_links(reader& in) {
    std::vector<std::u16string> links(in.count(link_size));
    for (std::u16string& link : links)
        link = in.checked_link();
    return links;
}

void read_up_converter(reader& in, CUpConverter* converter) {
    up_converter_data c;
    c.name = in.text();
    c.inversion = static_cast<std::int32_t>(in.u32());
    c.if_reference = in.i64();
    c.rf_reference = in.i64();
    c.bandwidth = in.i64();
    c.power_limit = in.i16();
    converter->set_data(c);
    converter->adopt_site_links(read_links(in));
    read_bag(in, converter->bag());
}

void read_down_converter(reader& in, CDownConverter* converter) {
    down_converter_data c;
    c.name = in.text();
    c.inversion = static_cast<std::int32_t>(in.u32());
    c.if_reference = in.i64();
    c.rf_reference = in.i64();
    c.bandwidth = in.i64();
    converter->set_data(c);
    converter->adopt_site_links(read_links(in));
    read_bag(in, converter->bag());
}

void read_antenna(reader& in, CAntenna* antenna) {
    antenna_data a;
    a.name = in.text();
    a.operator_name = in.text();
    a.contact = in.text();
    a.rx_gain = in.i16();
    a.visibility = read_ranges(in);
    a.restrictions = read_ranges(in);
    antenna->set_data(a);
    auto up = read_list<CUpConverter>(in, up_converter_size, antenna,
                                      [&in](CUpConverter* converter) { read_up_converter(in, converter); });
    try {
        auto down =
            read_list<CDownConverter>(in, down_converter_size, antenna, [&in](CDownConverter* converter) {
                read_down_converter(in, converter);
            });
        antenna->adopt(std::move(up), std::move(down));
    } catch (...) {
        antenna->adopt(std::move(up), {});
        throw;
    }
    read_bag(in, antenna->bag());
}

void read_satellite(reader& in, CSatellite* satellite) {
    satellite_data d;
    d.name = in.text();
    d.operator_name = in.text();
    d.contact = in.text();
    d.tx_rf_center = in.i64();
    d.translation = in.i64();
    d.optimal_fit_threshold = in.i64();
    d.minimum_fragment_size = in.i64();
    for (COORDINATE* c : {&d.location.Latitude, &d.location.Longitude}) {
        c->Degree = in.u8();
        c->Minute = in.u8();
        c->Second = in.u8();
    }
    satellite->set_data(d);
    satellite->adopt_antennas(read_list<CAntenna>(in, antenna_size, satellite,
                                                  [&in](CAntenna* antenna) { read_antenna(in, antenna); }));
    satellite->adopt(
        read_list<CTransponder>(in, transponder_size, satellite,
                                [&in](CTransponder* transponder) { read_transponder(in, transponder); }));
    read_bag(in, satellite->bag());
}

} // namespace

void backup_inventory(CBandwidthManager& manager, bool system, IStream* stream) {
    if (!stream)
        throw bad_pointer();
    writer out(stream, system);
    out.count(manager.satellites().size());
    for (CSatellite* satellite : manager.satellites())
        write_satellite(out, manager, satellite);
}

void restore_inventory(CBandwidthManager& manager, bool system, IStream* stream) {
    reader in(stream, system);
    manager.adopt(read_list<CSatellite>(in, satellite_size, &manager,
                                        [&in](CSatellite* satellite) { read_satellite(in, satellite); }));
}

} // namespace bandwidth
