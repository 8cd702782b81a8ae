// Distribution lists: for an IPv4 address, the managed subnets that also receive a remote's carrier when
// its traffic goes to that address. Every policy carries one; its forms are the last part of the policy's
// registry, stream and COM forms.
#pragma once

#include "policy.h"

#include <inband/inband.h>
#include <modulekit/kept_items.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>
#include <subnet/subnet.h>

#include <cstdint>
#include <vector>

namespace onchannel::distribution {

using policy::distribution_list;

// The sub-key "DistributionList" of the policy key: one sub-key per entry, named by its dotted address,
// with "Enabled", "Name", "Count" and the members' display names "0", "1", ... ("(none)" for null).
// save replaces the whole sub-key; an empty list leaves none.
void save(krx::registry::_key& policy_key, const distribution_list& list);
// Adds the stored entries to list (an address already held keeps its entry). No sub-key: nothing. A
// malformed entry name or member text fails the load. What an entry's key holds beyond its own values goes
// to kept, for the entry "DistributionList\<address>".
void load(const krx::registry::_key& policy_key, distribution_list& list, krx::registry::kept_items& kept);
// The owner name of the kept items of the entry for address.
std::u16string entry_path(std::uint32_t address);

// The stream form: count, then per entry the address twice, the enable, the counted name, the member
// count and each member's counted display name (count 0 for null).
void write(com::stream_writer& out, const distribution_list& list);
// Adds the entries read to list, keeping an entry already held for the same address.
void read(com::stream_reader& in, distribution_list& list);

// One IBS_DISTRIBUTION_ENTRY per entry, in address order, in task memory; null and 0 when empty.
void copy_out(const distribution_list& list, IBS_POLICY& record);
// With entries given, replaces list by those whose Enabled is below Inherit; without, keeps it.
void assign(distribution_list& list, const IBS_POLICY& record);
// Releases what copy_out handed out.
void free_entries(IBS_DISTRIBUTION_ENTRY* entries, ULONG count) noexcept;

// The managed subnets a lookup found, each pointer once, with a reference.
using subnet_set = std::vector<krx::com::com_ptr<IManagedSubnet>>;

// Whether the list has an entry for address. An enabled entry's members are bound through context to
// IManagedSubnet and added to found; a null member fails with E_UNEXPECTED, a failed bind with its result.
bool find_members(const distribution_list& list, std::uint32_t address, IBindCtx* context, subnet_set& found);

} // namespace onchannel::distribution
