// The records of an in-band switch: the plan that the switching service hands in, the target records in
// which each device's result goes back, the executor's switch entries, the records each phase writes for
// an entry, how the units' replies settle the entry's statuses, and the entry's outcome.
#pragma once

#include <xolm/core/model_access.h>
#include <xolm/core/switch_payloads.h>
#include <xolm/xolm_shared.h>

#include <Bandwidth/bandwidth_shared.h>

#include <xolm/unit/buffer_pool.h>
#include <xolm/unit/datagram_writer.h>

#include <krx/com/ptr.h>
#include <win/unknwn.h>

#include <cstdint>
#include <vector>

namespace tarnwick::switching {

// The switch face of a modem device: the device switch face of demodulators and list devices.
// {3AD14D74-18D8-441A-9019-17215AE4F1BB}
struct ISwitchableDemod : IUnknown {
    virtual HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                                 ULONG* device_address) = 0;
    virtual HRESULT ApplySettings(ULONG if_frequency, const carrier_settings* settings, BOOL active) = 0;
    virtual HRESULT Notify(BOOL replied) = 0;
    // 2 (tuned with value pairs) or 4 (attached).
    virtual HRESULT GetSwitchKind(ULONG* kind) = 0;
    virtual HRESULT Withdraw() = 0;
    virtual HRESULT Confirm() = 0;
};
inline constexpr IID IID_ISwitchableDemod = {
    0x3AD14D74, 0x18D8, 0x441A, {0x90, 0x19, 0x17, 0x21, 0x5A, 0xE4, 0xF1, 0xBB}};

// The switch face of a modulator. {C6ADF8DB-B8D5-455C-840A-7136B2842EA0}
struct ISwitchableMod : IUnknown {
    virtual HRESULT GetDeviceKey(BYTE* unit_type, ULONG* unit_address, BYTE* device_type,
                                 ULONG* device_address) = 0;
    virtual HRESULT ApplySettings(ULONG if_frequency, const carrier_settings* settings, BOOL active) = 0;
    virtual HRESULT Notify(BOOL replied) = 0;
    virtual HRESULT SetPower(SHORT power) = 0;
};
inline constexpr IID IID_ISwitchableMod = {
    0xC6ADF8DB, 0xB8D5, 0x455C, {0x8A, 0x0A, 0x71, 0x36, 0xB2, 0x84, 0x2E, 0xA0}};

// A switch request checked before anything is switched: E_POINTER for a null plan or target list, or a
// null array behind a count that is not 0; E_INVALIDARG when the target count differs from the plan's entry
// count, or a record's list counts from its entry's; else S_OK.
HRESULT check_switch_request(const switch_plan* plan, const switch_targets* targets) noexcept;

// The IF of a modem for an RF frequency (rf_to_if of the modem's site).
using if_function = std::uint32_t (*)(IUnknown* modem, std::int64_t rf);

// The executor's form of a plan device; all zero and no face when the plan has no object there.
struct switch_device {
    bool required = false;
    std::uint32_t status = not_sent;
    plan_pair own{};
    std::vector<plan_pair> pairs;
    krx::com::com_ptr<IUnknown> object;
    krx::com::com_ptr<ISwitchableDemod> face;
    std::uint32_t kind = 0;
    device_key key;

    bool present() const noexcept { return face.get() != nullptr; }
};

struct carrier {
    carrier_settings settings;
    switch_device demodulator;
};

enum entry_outcome_value : std::uint32_t { partly_done = 0, failed = 1, all_done = 2 };

struct switch_entry {
    krx::com::com_ptr<IUnknown> modulator;
    krx::com::com_ptr<ISwitchableMod> modulator_face;
    device_key modulator_key;
    std::uint32_t modulator_status = not_sent;
    std::uint32_t outcome = all_done;
    bool whole_revert = false;
    bool single_step = false;
    bool retune = true;
    carrier new_carrier;
    carrier old_carrier;
    std::vector<switch_device> a;
    std::vector<switch_device> b;
    std::vector<switch_device> c;
    if_function if_of = nullptr;
};

// A plan's settings as the tuning command carries them: Extra's 4 bytes are the device or unit type, the
// modulation, code-rate and FEC type codes; fewer bytes carry no codes.
carrier_settings to_carrier_settings(const KWS_SETTINGS& settings, bool forced);
// The entry of a plan entry: each object asked for its switch face (the failed QueryInterface as a COM
// error), its key and kind.
switch_entry make_switch_entry(const plan_entry& entry, bool forced, if_function if_of);

// The records of each phase for one entry, into an open '@' datagram.
void write_switch_records(switch_entry& entry, mcm::datagram_writer& datagram);
void write_clear_records(switch_entry& entry, mcm::datagram_writer& datagram);
void write_revert_records(switch_entry& entry, mcm::datagram_writer& datagram);
void write_partial_revert_records(switch_entry& entry, mcm::datagram_writer& datagram);

// The entry's devices of the slot's unit settled by the unit's reply (or its absence).
void settle_switch(switch_entry& entry, const mcm::reply_slot& slot);
void settle_clear(switch_entry& entry, const mcm::reply_slot& slot);
void settle_revert(switch_entry& entry, const mcm::reply_slot& slot);

// Sets and returns the entry's outcome.
std::uint32_t entry_outcome(switch_entry& entry);

// The statuses as HRESULTs into the entry's target record, whose list counts match the entry's lists.
void fill_target(const switch_entry& entry, target_record& target);

} // namespace tarnwick::switching
