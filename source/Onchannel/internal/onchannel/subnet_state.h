// The stored state of an in-band subnet: the remote's modulator, the home and current carrier, the
// demodulators it holds, its sessions, its own policy and its domain extras; and every form in which the
// state leaves memory: the values of the subnet's registry key, its part of the backup stream, the
// current-state block and the home-change record sent to the standby servers.
//
// References are stored as display names (empty: none); reading a name parses a moniker, and the object
// is bound later.
#pragma once

#include "policy.h"

#include <Bandwidth/bandwidth_shared.h>
#include <modulekit/binary_output.h>
#include <modulekit/moniker_ptr.h>
#include <modulekit/registry_key.h>
#include <xolm/xolm_shared.h>

#include <foundation/io/text/output_stream.h>
#include <foundation/io/type_name.h>

#include <cstdint>
#include <string>
#include <vector>

namespace onchannel {

enum switch_type : std::int32_t {
    type_unknown = 0,
    type_home = 1,
    type_manual = 2,
    type_automatic = 3,
    type_scheduled = 4,
    type_satellite = 5,
};

enum switch_status : std::int32_t {
    status_unknown = 0,
    status_failed = 1,
    status_idle = 2,
    status_busy = 3,
    status_switched = 4,
};

// The labels of the registry; "(invalid)" for a value outside the table.
const WCHAR* type_label(std::int32_t value) noexcept;
const WCHAR* status_label(std::int32_t value) noexcept;

// The tag of the home-change record among the redundant updates.
inline constexpr std::uint32_t home_change_tag = 0x82376549;

// An application or load session opened by a remote (application 0: a load switch, session id 0).
struct session {
    std::uint8_t application = 0;
    std::uint32_t remote = 0;
    std::vector<std::uint32_t> destinations;
    std::uint32_t id = 0;
    std::int32_t bit_rate = 0;

    bool operator==(const session&) const = default;
};

// "3, (10.1.0.1->{ 10.2.0.0, 10.3.0.0 }):1A2B, 64Kbps"; one destination without braces.
void write_session_text(io::text::output_stream<WCHAR>& out, const session& item);
// The text write_session_text writes (hex digits in either case, a leading "+" allowed); the reader's
// error when it does not read.
session read_session_text(const WCHAR* text);

struct secondary {
    bool allocated = false;
    krx::object_ref<IKwsDemodulator> demodulator;
};

struct domain_extra {
    krx::object_ref<IKwsSlotProvider> provider;
    std::vector<std::uint8_t> extra;
};

struct subnet_state {
    krx::object_ref<IKwsIbModulator> modulator;

    std::int16_t home_power = -1500;
    std::vector<std::uint8_t> home_extra;
    std::int32_t home_bit_rate = 0;
    std::int64_t home_frequency = 0;
    krx::object_ref<IKwsIbModulator> home_modulator;
    krx::object_ref<IKwsDemodulator> home_demodulator;

    policy::settings policy;

    std::int32_t type = type_unknown;
    std::int32_t status = status_unknown;
    krx::object_ref<IKwsSlot> slot;
    std::int16_t power = 0;
    std::vector<std::uint8_t> extra;
    std::int32_t bit_rate = 0;
    bool primary_allocated = false;
    krx::object_ref<IKwsDemodulator> primary;
    std::int64_t frequency = 0;
    std::int32_t bandwidth = 0;
    std::vector<secondary> secondaries;
    std::vector<session> sessions;

    std::vector<domain_extra> domain_extras;

    // Reads every value of the subnet key (absent ones take their defaults); registry errors name the value.
    // Domain extras are appended to those held.
    void load(const krx::registry::_key& key);
    // "Modulator", the "Home-*" values and the "DomainExtras" sub-key.
    void save_home(krx::registry::_key& key) const;
    // The "Current-*" values and the "Sessions" and "Secondaries" sub-keys.
    void save_current(krx::registry::_key& key) const;

    // The backup stream form; the current state and sessions only for a system backup. restore reads the
    // whole record before it replaces anything (monikers only: objects are bound later).
    void backup(IStream* stream, bool system) const;
    void restore(IStream* stream, bool system);

    // The current-state block of the switch engine's finish update.
    void write_current_block(io::binary::output& out) const;
    // The home-change record for the standby servers: tag, the subnet's name, the home values.
    void write_home_change(io::binary::output& out, const WCHAR* subnet_name) const;
};

// The display name of a reference: its moniker's, or the object's moniker's when only the object is held;
// empty for none.
std::u16string display_name_of(IMoniker* moniker);
template <class T>
std::u16string display_name_of(const krx::link<T>& ref) {
    if (ref.moniker() || !ref.object())
        return display_name_of(ref.moniker());
    krx::com::com_ptr<IMoniker> moniker;
    com::check(krx::get_moniker(ref.object(), moniker.put()));
    return display_name_of(moniker.get());
}

// The moniker of a stored name; null for the empty name.
krx::com::com_ptr<IMoniker> parse_name(const WCHAR* text);

} // namespace onchannel

template <>
struct io::type_name<onchannel::switch_type> {
    static constexpr const char* value = "IBS_SWITCH_TYPE";
};
template <>
struct io::type_name<onchannel::switch_status> {
    static constexpr const char* value = "IBS_SWITCH_STATUS";
};
