// The in-band switch engine: changes the uplink carrier of one or more in-band subnets in one operation.
// A switch_context gathers its channels, waits for every subnet's switch mutex at once, marks the subnets
// busy (the transition), then reserves demodulators, a slot and power, has the hardware module switch the
// modulator and the hub demodulators together (retrying with newly searched primaries), gives back what the
// old carrier held, and in its finish makes the target current or rolls back.
//
// The engine object also runs the remote session switching of the switch-request listener (one group of
// queued records per subnet, switched in batches on long work items) and the subnets' uplink operations.
//
// Locks: a switch holds all its subnets' switch mutexes from gathering to the finish; a subnet's object
// lock is taken only for short steps, one subnet at a time, never while a mutex is waited for or a phase
// runs. The queue lock guards the groups and their pending lists and is never held while a batch switches.
#pragma once

#include "onchannel_subnet.h"
#include "pelp_server.h"
#include "switch_event.h"
#include "uplink_switches.h"

#include <inband/inband.h>
#include <krx/com/ptr.h>
#include <subnet/subnet.h>
#include <subnet/subnet_shared.h>
#include <xolm/xolm_shared.h>

#include <win/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

namespace onchannel {

// Tags of the engine's redundant updates: the subnets marked busy, and their state after the finish.
inline constexpr std::uint32_t transition_update_tag = 0x12344321;
inline constexpr std::uint32_t finish_update_tag = 0x43211234;

// The plan's flags (xolm_shared): a forced switch; an entry's block flags: every channel reverts on a failure
// (whole switch revert), a channel that does not go home (single step), a modulator that keeps its carrier.
using tarnwick::switching::forced_switch;
inline constexpr std::uint32_t block_every_channel = tarnwick::switching::whole_switch_revert;
inline constexpr std::uint32_t block_not_home = tarnwick::switching::single_step;
inline constexpr std::uint32_t block_keep_carrier = tarnwick::switching::keep_modulator;

struct no_subnet_modulator_error : static_error_impl<no_subnet_modulator_error> {
    static constexpr const WCHAR* text =
        u"An upstream modulator must be selected before a subnet can be switched";
};
struct no_subnet_demodulator_error : static_error_impl<no_subnet_demodulator_error> {
    static constexpr const WCHAR* text =
        u"A home demodulator must be selected before a subnet can be switched";
};
struct no_modulator_up_converter_error : static_error_impl<no_modulator_up_converter_error> {
    static constexpr const WCHAR* text =
        u"The modulator for the specified subnet is not linked to an up-converter";
};
struct multi_module_switch_error : static_error_impl<multi_module_switch_error> {
    static constexpr const WCHAR* text = u"Can only switch multiple channels from the same hardware module.";
};
struct null_primary_demod_error : static_error_impl<null_primary_demod_error> {
    static constexpr const WCHAR* text = u"No primary demodulator specified.";
};
struct no_bandwidth_specified : static_error_impl<no_bandwidth_specified> {
    static constexpr const WCHAR* text = u"Bandwidth must be specified if frequency is.";
};
struct unknown_demodulator_type : static_error_impl<unknown_demodulator_type> {
    static constexpr const WCHAR* text = u"Unknown demodulator type.";
};

struct bwalloc_error : static_error_impl<bwalloc_error> {
    static constexpr const WCHAR* text = u"Insufficient bandwidth available.";
};
struct no_active_sessions_error : static_error_impl<no_active_sessions_error> {
    static constexpr const WCHAR* text = u"No Active Sessions";
};
// The message of a refused transition from the subnet's type t to the switch kind k.
struct bad_switch_transition : error_impl<bad_switch_transition> {
    bad_switch_transition(std::int32_t t, std::int32_t k) : from(t), kind(k) {}
    void write_message(io::text::write_range& out) const noexcept;
    std::int32_t from;
    std::int32_t kind;
};

// The managed subnet of a demodulator's unit, which must have one IP interface.
krx::com::com_ptr<IManagedSubnet> demodulator_subnet(IKwsDemodulator* demodulator);

// An in-band subnet object of this process, with a reference.
class subnet_ref {
public:
    subnet_ref() = default;
    // The in-band subnet behind the object: itself, or the extension of a managed subnet; empty when
    // neither.
    static subnet_ref of(IUnknown* object);
    COnchannelSubnet* operator->() const noexcept { return m_subnet; }
    COnchannelSubnet* get() const noexcept { return m_subnet; }
    explicit operator bool() const noexcept { return m_subnet != nullptr; }
    IUnknown* unknown() const noexcept { return m_holder.get(); }

private:
    krx::com::com_ptr<IUnknown> m_holder;
    COnchannelSubnet* m_subnet = nullptr;
};

// One demodulator of a channel: what the block tells the hardware module and what the engine holds.
struct demod_entry {
    static constexpr std::uint8_t shared = 0x01;
    static constexpr std::uint8_t involved = 0x02;
    static constexpr std::uint8_t reserved = 0x04;
    static constexpr std::uint8_t committed = 0x08;
    static constexpr std::uint8_t searched = 0x10;

    bool in_use = false;
    std::uint32_t address = 0;
    std::uint32_t mask = 0;
    std::vector<KWS_SWITCH_PAIR> routes;
    krx::com::com_ptr<IKwsDemodulator> demodulator;
    std::int16_t gain = 0;
    krx::com::com_ptr<IManagedSubnet> subnet;
    std::uint8_t flags = 0;

