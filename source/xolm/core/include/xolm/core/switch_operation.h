// The out-of-band switch of carriers: every device of a request retuned in one '@' datagram on the
// multicast command channel, a result per device from its unit's answer, and the carriers that were on
// sent back to their previous state when any unit failed or stayed silent.
//
//     tarnwick::switching::switch_operation operation(items, results);
//     operation.execute();
#pragma once

#include <xolm/core/model_access.h>
#include <xolm/core/switch_records.h>

#include <Bandwidth/bandwidth_shared.h>

#include <krx/com/ptr.h>
#include <win/unknwn.h>

#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::switching {

// One carrier of a request: its previous and its new state (bit 0 of each flag word: the carrier is on),
// the modulator and its demodulators.
struct switch_request_item {
    ULONG previous_flags;
    KWS_SETTINGS previous_settings;
    ULONG flags;
    KWS_SETTINGS settings;
    IUnknown* modulator;
    ULONG demodulator_count;
    IUnknown** demodulators;
};

// The results of one item: the modulator's, and one per demodulator in the item's order. The caller sets
// them first; a device whose unit does not answer keeps what it holds.
struct switch_result_item {
    HRESULT modulator;
    ULONG demodulator_count;
    HRESULT* demodulators;
};

// A unit's failure answer.
inline constexpr HRESULT switch_failed = static_cast<HRESULT>(0x80041002);

// The settings as the switch carries them: the frequency down to a multiple of 100 Hz, the power divided
// by 10; Extra of 4 bytes gives the modem type, modulation, FEC rate and FEC type, of 0 bytes none (the
// target family's defaults). generic_error "invalid extra settings specfied" for any other size.
carrier_settings decode_switch_settings(const KWS_SETTINGS& settings);

// The network (transponder) id of a unit's node, 0 for a unit without a node in the model.
using transponder_function = std::uint8_t (*)(const node_key& unit);
std::uint8_t model_transponder(const node_key& unit);

class switch_operation {
public:
    struct device {
        krx::com::com_ptr<IUnknown> object;
        device_key key;
    };
    struct entry {
        bool previous_active = false;
        carrier_settings previous_settings;
        bool active = false;
        carrier_settings settings;
        device modulator;
        std::vector<device> demodulators;
    };

    // Builds and checks the entries before anything is sent: each device asked for its switch face ("Bad
    // pointer" without one), the power of the new settings held to the modulator's range, every demodulator
    // on its modulator's transponder ("All devices in a channel must be part of the same transponder.") and
    // every entry on the first one's ("All devices in a switch must be part of the same transponder").
    // results holds one item per request item, each with the item's demodulator count.
    switch_operation(std::span<const switch_request_item> items, std::span<switch_result_item> results,
                     transponder_function transponder = model_transponder, if_function if_of = rf_to_if);

    // Sends the switch and sets the results of the devices whose units answered; when a unit failed or did
    // not answer, the entries that are on are sent back to their previous state (whose answers are not
    // recorded). Returns whether the switch succeeded. Errors of the exchange and of the records pass.
    bool execute();

    const std::vector<entry>& entries() const noexcept { return m_entries; }

private:
    void write_records(mcm::datagram& request, bool revert) const;

    std::vector<entry> m_entries;
    std::span<switch_result_item> m_results;
    if_function m_if_of;
};

} // namespace tarnwick::switching
