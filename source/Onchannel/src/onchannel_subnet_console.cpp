// COnchannelSubnet: IOnchannelSubnet, the policy, state and uplink requests of the consoles.
#include "onchannel_subnet_internal.h"

#include "manager.h"
#include "switch_engine.h"

#include <foundation/com/boundary.h>
#include <foundation/com/error.h>
#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <modulekit/binary_output.h>
#include <modulekit/log.h>
#include <modulekit/moniker.h>
#include <win/objbase.h>
#include <win/synch.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace onchannel {

using namespace subnet_detail;

namespace {

// Runs before SetPolicy changes anything, so a rejected policy leaves the subnet as it was. A null
// Applications pointer passes whatever the count says. Equal bounds are allowed: a minimum of
// 64000 with a maximum of 64000 passes, with 63999 it throws.
void validate_applications(const IBS_POLICY& policy) {
    for (ULONG i = 0; policy.Applications && i < policy.ApplicationCount; ++i) {
        const IBS_APPLICATION_POLICY& item = policy.Applications[i];
        if (item.Type == 0)
            throw generic_error(u"Application type cannot be zero.");
        if (item.Minimum < 1)
            throw generic_error(u"Application minimum bitrate must be greater than zero.");
        if (item.Maximum < item.Minimum)
            throw generic_error(u"Application maximum bitrate must be greater or equal to the minimum.");
    }
}

// The subnet's lists over the manager's: the manager's entries marked Inherit, each replaced by the
// subnet's entry of the same key; the subnet's other entries added.
policy::settings merged_policy(const policy::settings& own) {
    // Starting from a copy of the subnet's settings means that everything outside the two lists
    // comes from the subnet alone.
    policy::settings merged = own;
    policy::settings manager;
    try {
        manager = COnchannelManager::policy_snapshot();
    } catch (const not_expected&) {
        // Without a manager policy there is nothing to inherit, so the subnet's settings stand as
        // they are.
        return merged;
    }
    std::vector<policy::application> applications = manager.applications;
    for (policy::application& item : applications)
        item.enable = policy::inherit;
    // With manager types 1 and 2 and subnet types 2 and 3, the result is 1 marked inherit, then
    // the subnet's 2 in the manager's place, then 3 at the end. If the subnet lists a type twice,
    // the later entry wins, because the search also finds entries added by this loop.
    for (const policy::application& item : own.applications) {
        auto same = std::find_if(applications.begin(), applications.end(),
                                 [&](const policy::application& a) { return a.type == item.type; });
        if (same != applications.end())
            *same = item;
        else
            applications.push_back(item);
    }
    merged.applications = std::move(applications);
    policy::distribution_list distribution = manager.distribution;
    for (auto& [address, entry] : distribution)
        entry.enabled = policy::inherit;
    for (const auto& [address, entry] : own.distribution)
        distribution[address] = entry;
    merged.distribution = std::move(distribution);
    return merged;
}

// The event as it is handed to each sink. Copies share one record, which lives until the last copy
// is gone, and the subnet member holds a reference to the sender for the same time.
struct data_changed {
    com_ptr<IUnknown> subnet;
    std::shared_ptr<held_record<IBS_SUBNET_DATA>> record;
    HRESULT operator()(IOnchannelSubnetEvents* sink) const { return sink->OnDataChanged(&record->value); }
};

} // namespace