    // The demodulator's subnet, gain and shared flag, and the subnet's routes.
    void read(ISubnetManager* subnets);
    KWS_SWITCH_DEVICE device() const noexcept;
};

struct carrier {
    std::int64_t frequency = 0;
    std::uint32_t bit_rate = 0;
    std::int16_t power = 0;
    std::vector<std::uint8_t> extra;
};

struct switch_channel {
    subnet_ref subnet;
    krx::com::com_ptr<IKwsIbModulator> modulator;
    std::uint32_t block_flags = block_every_channel;
    carrier target;
    std::int32_t kind = 0;
    krx::com::com_ptr<IKwsSlot> new_slot;
    bool slot_wanted = false;
    bool slot_reserved = false;
    bool slot_committed = false;
    std::uint32_t bandwidth = 0;
    std::uint32_t minimum_bit_rate = 0;
    std::uint32_t maximum_bit_rate = 0;
    demod_entry primary;
    bool calculate_power = false;
    carrier old;
    std::int32_t old_type = 0;
    // The status the transition found, given back when the switch fails.
    std::int32_t old_status = 0;
    bool marked = false;
    krx::com::com_ptr<IKwsSlot> old_slot;
    bool old_slot_present = false;
    bool old_slot_committed = false;
    std::uint32_t old_bandwidth = 0;
    demod_entry old_primary;
    std::vector<demod_entry> added;
    std::vector<demod_entry> carried;
    std::vector<demod_entry> old_added;
    krx::com::com_ptr<IKwsSlotProvider> provider;
    krx::com::com_ptr<IKwsModulatorSite> site;
    krx::com::com_ptr<IKrxSearchContext> search;
    // Where the primary demodulator is searched when none is given.
    krx::com::com_ptr<IManagedSubnet> search_subnet;
    // The managed subnet of the channel, for the event record.
    std::uint32_t subnet_address = 0;
    std::uint32_t subnet_mask = 0;

    // Differs from the old state, or has additional demodulators.
    bool changed() const;
};

// What a switch needs from the module: the subnet service, the standby servers, the retry count and how
// long the subnet mutexes are waited for.
struct engine_services {
    std::function<krx::com::com_ptr<ISubnetManager>()> subnets;
    // Sends one redundant update; a failed HRESULT fails what sent it.
    std::function<HRESULT(std::span<const std::uint8_t>)> send_update;
    std::function<std::uint32_t()> max_retries;
    DWORD mutex_wait_ms = 300000;
};

class switch_context {
public:
    switch_context(const engine_services& services, bool forced);
    // The finish.
    ~switch_context();
    switch_context(const switch_context&) = delete;
    switch_context& operator=(const switch_context&) = delete;

    void gather(const IBS_SWITCH_REQUEST& request);
    void gather_automatic(const subnet_ref& subnet);
    void commit_transition();
    void reserve();
    void execute();
    void complete();
    // Marks the switch executed without running it.
    void mark_executed() noexcept;

    std::vector<switch_channel>& channels() noexcept { return m_channels; }
    std::vector<switch_channel_record> event_records() const;
    ISubnetManager* subnets() const noexcept { return m_subnets.get(); }

private:
    void setup(std::size_t count);
    void take_site(switch_channel& channel);
    void pre_reserve();
    void wait_for_subnets();
    void snapshot(switch_channel& channel);
    void check_same_module();
    void reserve_demodulators(switch_channel& channel);
    void reserve_entry(switch_channel& channel, demod_entry& entry);
    void reserve_slot(switch_channel& channel);
    void calculate_power(switch_channel& channel);
    bool execute_once();
    void commit_channel(switch_channel& channel);
    void rollback_channel(switch_channel& channel) noexcept;
    void finish() noexcept;
    IKrxAllocator* allocator(const switch_channel& channel) const noexcept;

    const engine_services& m_services;
    krx::com::com_ptr<ISubnetManager> m_subnets;
    std::uint32_t m_flags = 0;
    std::vector<switch_channel> m_channels;
    krx::com::com_ptr<IUnknown> m_module_identity;
    krx::com::com_ptr<IKwsIbModule> m_module;
    std::vector<HANDLE> m_mutexes;
    bool m_mutexes_held = false;
    std::uint32_t m_phase = 0;
    bool m_executed = false;
    bool m_counted = false;
    std::vector<KWS_SWITCH_TARGET> m_targets;
    std::vector<std::vector<HRESULT>> m_results;
};

// Runs a switch request to its end, with its switch event; errors after the finish.
void execute_switch(const engine_services& services, const IBS_SWITCH_REQUEST& request, bool forced);

class engine final : public pelp::switch_engine, public uplink_switches {
public:
    explicit engine(engine_services services);
    ~engine() override;

    // pelp::switch_engine
    bool resolve(pelp::item& record) override;
    void add_requestor(pelp::requestor_ref requestor) override;
    // uplink_switches
    HRESULT home(IUnknown* subnet, bool forced) override;
    HRESULT resize(IUnknown* subnet, LONG bit_rate, const KWS_EXTRA* extra) override;

    void execute(const IBS_SWITCH_REQUEST& request, bool forced);
    // Takes every given subnet that is Busy home, one after the other, on a long work item.
    void recover_busy(std::vector<krx::com::com_ptr<IUnknown>> subnets);
    // Returns once no group is queued or switching and no switch or recovery of this engine runs.
    void wait_idle();
    const engine_services& services() const noexcept { return m_services; }

private:
    struct session_record;
    struct group;
    struct recovery;
    class running;
    static DWORD group_work(void* context);
    static DWORD recovery_work(void* context);
    void run_group(group* target);
    void switch_batch(group& target, std::vector<session_record>& batch);
    static void answer_failed(std::vector<session_record>& batch, bool bandwidth) noexcept;

    engine_services m_services;
    std::mutex m_queue_lock;
    std::condition_variable m_idle;
    std::vector<group*> m_groups;
    // Switches and recoveries under way; the engine outlives them.
    std::size_t m_running = 0;
};

} // namespace onchannel
