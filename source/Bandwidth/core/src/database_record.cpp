#include <bandwidth/database_record.h>

#include <modulekit/log.h>

#include <cstring>
#include <string>
#include <string_view>

namespace bandwidth {

namespace {

std::u16string_view text_of(const WCHAR* text) {
    return text ? std::u16string_view(text) : std::u16string_view();
}

std::span<const RANGE> items_of(const RANGEARRAY& ranges) {
    return ranges.Items ? std::span<const RANGE>(ranges.Items, ranges.Count) : std::span<const RANGE>();
}

bool same(const WCHAR* a, const WCHAR* b) {
    return text_of(a) == text_of(b);
}
bool same(std::int64_t a, std::int64_t b) {
    return a == b;
}
bool same(std::int32_t a, std::int32_t b) {
    return a == b;
}
bool same(std::int16_t a, std::int16_t b) {
    return a == b;
}
bool same(const RANGE& a, const RANGE& b) {
    return a.Base == b.Base && a.Top == b.Top;
}
bool same(const RANGEARRAY& a, const RANGEARRAY& b) {
    std::span<const RANGE> x = items_of(a), y = items_of(b);
    if (a.Count != b.Count || x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (!same(x[i], y[i]))
            return false;
    return true;
}
bool same(const COORDINATES& a, const COORDINATES& b) {
    auto bytes = [](const COORDINATES& c) {
        return std::array<BYTE, 6>{c.Latitude.Degree,  c.Latitude.Minute,  c.Latitude.Second,
                                   c.Longitude.Degree, c.Longitude.Minute, c.Longitude.Second};
    };
    return bytes(a) == bytes(b);
}

void write(database_record& r, const WCHAR* text) {
    r.put_text(text);
}
void write(database_record& r, std::int64_t value) {
    r.put64(value);
}
void write(database_record& r, std::int32_t value) {
    r.put32(static_cast<std::uint32_t>(value));
}
void write(database_record& r, std::int16_t value) {
    r.put16(value);
}
template <class T>
requires requires(database_record& r, const T& v) {
    r.put(v);
}
void write(database_record& r, const T& value) {
    r.put(value);
}

// One change-list entry: the tag, the old value and the new one, when they differ.
template <class T>
void change(database_record& r, std::uint8_t tag, const T& old_value, const T& new_value) {
    if (same(old_value, new_value))
        return;
    r.put8(tag);
    write(r, old_value);
    write(r, new_value);
}

database_record opened(database_operation operation, std::uint32_t binding) {
    database_record r(operation);
    r.put32(binding);
    return r;
}

void write_data(database_record& r, const SATELLITEDATA& d) {
    r.put_text(d.Name);
    r.put_text(d.Operator);
    r.put_text(d.Contact);
    r.put64(d.TxRfCenter);
    r.put64(d.Translation);
    r.put64(d.OptimalFitThreshold);
    r.put64(d.MinimumFragmentSize);
    r.put(d.Location);
}
void write_data(database_record& r, const ANTENNADATA& d) {
    r.put_text(d.Name);
    r.put_text(d.Operator);
    r.put_text(d.Contact);
    r.put16(d.RxGain);
    r.put(d.Visibility);
    r.put(d.BwRestriction);
}
void write_data(database_record& r, const UPCONVERTERDATA& d) {
    r.put_text(d.Name);
    r.put32(static_cast<std::uint32_t>(d.Inversion));
    r.put64(d.IfReference);
    r.put64(d.RfReference);
    r.put64(d.Bandwidth);
    r.put16(d.PowerLimit);
}
void write_data(database_record& r, const DOWNCONVERTERDATA& d) {
    r.put_text(d.Name);
    r.put32(static_cast<std::uint32_t>(d.Inversion));
    r.put64(d.IfReference);
    r.put64(d.RfReference);
    r.put64(d.Bandwidth);
}
void write_data(database_record& r, const TRANSPONDERDATA& d) {
    r.put_text(d.Name);
    r.put(d.RANGE);
    r.put64(d.Translation);
    r.put16(d.GainAttenuation);
}
void write_data(database_record& r, const POOLDATA& d) {
    r.put(d.RANGE);
}

template <class Data>
database_record created(database_operation operation, std::uint32_t binding, const Data& data) {
    database_record r = opened(operation, binding);
    write_data(r, data);
    return r;
}

template <class Data>
database_record destroyed(database_operation operation, const Data& data) {
    database_record r(operation);
    write_data(r, data);
    return r;
}

} // namespace

database_record::database_record(database_operation operation) {
    put32(static_cast<std::uint32_t>(operation));
}

bool database_record::reserve(std::size_t count) {
    if (m_cut || capacity - m_size < count) {
        m_cut = true;
        return false;
    }
    return true;
}

void database_record::put32(std::uint32_t value) {
    if (!reserve(4))
        return;
    for (int i = 0; i < 4; ++i)
        m_bytes[m_size++] = static_cast<std::uint8_t>(value >> (8 * i));
}

void database_record::put64(std::int64_t value) {
    if (!reserve(8))
        return;
    const auto bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        m_bytes[m_size++] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void database_record::put16(std::int16_t value) {
    if (!reserve(2))
        return;
    const auto bits = static_cast<std::uint16_t>(value);
    m_bytes[m_size++] = static_cast<std::uint8_t>(bits);
    m_bytes[m_size++] = static_cast<std::uint8_t>(bits >> 8);
}

void database_record::put8(std::uint8_t value) {
    if (!reserve(1))
        return;
    m_bytes[m_size++] = value;
}

void database_record::put_text(const WCHAR* text) {
    const std::u16string_view units = text_of(text);
    const auto count = static_cast<std::uint16_t>(units.size());
    put16(static_cast<std::int16_t>(count));
    if (!reserve(2 * std::size_t{count}))
        return;
    for (std::size_t i = 0; i < count; ++i) {
        m_bytes[m_size++] = static_cast<std::uint8_t>(units[i]);
        m_bytes[m_size++] = static_cast<std::uint8_t>(units[i] >> 8);
    }
}

void database_record::put(const RANGE& range) {
    put64(range.Base);
    put64(range.Top);
}

void database_record::put(const RANGEARRAY& ranges) {
    put32(ranges.Count);
    for (const RANGE& range : items_of(ranges))
        put(range);
}

void database_record::put(const COORDINATES& location) {
    for (BYTE b : {location.Latitude.Degree, location.Latitude.Minute, location.Latitude.Second,
                   location.Longitude.Degree, location.Longitude.Minute, location.Longitude.Second})
        put8(b);
}

database_record created_record(std::uint32_t binding, const SATELLITEDATA& data) {
    return created(database_operation::satellite_created, binding, data);
}
database_record created_record(std::uint32_t binding, const ANTENNADATA& data) {
    return created(database_operation::antenna_created, binding, data);
}
database_record created_record(std::uint32_t binding, const UPCONVERTERDATA& data) {
    return created(database_operation::up_converter_created, binding, data);
}
database_record created_record(std::uint32_t binding, const DOWNCONVERTERDATA& data) {
    return created(database_operation::down_converter_created, binding, data);
}
database_record created_record(std::uint32_t binding, const TRANSPONDERDATA& data) {
    return created(database_operation::transponder_created, binding, data);
}
database_record created_record(std::uint32_t binding, const POOLDATA& data) {
    return created(database_operation::pool_created, binding, data);
}

database_record destroyed_record(const SATELLITEDATA& data) {
    return destroyed(database_operation::satellite_destroyed, data);
}
database_record destroyed_record(const ANTENNADATA& data) {
    return destroyed(database_operation::antenna_destroyed, data);
}
database_record destroyed_record(const UPCONVERTERDATA& data) {
    return destroyed(database_operation::up_converter_destroyed, data);
}
database_record destroyed_record(const DOWNCONVERTERDATA& data) {
    return destroyed(database_operation::down_converter_destroyed, data);
}
database_record destroyed_record(const TRANSPONDERDATA& data) {
    return destroyed(database_operation::transponder_destroyed, data);
}
database_record destroyed_record(const POOLDATA& data) {
    return destroyed(database_operation::pool_destroyed, data);
}

database_record changed_record(const SATELLITEDATA& o, const SATELLITEDATA& n) {
    database_record r(database_operation::satellite_changed);
    change(r, 1, o.Name, n.Name);
    change(r, 2, o.Operator, n.Operator);
    change(r, 3, o.Contact, n.Contact);
    change(r, 4, o.TxRfCenter, n.TxRfCenter);
    change(r, 5, o.Translation, n.Translation);
    change(r, 6, o.OptimalFitThreshold, n.OptimalFitThreshold);
    change(r, 7, o.MinimumFragmentSize, n.MinimumFragmentSize);
    change(r, 8, o.Location, n.Location);
    r.put8(0);
    return r;
}

database_record changed_record(const ANTENNADATA& o, const ANTENNADATA& n) {
    database_record r(database_operation::antenna_changed);
    change(r, 1, o.Name, n.Name);
    change(r, 2, o.Operator, n.Operator);
    change(r, 3, o.Contact, n.Contact);
    change(r, 4, o.RxGain, n.RxGain);
    change(r, 5, o.Visibility, n.Visibility);
    change(r, 6, o.BwRestriction, n.BwRestriction);
    r.put8(0);
    return r;
}

database_record changed_record(const UPCONVERTERDATA& o, const UPCONVERTERDATA& n) {
    database_record r(database_operation::up_converter_changed);
    change(r, 1, o.Name, n.Name);
    change(r, 2, std::int32_t{o.Inversion}, std::int32_t{n.Inversion});
    change(r, 3, o.IfReference, n.IfReference);
    change(r, 4, o.RfReference, n.RfReference);
    change(r, 5, o.Bandwidth, n.Bandwidth);
    change(r, 6, o.PowerLimit, n.PowerLimit);
    r.put8(0);
    return r;
}

database_record changed_record(const DOWNCONVERTERDATA& o, const DOWNCONVERTERDATA& n) {
    database_record r(database_operation::down_converter_changed);
    change(r, 1, o.Name, n.Name);
    change(r, 2, std::int32_t{o.Inversion}, std::int32_t{n.Inversion});
    change(r, 3, o.IfReference, n.IfReference);
    change(r, 4, o.RfReference, n.RfReference);
    change(r, 5, o.Bandwidth, n.Bandwidth);
    r.put8(0);
    return r;
}

database_record changed_record(const TRANSPONDERDATA& o, const TRANSPONDERDATA& n) {
    database_record r(database_operation::transponder_changed);
    change(r, 1, o.Name, n.Name);
    change(r, 2, o.RANGE, n.RANGE);
    change(r, 3, o.Translation, n.Translation);
    change(r, 4, o.GainAttenuation, n.GainAttenuation);
    r.put8(0);
    return r;
}

database_record changed_record(const POOLDATA& o, const POOLDATA& n) {
    database_record r(database_operation::pool_changed);
    change(r, 1, o.RANGE, n.RANGE);
    r.put8(0);
    return r;
}

database_record modem_record(database_operation operation, const WCHAR* moniker_name) {
    database_record r(operation);
    r.put_text(moniker_name);
    return r;
}

void post(const database_record& record, IUnknown* source, const WCHAR* text) noexcept {
    const std::span<const std::uint8_t> payload = record.payload();
    krx::log::post_event(database_event_kind, payload.data(), payload.size(), true, source, text);
}

} // namespace bandwidth
