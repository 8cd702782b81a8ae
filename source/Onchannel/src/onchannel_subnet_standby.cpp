// COnchannelSubnet: the standby's applies of the switch engine's updates.
#include "onchannel_subnet_internal.h"

#include "switch_engine.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <modulekit/moniker.h>
#include <win/objbase.h>

#include <algorithm>
#include <vector>

namespace onchannel {

using namespace subnet_detail;

// The standby's applies.

void COnchannelSubnet::apply_transition() {
    ObjectLock lock(this);
    m_state.status = status_busy;
    fire_state_changed();
}

// Takes next and its flag in place of what is held when either differs, releasing the old allocation and
// making the new one.
void COnchannelSubnet::reconcile(krx::object_ref<IKwsDemodulator>& held, bool& allocated,
                                 IKwsDemodulator* next, bool next_allocated) {
    if (same_object(held.object(), next) && allocated == next_allocated)
        return;
    if (allocated && held.object())
        com::check(modulator_module()->ReleaseDemodulator(this, held.object()));
    allocated = false;
    held = krx::object_ref<IKwsDemodulator>(next, nullptr);
    held.refresh_moniker();
    if (next_allocated && next) {
        com::check(modulator_module()->AllocateDemodulator(this, next));
        allocated = true;
    }
}

void COnchannelSubnet::apply_current_block(io::binary::input& in) {
    ObjectLock lock(this);
    IKwsIbModulator* modulator = m_state.modulator.object();
    if (!modulator)
        throw bad_pointer();
    com_ptr<IKwsModemSite> site;
    com::check(modulator->GetKwsModemSite(site.put()));
    if (!site)
        throw bad_pointer();
    com_ptr<IKwsSlotProvider> provider;
    com::check(site->GetKwsSlotProvider(provider.put()));

    auto u8 = [&] {
        std::uint8_t v = 0;
        in.read(&v, 1);
        return v;
    };
    auto u16 = [&] {
        std::uint8_t b[2];
        in.read(b, 2);
        return static_cast<std::uint16_t>(b[0] | b[1] << 8);
    };
    auto u32 = [&] {
        std::uint8_t b[4];
        in.read(b, 4);
        return static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
               static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24;
    };
    auto u64 = [&] {
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    };
    auto name = [&] {
        WCHAR text[260];
        in.read_string(text);
        return parse_name(text);
    };

    m_state.type = static_cast<std::int32_t>(u32());
    m_state.status = static_cast<std::int32_t>(u32());
    m_state.power = static_cast<std::int16_t>(u16());
    const std::uint32_t extra_size = u32();
    // Checked first, so that a damaged count fails before anything is allocated for it.
    in.require(extra_size);
    m_state.extra.resize(extra_size);
    in.read(m_state.extra.data(), extra_size);
    m_state.bit_rate = static_cast<std::int32_t>(u32());
    m_state.frequency = static_cast<std::int64_t>(u64());
    m_state.bandwidth = static_cast<std::int32_t>(u32());
    const bool holds_slot = u8() != 0xFF;
    std::vector<session> sessions;
    for (std::uint32_t count = u32(); count != 0; --count) {
        session item;
        item.application = u8();
        item.remote = u32();
        for (std::uint32_t destinations = u32(); destinations != 0; --destinations)
            item.destinations.push_back(u32());
        item.id = u32();
        item.bit_rate = static_cast<std::int32_t>(u32());
        sessions.push_back(std::move(item));
    }
    m_state.sessions = std::move(sessions);
    const bool primary_allocated = u8() != 0;
    com_ptr<IMoniker> primary_name = name();
    struct named {
        bool allocated;
        com_ptr<IMoniker> moniker;
    };
    std::vector<named> listed;
    for (std::uint32_t count = u32(); count != 0; --count) {
        const bool allocated = u8() != 0;
        listed.push_back({allocated, name()});
    }

    if (IKwsSlot* held = m_state.slot.object())
        held->Free(this);
    m_state.slot = {};
    if (holds_slot) {
        KWS_SLOT_STATE wanted{m_state.frequency, m_state.bandwidth, this};
        com_ptr<IKwsSlot> slot;
        com::check(provider->AllocateSpecificSlot(&wanted, 1, nullptr, slot.put()));
        m_state.slot = krx::object_ref<IKwsSlot>(slot.get(), nullptr);
        com::check(m_state.slot.refresh_moniker());
    }

    com_ptr<IBindCtx> context;
    com::check(CreateBindCtx(0, context.put()));
    com_ptr<IKwsDemodulator> primary;
    if (primary_name)
        com::check(
            primary_name->BindToObject(context.get(), nullptr, IID_IKwsDemodulator, primary.put_void()));
    std::vector<com_ptr<IKwsDemodulator>> bound;
    for (const named& item : listed) {
        if (!item.moniker)
            com::raise(E_UNEXPECTED, nullptr);
        com_ptr<IKwsDemodulator> demodulator;
        com::check(
            item.moniker->BindToObject(context.get(), nullptr, IID_IKwsDemodulator, demodulator.put_void()));
        bound.push_back(std::move(demodulator));
    }

    reconcile(m_state.primary, m_state.primary_allocated, primary.get(), primary_allocated);
    for (auto it = m_state.secondaries.begin(); it != m_state.secondaries.end();) {
        const bool kept = std::any_of(bound.begin(), bound.end(), [&](const com_ptr<IKwsDemodulator>& d) {
            return same_object(d.get(), it->demodulator.object());
        });
        if (kept) {
            ++it;
            continue;
        }
        reconcile(it->demodulator, it->allocated, nullptr, false);
        it = m_state.secondaries.erase(it);
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        auto same =
            std::find_if(m_state.secondaries.begin(), m_state.secondaries.end(), [&](const secondary& s) {
                return same_object(s.demodulator.object(), bound[i].get());
            });
        if (same == m_state.secondaries.end()) {
            m_state.secondaries.emplace_back();
            same = std::prev(m_state.secondaries.end());
        }
        reconcile(same->demodulator, same->allocated, bound[i].get(), listed[i].allocated);
    }

    save_current();
    fire_state_changed();
}

} // namespace onchannel