// Builds the record in a local and assigns it to the caller's only when complete, so a failure
// leaves data untouched and frees what was gathered. The caller must hold the object lock. The
// policy handed out is the merged one, not the subnet's own.
void COnchannelSubnet::fill_data(IBS_SUBNET_DATA& data) {
    IBS_SUBNET_DATA result{};
    try {
        fill_home(m_state, result.Home);
        merged_policy(m_state.policy).copy_out(result.Policy);
        result.Modulator = referenced(m_state.modulator.object());
        if (!m_state.domain_extras.empty()) {
            const std::size_t count = m_state.domain_extras.size();
            result.DomainExtras =
                static_cast<IBS_DOMAIN_EXTRA*>(CoTaskMemAlloc(count * sizeof(IBS_DOMAIN_EXTRA)));
            if (!result.DomainExtras)
                throw std::bad_alloc();
            // Zeroed before the count is set, so that if a later copy throws, free_record finds
            // each entry either filled or null.
            std::memset(result.DomainExtras, 0, count * sizeof(IBS_DOMAIN_EXTRA));
            result.DomainExtraCount = static_cast<ULONG>(count);
            for (std::size_t i = 0; i < count; ++i) {
                result.DomainExtras[i].Provider = referenced(m_state.domain_extras[i].provider.object());
                copy_extra(m_state.domain_extras[i].extra, result.DomainExtras[i].Extra);
            }
        }
    } catch (...) {
        free_record(result);
        throw;
    }
    data = result;
}

HRESULT COnchannelSubnet::GetPolicy(IBS_SUBNET_DATA* Data) {
    return com::guarded([&] {
        if (!Data)
            throw bad_pointer();
        ObjectLock lock(this);
        fill_data(*Data);
    });
}

// Validates, swaps the modulator, takes over home, policy and domain extras, saves, logs and then
// posts the event, all under one object lock. An exception ends the sequence at the step that
// threw; earlier steps are not rolled back.
HRESULT COnchannelSubnet::SetPolicy(IBS_SUBNET_DATA* Data) {
    HRESULT hr = com::guarded([&] {
        if (!Data)
            throw bad_pointer();
        ObjectLock lock(this);
        validate_applications(Data->Policy);

        const bool modulator_changed = !same_object(Data->Modulator, m_state.modulator.object());
        // Has to come before the assignment below, while m_state still refers to the old
        // modulator.
        if (modulator_changed)
            disconnect_modulator();
        m_state.modulator = krx::object_ref<IKwsIbModulator>(Data->Modulator, nullptr);
        clear_modulator_state();
        if (modulator_changed && m_state.modulator.object()) {
            read_modulator_state();
            evaluate_drift_watch();
            connect_modulator();
        }

        const IBS_HOME_STATE& home = Data->Home;
        m_state.home_power = home.Power;
        m_state.home_bit_rate = home.BitRate;
        m_state.home_frequency = home.Frequency;
        m_state.home_modulator = krx::object_ref<IKwsIbModulator>(home.Modulator, nullptr);
        m_state.home_demodulator = krx::object_ref<IKwsDemodulator>(home.Demodulator, nullptr);
        m_state.home_extra = bytes_of(home.Extra);

        m_state.policy.assign(Data->Policy);

        // Collected in a local list and moved in at the end, so a moniker that cannot be refreshed
        // leaves the previous extras in place. An entry without a provider is kept and skips the
        // refresh.
        std::vector<domain_extra> extras;
        for (ULONG i = 0; Data->DomainExtras && i < Data->DomainExtraCount; ++i) {
            const IBS_DOMAIN_EXTRA& item = Data->DomainExtras[i];
            domain_extra entry;
            entry.provider = krx::object_ref<IKwsSlotProvider>(item.Provider, nullptr);
            entry.extra = bytes_of(item.Extra);
            if (item.Provider)
                com::check(entry.provider.refresh_moniker());
            extras.push_back(std::move(entry));
        }
        m_state.domain_extras = std::move(extras);

        save_home_and_policy();
        log_data_changed();
        // The event gets a record of its own, filled under the lock, so sinks see the state of
        // this change even if the subnet changes again before they are called.
        auto record = std::make_shared<held_record<IBS_SUBNET_DATA>>();
        fill_data(record->value);
        post<IOnchannelSubnetEvents>(data_changed{com_ptr<IUnknown>(GetUnknown()), std::move(record)});
    });
    // Called after the object lock is released, as follow_drift_watch takes its own lock first. It
    // also runs when the body failed, because the watch may have changed before the throw.
    follow_drift_watch();
    return hr;
}

