/*
 * Packs changes of a node into event data for the log, decides from pending flags which first
 * reports count, and switches a remote's modulator to its home state. For the switch, the record
 * is parsed, the remote modulator and the two hub devices are looked up through
 * home_state_context, and a filled request goes to the modulator's sites. A failure on that path
 * becomes a line of text in the log. Numbers are read from the record with the high byte first,
 * but written to event data with the low byte first.
 */
#include "xolm_events.h"

#include <xolm/core/buffer.h>
#include <xolm/core/change_record.h>

#include <foundation/com/error.h>
#include <modulekit/log.h>

#include <algorithm>
#include <cstring>

namespace pel {

// The new count is always stored, but a zero count while the first report is pending changes
// nothing else: the flag stays and no record is due. Otherwise a record is due only when the old
// or the new count is negative. For example, -1 to 3 posts, 2 to 5 doesn't.
status_step apply_status(std::uint8_t& flags, std::int32_t& alarm_count, std::int32_t count) noexcept {
    status_step step{alarm_count, false};
    alarm_count = count;
    if (!(flags & node_flags::first_status_report_pending) || count != 0) {
        step.post_record = step.old_count < 0 || count < 0;
        flags &= static_cast<std::uint8_t>(~node_flags::first_status_report_pending);
    }
    return step;
}

// Holds back one reset at most: with the flag set and confirm 0 the result is false, and the next
// call gives true. A nonzero confirm always goes through, and it clears the flag as well.
bool take_reset_upstream(std::uint8_t& flags, std::uint8_t confirm) noexcept {
    const bool forward = confirm != 0 || !(flags & node_flags::first_reset_upstream_pending);
    flags &= static_cast<std::uint8_t>(~node_flags::first_reset_upstream_pending);
    return forward;
}

namespace {

// Writes the low byte first whatever the byte order of the machine: 0x01020304 becomes 04 03 02
// 01.
void put_u32(io::buffer& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    out.write(sizeof bytes, bytes);
}

// Reads four bytes with the high byte first: 00 00 01 02 gives 258. The caller makes sure that
// four bytes are there.
std::uint32_t big_u32(const std::uint8_t* p) noexcept {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

void post_status_change(IUnknown* node, const WCHAR* name, std::int32_t old_count, std::int32_t new_count) {
    std::uint8_t data[8];
    io::buffer out(data, data + sizeof data);
    // Negative counts keep their bit pattern, so -1 is written as FF FF FF FF.
    put_u32(out, static_cast<std::uint32_t>(old_count));
    put_u32(out, static_cast<std::uint32_t>(new_count));
    krx::log::post_event(status_change_kind, data, sizeof data, false, node, name);
}

void post_alarm_state(IUnknown* node, const WCHAR* name, std::uint8_t node_type, std::uint32_t old_state,
                      std::uint32_t new_state, const std::uint8_t* old_block, const std::uint8_t* new_block,
                      std::uint32_t block_length) {
    // The type byte and three 32-bit values make 13 bytes, followed by the two blocks. Both blocks
    // have the same length, and 13 + 2 * block_length has to fit the buffer. With blocks of 10
    // bytes the event carries 33, which is what position - data yields.
    std::uint8_t data[tarnwick::change_record::buffer_size];
    io::buffer out(data, data + sizeof data);
    out.write(1, &node_type);
    put_u32(out, old_state);
    put_u32(out, new_state);
    put_u32(out, block_length);
    out.write(block_length, old_block);
    out.write(block_length, new_block);
    krx::log::post_event(alarm_state_kind, data, static_cast<std::size_t>(out.position - data), false, node,
                         name);
}

void post_configuration_change(IUnknown* node, const WCHAR* name, const std::uint8_t* record,
                               std::size_t size) {
    krx::log::post_event(tarnwick::change_record::event_kind, record, size, true, node, name);
}

// The collected text is posted when the object goes, so a temporary posts at the end of its
// statement. The data is four fixed bytes and then two bytes for each character, low byte first:
// "AB" makes 8 bytes. Without memory the text is dropped, because a destructor must not throw.
status_text::~status_text() {
    std::vector<std::uint8_t> data;
    try {
        data.reserve(4 + 2 * m_text.size());
        data.assign({1, 0, 0, 0});
        for (char16_t c : m_text) {
            data.push_back(static_cast<std::uint8_t>(c));
            data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
    } catch (const std::bad_alloc&) {
        return;
    }
    krx::log::post_event(status_text_kind, data.data(), data.size(), false, m_node, m_name);
}

status_text& status_text::operator<<(std::u16string_view text) noexcept {
    try {
        // Text beyond the capacity is cut: with room for 10 more characters, a text of 25 adds its
        // first 10. Taking the smaller value keeps the subtraction from going below zero.
        m_text.append(text.substr(0, capacity - std::min(capacity, m_text.size())));
    } catch (const std::bad_alloc&) {
    }
    return *this;
}

bool is_legacy_modulator(std::uint8_t device_type) noexcept {
    return device_type == 200 || device_type == 202;
}

bool is_legacy_demodulator(std::uint8_t device_type) noexcept {
    return device_type == 201 || device_type == 203 || device_type == 205 || device_type == 207;
}

// Reads up to byte 32, so the record must have at least 33 bytes; the length isn't checked here.
// Bytes 18 to 28 are not used.
home_state home_state::parse(const std::uint8_t* bytes) noexcept {
    home_state state{};
    state.bit_rate = big_u32(bytes);
    state.intermediate_frequency = big_u32(bytes + 4);
    state.power = static_cast<std::uint16_t>(bytes[8] << 8 | bytes[9]);
    state.enable = bytes[10] != 0;
    state.extra = {bytes[11], bytes[12], bytes[13]};
    state.hub_demodulator_address = big_u32(bytes + 14);
    state.hub_modulator_address = big_u32(bytes + 29);
    return state;
}

namespace {

// The first device of the slots whose type passes.
const device_slot* first_of(const device_slots& slots, bool (*type_matches)(std::uint8_t)) noexcept {
    for (const device_slot& slot : slots)
        if (slot.object && type_matches(slot.device_type))
            return &slot;
    return nullptr;
}

// Hands the switch to the in-band subnet of the remote's modulator; nothing when it sits in none.
void switch_home(const home_state& state, home_state_context& context) {
    // Kept in a local because remote points into it; outbound and inbound below are named for the
    // same reason.
    const device_slots own = context.own_devices();
    const device_slot* remote = first_of(own, is_legacy_modulator);
    if (!remote)
        throw generic_error(home_state_texts::no_remote_modulator);
    // Comes before the hub addresses are checked, so a remote outside an in-band subnet ends
    // quietly even if its record has zero addresses.
    std::unique_ptr<modulator_sites> sites = context.sites_of(remote->object.get());
    if (!sites)
        return;
    if (state.hub_modulator_address == 0)
        throw generic_error(home_state_texts::no_hub_modulator);
    if (state.hub_demodulator_address == 0)
        throw generic_error(home_state_texts::no_hub_demodulator);

    const device_slots outbound = context.devices_at(state.hub_modulator_address);
    const device_slot* hub_modulator = first_of(outbound, is_legacy_modulator);
    if (!hub_modulator)
        throw generic_error(home_state_texts::no_outbound_modulator);
    const device_slots inbound = context.devices_at(state.hub_demodulator_address);
    const device_slot* hub_demodulator = first_of(inbound, is_legacy_demodulator);
    if (!hub_demodulator)
        throw generic_error(home_state_texts::no_inbound_demodulator);

    switch_request request{};
    com::check(sites->if_to_tx_rf(state.intermediate_frequency, &request.frequency));
    request.bit_rate = state.bit_rate;
    // The request carries ten times the record's value: 150 becomes 1500.
    request.power = static_cast<std::int16_t>(state.power * 10);
    request.enable = state.enable;
    // The device type of the remote goes in front of the three bytes taken from the record.
    request.extra = {remote->device_type, state.extra[0], state.extra[1], state.extra[2]};
    request.hub_demodulator = hub_demodulator->object;
    request.hub_modulator = hub_modulator->object;
    com::check(sites->request_switch(remote->object.get(), request));
}

} // namespace

void request_home(const device_slots& slots, home_state_context& context, std::uint8_t confirm) {
    for (const device_slot& slot : slots) {
        if (!slot.object || !is_legacy_modulator(slot.device_type))
            continue;
        // A modulator without sites is skipped. The first request that fails throws to the caller,
        // and the modulators after it are not asked.
        if (std::unique_ptr<modulator_sites> sites = context.sites_of(slot.object.get()))
            com::check(sites->request_home(slot.object.get(), confirm));
    }
}

void change_home_state(const std::uint8_t* record, home_state_context& context, IUnknown* node,
                       const WCHAR* name) noexcept {
    WCHAR description[260];
    try {
        switch_home(home_state::parse(record), context);
        // Reached when the switch was requested and also when there was nothing to switch, but not
        // after an error.
        context.finished();
        return;
    } catch (const error& e) {
        e.describe(description, std::size(description));
    } catch (const std::bad_alloc&) {
        // Out of memory nothing is logged, as building the line would need memory too.
        return;
    }
    try {
        std::u16string line = home_state_texts::failed;
        line += description;
        // Prefix and description together can exceed 260 characters, so the end is cut. Taking the
        // smaller size means that a shorter line is never padded.
        line.resize(std::min<std::size_t>(line.size(), 260));
        status_text(node, name) << line;
    } catch (const std::bad_alloc&) {
    }
}

} // namespace pel
