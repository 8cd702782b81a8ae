// The engine object: the switch requests of other modules and of the subnets' uplink operations, and the
// remote session switching of the switch-request listener.
#include "distribution.h"
#include "manager.h"
#include "module_state.h"
#include "policy.h"
#include "switch_engine.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <modulekit/bind_context.h>
#include <win/threadpool.h>

#include <algorithm>
#include <optional>

namespace onchannel {

namespace {

using krx::com::com_ptr;

constexpr std::uint8_t stored_only_application = 0xFE;

template <class T, class U>
bool same_object(T* a, U* b) {
    if (!a || !b)
        return !a && !b;
    com_ptr<IUnknown> x;
    com_ptr<IUnknown> y;
    a->QueryInterface(IID_IUnknown, x.put_void());
    b->QueryInterface(IID_IUnknown, y.put_void());
    return x.get() == y.get();
}

} // namespace

struct engine::session_record {
    std::uint32_t remote = 0;
    std::uint32_t id = 0;
    std::uint8_t application = 0;
    std::uint8_t flags = 0;
    std::vector<std::uint32_t> destinations;
    std::uint32_t minimum = 0;
    std::uint32_t maximum = 0;
    std::uint32_t allocated = 0;
    pelp::requestor_ref requestor;

    bool same_session(const session_record& other) const { return remote == other.remote && id == other.id; }
    bool active() const { return (flags & pelp::flag_start) != 0; }
};

struct engine::group {
    engine* owner = nullptr;
    subnet_ref subnet;
    std::vector<session_record> pending;
};

// Counts one switch or recovery as running for its scope.
class engine::running {
public:
    explicit running(engine& owner) : m_owner(owner) {
        std::lock_guard lock(m_owner.m_queue_lock);
        ++m_owner.m_running;
    }
    ~running() {
        std::lock_guard lock(m_owner.m_queue_lock);
        if (--m_owner.m_running == 0 && m_owner.m_groups.empty())
            m_owner.m_idle.notify_all();
    }
    running(const running&) = delete;
    running& operator=(const running&) = delete;

private:
    engine& m_owner;
};

struct engine::recovery {
    engine* owner = nullptr;
    std::vector<com_ptr<IUnknown>> subnets;
    std::optional<running> counted;
};

engine::engine(engine_services services) : m_services(std::move(services)) {}

engine::~engine() {
    wait_idle();
}

void engine::execute(const IBS_SWITCH_REQUEST& request, bool forced) {
    // The switch's finish still calls the services: the engine waits for it before it goes.
    running counted(*this);
    execute_switch(m_services, request, forced);
}

void engine::recover_busy(std::vector<com_ptr<IUnknown>> subnets) {
    auto work = std::make_unique<recovery>();
    work->owner = this;
    work->subnets = std::move(subnets);
    work->counted.emplace(*this);
    if (QueueUserWorkItem(&engine::recovery_work, work.get(), WT_EXECUTELONGFUNCTION))
        work.release();
}

DWORD engine::recovery_work(void* context) {
    std::unique_ptr<recovery> work(static_cast<recovery*>(context));
    for (const auto& each : work->subnets) {
        com::ignore_errors([&] {
            subnet_ref subnet = subnet_ref::of(each.get());
            if (!subnet)
                return;
            bool busy = false;
            subnet->with_state([&](subnet_state& state) { busy = state.status == status_busy; });
            if (busy)
                work->owner->home(subnet.unknown(), false);
        });
    }
    return 0;
}

HRESULT engine::home(IUnknown* subnet, bool forced) {
    return com::guarded([&] {
        IBS_SWITCH_CHANNEL channel{};
        channel.Kind = type_home;
        channel.Subnet = subnet;
        IBS_SWITCH_REQUEST request{1, &channel};
        execute(request, forced);
    });
}

HRESULT engine::resize(IUnknown* subnet, LONG bit_rate, const KWS_EXTRA* extra) {
    return com::guarded([&] {
        // A manual switch to a new slot sized from the bit rate, its power calculated, the primary and
        // secondary demodulators kept.
        subnet_ref target = subnet_ref::of(subnet);
        if (!target)
            throw bad_pointer();
        std::vector<IBS_ADDITIONAL_DEMODULATOR> kept;
        std::vector<com_ptr<IKwsDemodulator>> held;
        com_ptr<IKwsDemodulator> primary;
        target->with_state([&](subnet_state& state) {
            primary = com_ptr<IKwsDemodulator>(state.primary.object() ? state.primary.object()
                                                                      : state.home_demodulator.object());
            for (const secondary& item : state.secondaries) {
                held.emplace_back(item.demodulator.object());
                kept.push_back(IBS_ADDITIONAL_DEMODULATOR{0, 0, 0, item.demodulator.object()});
            }
        });
        IBS_SWITCH_CHANNEL channel{};
        channel.Kind = type_manual;
        channel.Subnet = subnet;
        channel.Demodulator = primary.get();
        channel.NewSlot = 1;
        channel.CalculatePower = 1;
        channel.BitRate = static_cast<ULONG>(bit_rate);
        if (extra)
            channel.Extra = *extra;
        channel.AdditionalCount = static_cast<ULONG>(kept.size());
        channel.Additional = kept.empty() ? nullptr : kept.data();
        IBS_SWITCH_REQUEST request{1, &channel};
        execute(request, false);
    });
}

bool engine::resolve(pelp::item& record) {
    com_ptr<ISubnetManager> subnets = m_services.subnets ? m_services.subnets() : nullptr;
    if (!subnets)
        return false;
    com_ptr<IManagedSubnet> managed;
    if (FAILED(subnets->QuerySubnet(record.remote_address, managed.put())) || !managed)
        return false;
    com_ptr<IUnknown> extension;
    if (FAILED(managed->FindExtension(CLSID_OnchannelSubnet, IID_IUnknown, extension.put_void())) ||
        !extension)
        return false;
    record.managed_subnet = managed;
    record.inband_subnet = extension;
    return true;
}

void engine::add_requestor(pelp::requestor_ref requestor) {
    std::vector<group*> started;
    {
        std::lock_guard lock(m_queue_lock);
        for (const pelp::item& each : requestor->items()) {
            if (each.state != pelp::item_pending)
                continue;
            session_record record{each.remote_address,
                                  each.session_id,
                                  each.application_type,
                                  each.flags,
                                  each.destinations,
                                  each.minimum,
                                  each.maximum,
                                  0,
                                  requestor};
            auto found = std::find_if(m_groups.begin(), m_groups.end(), [&](group* g) {
                return g->subnet.unknown() == each.inband_subnet.get() ||
                       same_object(g->subnet.unknown(), each.inband_subnet.get());
            });
            if (found != m_groups.end()) {
                (*found)->pending.push_back(std::move(record));
                continue;
            }
            auto made = std::make_unique<group>();
            made->owner = this;
            made->subnet = subnet_ref::of(each.inband_subnet.get());
            if (!made->subnet) {
                requestor->refuse(each.remote_address, each.session_id);
                continue;
            }
            made->pending.push_back(std::move(record));
            m_groups.push_back(made.get());
            started.push_back(made.release());
        }
    }
    for (group* g : started) {
        if (!QueueUserWorkItem(&engine::group_work, g, WT_EXECUTELONGFUNCTION)) {
            // Without a work item the group is run here.
            run_group(g);
        }
    }
}

DWORD engine::group_work(void* context) {
    auto* target = static_cast<group*>(context);
    target->owner->run_group(target);
    return 0;
}

void engine::run_group(group* target) {
    std::unique_lock lock(m_queue_lock);
    while (!target->pending.empty()) {
        std::vector<session_record> batch = std::move(target->pending);
        target->pending.clear();
        lock.unlock();
        // A failed batch has answered its records; those queued behind it go in the next batch.
        com::ignore_errors([&] { switch_batch(*target, batch); });
        batch.clear();
        lock.lock();
    }
    std::erase(m_groups, target);
    const bool idle = m_groups.empty() && m_running == 0;
    lock.unlock();
    delete target;
    if (idle)
        m_idle.notify_all();
}

void engine::wait_idle() {
    std::unique_lock lock(m_queue_lock);
    m_idle.wait(lock, [&] { return m_groups.empty() && m_running == 0; });
}

namespace {

// The bounds a batch works with, read at merge time.
struct batch_policy {
    policy::settings subnet;
    policy::settings manager;
    policy::switch_limits limits;
};

} // namespace

// Every batch record not yet answered fails: result 2 for a lack of bandwidth, else 16.
void engine::answer_failed(std::vector<session_record>& batch, bool bandwidth) noexcept {
    for (session_record& record : batch) {
        bool open = true;
        try {
            open = false;
            for (const pelp::item& each : record.requestor->items()) {
                if (each.remote_address == record.remote && each.session_id == record.id)
                    open = open || each.state == pelp::item_pending || each.state == pelp::item_in_progress;
            }
        } catch (...) {
            open = true;
        }
        if (!open)
            continue;
        if (bandwidth)
            record.requestor->fail_bandwidth(record.remote, record.id);
        else
            record.requestor->refuse(record.remote, record.id);
    }
}

void engine::switch_batch(group& target, std::vector<session_record>& batch) {
    for (session_record& record : batch)
        record.requestor->mark_in_progress(record.remote, record.id);
    std::vector<session_record> list;
    try {
        {
            switch_context context(m_services, false);
            context.gather_automatic(target.subnet);
            switch_channel& channel = context.channels().front();
            COnchannelSubnet* subnet = target.subnet.get();
            batch_policy bounds;
            bounds.manager = COnchannelManager::policy_snapshot();
            std::int32_t current_type = 0;
            std::vector<session> stored;
            subnet->with_state([&](subnet_state& state) {
                current_type = state.type;
                bounds.subnet = state.policy;
                stored = state.sessions;
            });
            if (current_type != type_home && current_type != type_automatic)
                throw generic_error(u"Cannot automaticly switch right now!");
            bounds.limits = policy::load_switch_limits(bounds.subnet, bounds.manager);

            // Merge.
            for (const session& item : stored) {
                session_record record;
                record.remote = item.remote;
                record.id = item.id;
                record.application = item.application;
                record.flags = pelp::flag_start;
                record.destinations = item.destinations;
                record.minimum = record.maximum = record.allocated =
                    static_cast<std::uint32_t>(item.bit_rate);
                list.push_back(std::move(record));
            }
            auto ask_policy = [&](const session_record& record, std::int32_t& lower, std::int32_t& upper) {
                lower = static_cast<std::int32_t>(record.minimum);
                upper = static_cast<std::int32_t>(record.maximum);
                return policy::find_effective_application(bounds.subnet, bounds.manager, record.application,
                                                          lower, upper) == policy::granted;
            };
            for (session_record& record : batch) {
                auto existing = std::find_if(list.begin(), list.end(),
                                             [&](const session_record& e) { return e.same_session(record); });
                const bool listed = existing != list.end();
                pelp::requestor* asker = record.requestor.get();
                if (record.flags & pelp::flag_query) {
                    asker->succeed_with(record.remote, record.id, listed ? existing->maximum : 0);
                } else if (record.application != 0 && record.active()) {
                    if (listed && existing->maximum == record.maximum) {
                        asker->succeed_with(record.remote, record.id, existing->maximum);
                        continue;
                    }
                    std::int32_t lower = 0;
                    std::int32_t upper = 0;
                    if (!ask_policy(record, lower, upper)) {
                        asker->refuse(record.remote, record.id);
                        continue;
                    }
                    record.minimum = static_cast<std::uint32_t>(lower);
                    record.maximum = static_cast<std::uint32_t>(upper);
                    if (listed)
                        *existing = record;
                    else
                        list.push_back(record);
                } else if (record.application != 0) {
                    if (listed)
                        *existing = record;
                    else
                        asker->refuse(record.remote, record.id);
                } else if (!bounds.limits.allowed) {
                    asker->refuse(record.remote, record.id);
                    if (listed)
                        existing->flags &= static_cast<std::uint8_t>(~pelp::flag_start);
                } else if (!listed) {
                    if (static_cast<std::int32_t>(record.maximum) < bounds.limits.minimum)
                        asker->succeed(record.remote, record.id);
                    else
                        list.insert(list.begin(), record);
                } else if (existing->maximum == record.maximum) {
                    asker->succeed_with(record.remote, record.id, existing->maximum);
                } else {
                    *existing = record;
                    if (static_cast<std::int32_t>(record.maximum) < bounds.limits.minimum)
                        existing->flags &= static_cast<std::uint8_t>(~pelp::flag_start);
                }
            }
            const bool asked = std::any_of(list.begin(), list.end(), [](const session_record& r) {
                return static_cast<bool>(r.requestor);
            });
            if (asked) {
                switch_event event;
                try {
                    const bool stored_only =
                        std::any_of(list.begin(), list.end(), [](const session_record& r) {
                            return !r.requestor && r.application == stored_only_application;
                        });
                    if (stored_only) {
                        event.suppress();
                    } else {
                        // The automatic target.
                        std::vector<const session_record*> active;
                        for (const session_record& r : list)
                            if (r.active())
                                active.push_back(&r);
                        if (active.empty()) {
                            channel.kind = type_home;
                            subnet->with_state([&](subnet_state& state) {
                                channel.target = carrier{state.home_frequency,
                                                         static_cast<std::uint32_t>(state.home_bit_rate),
                                                         state.home_power, state.home_extra};
                                channel.primary = demod_entry{};
                                channel.primary.in_use = true;
                                channel.primary.demodulator =
                                    com_ptr<IKwsDemodulator>(state.home_demodulator.object());
                            });
                        } else {
                            channel.kind = type_automatic;
                            channel.block_flags |= block_not_home;
                            std::int64_t minimum = 0;
                            std::int64_t maximum = 0;
                            std::int64_t load = 0;
                            for (const session_record* r : active) {
                                if (r->application != 0) {
                                    minimum += r->minimum;
                                    maximum += r->maximum;
                                } else {
                                    load += r->maximum;
                                }
                            }
                            if (maximum > 0)
                                maximum += bounds.limits.excess;
                            minimum = std::max<std::int64_t>(minimum, 1);
                            if (load >= maximum)
                                maximum = load;
                            minimum = std::clamp<std::int64_t>(
                                minimum, bounds.limits.minimum,
                                std::max(bounds.limits.minimum, bounds.limits.maximum));
                            maximum = std::clamp<std::int64_t>(
                                maximum, bounds.limits.minimum,
                                std::max(bounds.limits.minimum, bounds.limits.maximum));
                            channel.slot_wanted = true;
                            channel.calculate_power = true;
                            channel.target = carrier{};
                            channel.target.power = channel.old.power;
                            subnet->with_state(
                                [&](subnet_state& state) { channel.target.extra = state.extra; });
                            if (channel.target.extra.empty())
                                channel.target.extra = channel.old.extra;
                            channel.minimum_bit_rate = static_cast<std::uint32_t>(minimum);
                            channel.maximum_bit_rate = static_cast<std::uint32_t>(maximum);
                            channel.primary = demod_entry{};
                            channel.primary.in_use = true;
                            channel.primary.flags = demod_entry::involved;
                            channel.primary.subnet = channel.old_primary.subnet;
                            if (!channel.primary.subnet)
                                throw null_primary_demod_error();
                            // Additional demodulators for the sessions' destinations.
                            distribution::subnet_set found;
                            com_ptr<IBindCtx> binding;
                            com::check(
                                CreateKrxBindCtx(static_cast<IOnchannelSubnet*>(subnet), binding.put()));
                            for (const session_record* r : active) {
                                if (r->application == 0)
                                    continue;
                                for (std::uint32_t address : r->destinations) {
                                    policy::settings own;
                                    subnet->with_state([&](subnet_state& state) { own = state.policy; });
                                    if (distribution::find_members(own.distribution, address, binding.get(),
                                                                   found))
                                        continue;
                                    if (COnchannelManager::manager_members(address, binding.get(), found))
                                        continue;
                                    com_ptr<IManagedSubnet> destination;
                                    if (!context.subnets() ||
                                        FAILED(context.subnets()->QuerySubnet(address, destination.put())) ||
                                        !destination)
                                        continue;
                                    if (same_object(destination.get(), channel.old_primary.subnet.get()))
                                        continue;
                                    if (std::none_of(found.begin(), found.end(), [&](const auto& s) {
                                            return same_object(s.get(), destination.get());
                                        }))
                                        found.push_back(destination);
                                }
                            }
                            for (const auto& destination : found) {
                                demod_entry entry;
                                entry.in_use = true;
                                entry.flags = demod_entry::involved;
                                entry.subnet = destination;
                                channel.added.push_back(std::move(entry));
                            }
                        }
                        channel.primary.read(context.subnets());
                        for (demod_entry& entry : channel.added)
                            entry.read(context.subnets());
                        context.commit_transition();

                        event.phase(1, context.event_records());
                        context.reserve();

                        // The sharing, with a signed capacity.
                        std::int32_t capacity = static_cast<std::int32_t>(channel.target.bit_rate);
                        for (session_record& r : list) {
                            if (r.requestor)
                                continue;
                            if (r.application != 0 && r.active()) {
                                r.allocated = r.maximum;
                                capacity -= static_cast<std::int32_t>(r.maximum);
                            } else if (r.application != 0) {
                                r.allocated = 0;
                            } else {
                                r.allocated = r.maximum;
                            }
                        }
                        for (session_record& r : list) {
                            if (!r.requestor)
                                continue;
                            if (r.application != 0 && r.active() &&
                                capacity >= static_cast<std::int32_t>(r.minimum)) {
                                const std::int32_t share =
                                    std::min<std::int32_t>(static_cast<std::int32_t>(r.maximum), capacity);
                                r.allocated = static_cast<std::uint32_t>(std::max(share, 0));
                                capacity -= share;
                            } else if (r.application != 0) {
                                r.allocated = 0;
                            } else {
                                r.allocated = r.maximum;
                            }
                        }
                        for (auto it = list.begin(); it != list.end();) {
                            if (!it->requestor) {
                                ++it;
                                continue;
                            }
                            if (it->application == 0) {
                                // Never less than 0.
                                it->requestor->set_granted(it->remote, it->id,
                                                           static_cast<std::uint32_t>(std::max(capacity, 0)));
                            } else if (it->active() && it->allocated == 0) {
                                it->requestor->fail_bandwidth(it->remote, it->id);
                                it = list.erase(it);
                                continue;
                            } else if (it->active()) {
                                it->requestor->set_granted(it->remote, it->id, it->allocated);
                            }
                            ++it;
                        }
                        if (std::none_of(list.begin(), list.end(), [](const session_record& r) {
                                return static_cast<bool>(r.requestor);
                            }))
                            throw no_active_sessions_error();

                        event.phase(2, context.event_records());
                        if (channel.changed()) {
                            context.execute();
                        } else {
                            context.mark_executed();
                            event.suppress();
                        }
                        event.phase(3, context.event_records());
                        context.complete();
                    }
                } catch (const error& failure) {
                    event.add_error(failure);
                    throw;
                }
                // Stored before the finish, so that its update carries the new sessions.
                subnet->with_state([&](subnet_state& state) {
                    state.sessions.clear();
                    for (const session_record& r : list) {
                        if (!r.active())
                            continue;
                        state.sessions.push_back(session{r.application, r.remote, r.destinations, r.id,
                                                         static_cast<std::int32_t>(r.allocated)});
                    }
                });
            }
        }
        for (const session_record& r : list) {
            if (r.requestor)
                r.requestor->succeed(r.remote, r.id);
        }
    } catch (const error& failure) {
        answer_failed(batch, dynamic_cast<const bwalloc_error*>(&failure) != nullptr);
        throw;
    } catch (...) {
        answer_failed(batch, false);
        throw;
    }
}

} // namespace onchannel
