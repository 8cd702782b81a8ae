// The store of the legacy demodulators lent to the switching services: one entry per (demodulator, state),
// reserved or committed, with its owner (the borrower's IUnknown identity) and the owner's moniker. Kept in
// the module key under Allocations\Demodulators\Reserved and ...\Commited, one REG_SZ value per entry (the
// device key text, the moniker's display name or "(none)"), and in the model's backup block. Every call
// takes the model lock.
//
//     tarnwick::demodulator_allocations::reserve(key, owner);
//     tarnwick::demodulator_allocations::commit(key, owner);
//     tarnwick::demodulator_allocations::release(key, owner);
#pragma once

#include <xolm/core/manager.h>
#include <xolm/core/model_access.h>

#include <krx/com/ptr.h>
#include <win/moniker.h>
#include <win/unknwn.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tarnwick::demodulator_allocations {

inline constexpr std::uint32_t reserved_state = 0;
inline constexpr std::uint32_t committed_state = 1;

// The store's operations. Failures are switching::device_allocation_error with the device and the owner;
// a failing operation changes nothing. Each change writes or deletes its registry value at once (registry
// failures there are dropped) and, but for reserve, queues the demodulator's allocation_changed.
//
// Allocates at once: "reserved" while the device has a reserved entry, "commited" while it has a committed
// one; else a committed entry for the owner.
void update(const device_key& device, IUnknown* owner);
// "reserved" while the device has a reserved entry, "commited" while it has a committed one; else a
// reserved entry for the owner.
void reserve(const device_key& device, IUnknown* owner);
// The owner's reservation becomes committed: "not reserved" when the owner holds no reservation of the
// device, "commited" when the device has a committed entry.
void commit(const device_key& device, IUnknown* owner);
// Removes the owner's entry of the device in either state: _error::not_a_demodulator for a device type that
// is no demodulator's, "not allocated" when the owner holds none.
void release(const device_key& device, IUnknown* owner);

// The owner of the device's reserved (committed) entry with a reference, null when none or unbound.
krx::com::com_ptr<IUnknown> reserved_owner(const device_key& device);
krx::com::com_ptr<IUnknown> committed_owner(const device_key& device);
bool is_free(const device_key& device);
bool is_reserved(const device_key& device);
bool is_committed(const device_key& device);
bool is_committed_to(const device_key& device, IUnknown* owner);
std::size_t size();

// Reads both sub-keys (created when missing) into the store, every entry as committed and without owner.
// A value whose name is no device key or whose data is no moniker is skipped with a trace, as is a device
// already loaded.
void load();
// Deletes the sub-keys of Allocations\Demodulators and writes every entry's value anew; registry failures
// pass to the caller (the module save's transaction).
void save_all();

// The entries as the backup block carries them (the moniker's display name, empty without one); the
// restored entries replace the store's, without owner. A moniker text that does not parse gives an entry
// without moniker.
std::vector<demodulator_allocation> backup_entries();
void restore(const std::vector<demodulator_allocation>& entries);

// Binds the owner of every entry that has a moniker again (the old owner released first); an owner that
// does not bind stays null. rebind_owners makes its own bind context.
void bind_owners(IBindCtx* context);
void rebind_owners();
void release_owners();
// Empties the store (module unload); the registry keeps its values.
void clear();

// The first of the candidates, in allocation order, that is healthy, allocatable, on an online node and
// free in the store, allocated to the owner by update. generic_error "No free demodulators." when none.
device_key allocate_free(const std::vector<device_key>& candidates, IUnknown* owner);

} // namespace tarnwick::demodulator_allocations