HRESULT COnchannelSubnet::GetState(IBS_SUBNET_STATE* State) {
    return com::guarded([&] {
        if (!State)
            throw bad_pointer();
        ObjectLock lock(this);
        // Same pattern as fill_data: the caller's record is written only once every part has been
        // obtained.
        IBS_SUBNET_STATE result{};
        try {
            fill_home(m_state, result.Home);
            fill_current(m_state, result.Current);
            result.Modulator = referenced(m_state.modulator.object());
        } catch (...) {
            free_record(result);
            throw;
        }
        *State = result;
    });
}

// Differs from ResetUplink only in the flag given to switch_home: true here and in PreDestroy,
// false for ResetUplink, which the drift timer also uses.
HRESULT COnchannelSubnet::RevertUplink() {
    return switch_home(GetUnknown(), true);
}

HRESULT COnchannelSubnet::ResetUplink() {
    return switch_home(GetUnknown(), false);
}

HRESULT COnchannelSubnet::ResizeUplink(LONG BitRate, KWS_EXTRA* Extra) {
    return switch_resize(GetUnknown(), BitRate, Extra);
}

// Takes the switch mutex before the object lock, the order change_home uses too, so it waits for a
// running home change instead of altering the status under it. Only the status is reset; the type
// stays.
HRESULT COnchannelSubnet::ClearFailure() {
    if (WaitForSingleObject(m_switch_mutex, INFINITE) == WAIT_FAILED)
        return HRESULT_FROM_WIN32(GetLastError());
    HRESULT hr = com::guarded([&] {
        ObjectLock lock(this);
        if (m_state.status != status_failed)
            throw generic_error(u"Subnet's status was not failed!");
        m_state.status = status_idle;
        fire_state_changed();
    });
    // Reached on failure as well, since com::guarded turns exceptions into the HRESULT. The mutex
    // must be released by the thread that waited for it.
    ReleaseMutex(m_switch_mutex);
    return hr;
}

void COnchannelSubnet::save_home_and_policy() {
    // Until LoadExtension or SetRegistryPath has opened a key, changes live in memory only.
    if (!m_key.get())
        return;
    m_state.save_home(m_key);
    m_state.policy.save(m_key);
}

void COnchannelSubnet::log_data_changed() {
    FULL_IP_ADDRESS address{};
    // A missing subnet raises E_UNEXPECTED here, which is what makes the plain use of m_subnet
    // below valid.
    com::check(m_subnet ? m_subnet->GetAddress(&address) : E_UNEXPECTED);
    SUBNETDATA data{};
    com::check(m_subnet->ReadData(&data));
    // The name is copied because the buffers from ReadData belong to this function and are freed
    // next.
    std::u16string name(data.Name ? data.Name : u"");
    CoTaskMemFree(data.Name);
    CoTaskMemFree(data.Routes);

    BYTE payload[1024];
    io::binary::output out(payload, sizeof payload);
    try {
        // The size goes ahead of the extra bytes, so a reader can tell where they end; an empty
        // extra is a size of 0 and no bytes. The order and widths of these fields are the event's
        // format.
        out << address.Address << address.Mask << static_cast<std::uint32_t>(m_state.home_extra.size());
        if (!m_state.home_extra.empty())
            out.write(m_state.home_extra.data(), m_state.home_extra.size());
        out << static_cast<std::uint16_t>(m_state.home_power)
            << static_cast<std::uint32_t>(m_state.home_bit_rate)
            << static_cast<std::uint64_t>(m_state.home_frequency);
        io::binary::write_string(out, display_name_of(m_state.home_demodulator).c_str());
        // The log carries the subnet's own policy, without the manager's entries that fill_data
        // merges in.
        held_record<IBS_SUBNET_DATA> own;
        m_state.policy.copy_out(own.value.Policy);
        policy::write_changed_event(own.value.Policy, out);
        io::binary::write_string(out, display_name_of(m_state.modulator).c_str());
    } catch (const io::overflow&) {
        // A payload that does not fit is logged as far as it goes.
    }
    krx::log::post_event(subnet_data_event, payload, out.cursor() - out.begin(), true,
                         static_cast<IMonikerSource*>(this), name.c_str());
}

} // namespace onchannel
