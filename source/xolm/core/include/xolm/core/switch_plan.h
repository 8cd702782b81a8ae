// The switch plan that the in-band switching service hands to IKwsIbModule::ExecuteSwitch, and the target
// records in which each device's result goes back. The equipment server's interface file (xolm_shared.idl)
// names them as its records (KWS_SWITCH_PAIR is plan_pair, ...), checks them against its fields and
// defines the bits of their flags; <xolm/xolm_shared.h> has both.
#pragma once

#include <Bandwidth/bandwidth_shared.h>

#include <win/unknwn.h>

namespace tarnwick::switching {

// The plan as the switching service hands it in.
struct plan_pair {
    ULONG first;
    ULONG second;
};

struct plan_device {
    ULONG flags; // device_required
    ULONG first;
    ULONG second;
    ULONG pair_count;
    plan_pair* pairs;
    IUnknown* object; // null: no device there
};

struct plan_list {
    ULONG count;
    plan_device* items;
};

struct plan_entry {
    IUnknown* modulator;
    ULONG flags;
    KWS_SETTINGS new_carrier;
    plan_device new_demodulator;
    KWS_SETTINGS old_carrier;
    plan_device old_demodulator;
    plan_list a; // devices that move to the new carrier
    plan_list b; // devices that follow the carrier both ways
    plan_list c; // devices of the old carrier only
};

struct switch_plan {
    ULONG flags;
    ULONG count;
    plan_entry* entries;
};

struct target_list {
    ULONG count;
    HRESULT* results;
};

struct target_record {
    HRESULT modulator;
    HRESULT new_demodulator;
    HRESULT old_demodulator;
    target_list a;
    target_list b;
    target_list c;
};

// The target list as the switching service hands it in: one record per plan entry.
struct switch_targets {
    ULONG count;
    target_record* records;
};

} // namespace tarnwick::switching
