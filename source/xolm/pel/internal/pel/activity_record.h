// Activity records: one event-log event per logged action, whose kind names the action and whose data is
// the action's arguments then its outcome. All integers are little-endian; the outcome tail is a 32-bit 0
// on success, else the HRESULT (the error's own for a com::error, E_FAIL for any other error), a 16-bit
// character count and that many UTF-16 characters of the error's text (259 at most), no terminator.
//
//     activity_record record(activity::local_reset, manager, manager_source_text);
//     record.write_u8(type); ...
//     try { reset(); } catch (const error& e) { record.fail(e); throw; }
//     record.succeed();                      // posted when the record leaves scope
#pragma once

#include <xolm/core/buffer.h>
#include <xolm/core/change_record.h>
#include <xolm/core/node_key.h>

#include <foundation/error.h>
#include <win/unknwn.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace pel {

// One type of record: its event kind and whether the calling client's SID goes with it.
struct activity_type {
    GUID kind;
    bool with_caller;
};

namespace activity {

// The family {074642Cx-C9AD-4304-8261-598D4C2A00F9}, x the digit given.
constexpr GUID kind(std::uint8_t digit) noexcept {
    return {0x074642C0u | (digit & 0x0Fu), 0xC9AD, 0x4304, {0x82, 0x61, 0x59, 0x8D, 0x4C, 0x2A, 0x00, 0xF9}};
}

inline constexpr activity_type unit_reset{kind(0x0), true};
inline constexpr activity_type local_reset{kind(0x1), true};
inline constexpr activity_type save_to_flash{kind(0x2), true};
inline constexpr activity_type force_registration{kind(0x3), true};
inline constexpr activity_type unit_deleted{kind(0x4), true};
inline constexpr activity_type unit_declared{kind(0x6), true};
inline constexpr activity_type network_id_added{kind(0x8), true};
inline constexpr activity_type network_id_removed{kind(0x9), true};
inline constexpr activity_type network_scan{kind(0xA), true};
inline constexpr activity_type global_reinit{kind(0xB), true};
inline constexpr activity_type manager_properties_saved{kind(0xC), true};
inline constexpr activity_type device_configuration_saved{kind(0xE), true};
inline constexpr activity_type modem_flag_toggled{kind(0xF), true};

} // namespace activity

// The source text of the equipment manager's records.
inline constexpr const WCHAR* manager_source_text = u"Tarnwick Manager";

// A record under construction, on the stack of the operation it logs. Posted once: by post, or when it
// leaves scope unposted. A post with a source that the event log refuses is repeated without source object
// and text.
class activity_record {
public:
    // source: the object whose moniker names the source (may be null); text: the source name (may be null),
    // which must outlive the record.
    activity_record(const activity_type& type, IUnknown* source, const WCHAR* text) noexcept;
    ~activity_record();
    activity_record(const activity_record&) = delete;
    activity_record& operator=(const activity_record&) = delete;

    // Each throws io::overflow with the requested and the available byte counts when the data area is full,
    // writing nothing.
    void write_u8(std::uint8_t value);
    void write_u32(std::uint32_t value);
    void write_u64(std::uint64_t value);
    // The unit type, then the 32-bit address.
    void write_node_key(tarnwick::node_key key);

    // The success tail.
    void succeed();
    // The failure tail of e.
    void write_failure(const error& e);
    // The failure tail of e, then posts the record at once (not again when it leaves scope).
    void fail(const error& e);

    // Posts the record now; done false leaves it to be posted again when it leaves scope.
    void post(bool done = true) noexcept;

    std::span<const std::uint8_t> data() const noexcept { return {m_data, m_out.position}; }

private:
    void write(const void* bytes, std::size_t count) { m_out.write(count, bytes); }

    activity_type m_type;
    IUnknown* m_source;
    const WCHAR* m_text;
    bool m_dirty = true;
    std::uint8_t m_data[tarnwick::change_record::buffer_size];
    io::buffer m_out;
};

// The failure HRESULT of an activity record: a com::error's own, E_FAIL for every other error.
HRESULT failure_result(const error& e) noexcept;

} // namespace pel
