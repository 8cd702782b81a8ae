// The in-band policy: which kinds of switch a subnet accepts, the bit rates an automatic switch may use,
// the bounds per application type and the distribution list. The manager holds the global record; each
// in-band subnet holds its own, where Inherit and 0 leave the manager's value in force.
//
// Forms: the registry (values below the owner's key), the backup stream, the COM record IBS_POLICY and the
// payload of the policy-changed event.
#pragma once

#include <inband/inband.h>
#include <krx/com/ptr.h>
#include <modulekit/binary_output.h>
#include <modulekit/kept_items.h>
#include <modulekit/registry_key.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/types.h>

#include <foundation/io/text/stream.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace onchannel::policy {

enum ienable : std::int32_t { disabled = 0, enabled = 1, inherit = 2 };

// "Disabled", "Enabled", "Inherit"; "(invalid)" for any other value.
const WCHAR* label(std::int32_t value) noexcept;
// The label sharing the longest leading part with the text (letters without case; the first of equals),
// its matched characters consumed. A generic error when no label shares a character.
ienable read_enable(io::text::input& in);

struct application {
    std::uint8_t type = 0;
    ienable enable = disabled;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

// One entry of a distribution list: the managed subnets (their monikers; null allowed) that also receive
// a remote's carrier for traffic to address.
struct distribution_entry {
    std::uint32_t address = 0;
    std::u16string name;
    ienable enabled = disabled;
    std::vector<krx::com::com_ptr<IMoniker>> members;
};
using distribution_list = std::map<std::uint32_t, distribution_entry>;

// Reads the text of one application item into item: "3, Enabled, 64Kbps, 512Kbps", or the older form
// "5, true, 64Kbps, 32Kbps, 128Kbps" (its third field is dropped). When neither form reads, the item keeps
// what was read before the failure, and false is returned.
bool read_application(const WCHAR* text, application& item);

struct settings {
    std::vector<std::uint8_t> extra;
    std::int32_t excess = 0;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    ienable enable_load = inherit;
    ienable enable_pelp = inherit;
    ienable enable_manual = inherit;
    ienable enable_scheduled = inherit;
    std::vector<application> applications;
    distribution_list distribution;
    // What the key held that did not load: application texts that do not read (written again while their
    // item is what they read as), and what a distribution entry's key holds beyond its own values.
    krx::registry::kept_items kept;

    // Reads the values below key; absent ones take the manager's defaults (64Kbps, 1.544Mbps, 48Kbps,
    // Enabled) when manager_defaults is set, else 0 and Inherit. Registry errors name the value.
    void load(const krx::registry::_key& key, bool manager_defaults);
    // Writes the values below key, then the applications' and the distribution list's sub-keys.
    void save(krx::registry::_key& key) const;

    // The backup stream form. read replaces everything but the distribution list, whose entries are
    // added to those held; it stops at the first failure, so callers read into a copy.
    void write(IStream* stream) const;
    void read(IStream* stream);

    // Fills record with task memory for the caller: applications by type, distribution by address.
    void copy_out(IBS_POLICY& record) const;
    // Takes record: items and entries whose enable is Inherit or above are left out; a record without
    // distribution entries keeps the list held.
    void assign(const IBS_POLICY& record);
};

// Frees what copy_out put into record and zeroes it.
void free_record(IBS_POLICY& record) noexcept;

// The manager's rules; the first one broken is a generic error with its message.
void validate(const IBS_POLICY& record);

// The payload of the policy-changed event, from the record as the caller gave it (filler bytes 0).
// io::overflow when it does not fit out; out then holds what fitted.
void write_changed_event(const IBS_POLICY& record, io::binary::output& out);

// Result of an application lookup.
enum lookup : int { not_found = 0, granted = 1, refused = 2 };

// The first item of type t: a disabled one refuses; otherwise each rate, when 0, becomes the item's
// maximum and both are clamped into the item's bounds.
lookup find_application(const std::vector<application>& list, std::uint8_t type, std::int32_t& lower,
                        std::int32_t& upper);

// A subnet's bounds for load switches: the manager's minimum, maximum and excess, each replaced by the
// subnet's when that is not 0; allowed when the subnet's EnableLoad is Enabled, or Inherit with the
// manager's Enabled.
struct switch_limits {
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::int32_t excess = 0;
    bool allowed = false;
};
switch_limits load_switch_limits(const settings& subnet, const settings& manager);

// A subnet's answer to a request of type t (0: a load switch): its gate (EnablePelp, or EnableLoad for
// t = 0; Disabled refuses, Inherit follows the manager's), then its own list, then the manager's.
lookup find_effective_application(const settings& subnet, const settings& manager, std::uint8_t type,
                                  std::int32_t& lower, std::int32_t& upper);

} // namespace onchannel::policy
