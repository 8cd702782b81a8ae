/*
 * Gives access to devices by key: a call takes the model lock, resolves node and device number,
 * and throws if the device is missing or of the wrong kind, except for the lookup-based calls,
 * which report absence through their result. Setters of saved fields arm the node's delayed save
 * after a change. Writing a record and polling go through the installed manager with the lock
 * released, so the device is looked up again afterwards. The rest converts between bandwidth and
 * bit rate, moves routes between nodes and picks demodulators by failure count.
 */
#include <xolm/core/model_access.h>

#include <xolm/core/device.h>
#include <xolm/core/error.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/timer.h>

#include <foundation/error.h>

#include <algorithm>
#include <tuple>
#include <type_traits>

namespace tarnwick {

namespace {

// These numbers are compared with device_type(), which backups also store, so renumbering one
// would make existing devices and backups resolve to another kind.
enum device_type : std::uint8_t {
    qx410i_modulator = 200,
    qx410i_demodulator = 201,
    qx410l_modulator = 202,
    qx410l_demodulator = 203,
    qx404i_demodulator = 205,
    qx404l_demodulator = 207,
};

bool is_l_band(std::uint8_t type) noexcept {
    return type == qx410l_modulator || type == qx410l_demodulator || type == qx404l_demodulator;
}

// Used by the ratio functions, which get a bare type number and have no device to look up.
void check_modem_type(std::uint8_t type) {
    if (!device::is_modem_type(type))
        throw _error(_error::bad_device_type);
}

// The downcast is unchecked and relies on the device's node being a node::object.
node::object& node_of(device::object& d) {
    return *static_cast<node::object*>(d.node());
}

// Arms the node's delayed save.
void save_later(device::object& d) {
    timer::start(&node_of(d), node::timer_id::save, false, node::save_delay_ms);
}

// Stores value in field; false when it held that value already.
template <typename Field>
bool replace(Field& field, std::type_identity_t<Field> value) {
    // type_identity_t keeps value out of template deduction, so Field comes from the field alone
    // and a literal such as the 0 in clear_failures converts to the field's type.
    if (field == value)
        return false;
    field = value;
    return true;
}

} // namespace

namespace device {

// Takes no lock itself. Callers in this file hold model_guard for as long as they use the returned
// reference.
object& find(const device_key& key) {
    node::object* n = node::object::get(key.node);
    object* found = n->devices().find(key.device_number);
    if (!found)
        throw _error(_error::device_not_found);
    return *found;
}

modem::object& find_modem(const device_key& key) {
    object& found = find(key);
    // The type number is checked first because the static_cast below verifies nothing.
    if (!device::is_modem_type(found.device_type()))
        throw _error(_error::not_a_modem);
    return static_cast<modem::object&>(found);
}

namespace {
// The device as Kind, or _error with the code when it is another kind.
template <typename Kind>
Kind& find_kind(const device_key& key, std::int32_t code) {
    // Uses dynamic_cast, so the object's real class decides rather than its type number; a missing
    // device has already thrown inside find.
    auto* found = dynamic_cast<Kind*>(&find(key));
    if (!found)
        throw _error(code);
    return *found;
}
} // namespace

modem::demodulator::object& find_demodulator(const device_key& key) {
    return find_kind<modem::demodulator::object>(key, _error::not_a_demodulator);
}

modem::modulator::object& find_modulator(const device_key& key) {
    return find_kind<modem::modulator::object>(key, _error::not_a_modulator);
}

// The variant of find that does not throw for absence: an unknown node or an unknown device number
// gives null.
object* lookup(const device_key& key) noexcept {
    node::object* n = node::object::find(key.node);
    return n ? n->devices().find(key.device_number) : nullptr;
}

binding* get_binding(const device_key& key) {
    model_guard lock;
    binding* bound = find(key).binding();
    // The reference is added while the lock is still held, so set_binding cannot replace the
    // binding between reading the pointer and counting it. The caller receives that extra
    // reference, or null when the device has no binding.
    if (bound)
        bound->add_ref();
    return bound;
}

void set_binding(const device_key& key, binding* bound) {
    model_guard lock;
    // Passes the pointer on as given; no reference is added at this level.
    find(key).set_binding(bound);
}

// An unknown device counts as not bound instead of throwing.
bool is_bound(const device_key& key) {
    model_guard lock;
    const object* d = lookup(key);
    return d && d->binding();
}

void add_modem_site(const device_key& key, modem::event_sink* site) {
    model_guard lock;
    find_modem(key).advise_modem(site);
}

void add_modulator_site(const device_key& key, modem::modulator::event_sink* site) {
    model_guard lock;
    find_modulator(key).advise(site);
}

void add_demodulator_site(const device_key& key, modem::demodulator::event_sink* site) {
    model_guard lock;
    find_demodulator(key).advise(site);
}

// Removing a sink resolves the device just as adding one does, so it throws if the device is gone
// or is not a modem.
void remove_modem_sink(const device_key& key, modem::event_sink* site) {
    model_guard lock;
    find_modem(key).unadvise_modem(site);
}

void remove_modulator_sink(const device_key& key, modem::modulator::event_sink* site) {
    model_guard lock;
    find_modulator(key).unadvise(site);
}

void remove_demodulator_sink(const device_key& key, modem::demodulator::event_sink* site) {
    model_guard lock;
    find_demodulator(key).unadvise(site);
}

void add_sink(const device_key& key, event_sink* sink) {
    model_guard lock;
    find(key).advise_device(sink);
}

void remove_sink(const device_key& key, event_sink* sink) {
    model_guard lock;
    find(key).unadvise_device(sink);
}

// Returns -1 while the node is offline, which keeps an unknown count apart from an online device
// with 0 alarms.
std::int32_t alarm_count(const device_key& key) {
    model_guard lock;
    object& d = find(key);
    return d.node()->online() ? d.alarm_count : -1;
}

std::u16string full_name(const device_key& key) {
    model_guard lock;
    object& d = find(key);
    // A device named "Rx 1" on a node named "Hub" gives "Rx 1 on Hub".
    return d.name() + u" on " + node_of(d).name();
}

std::u16string name(const device_key& key) {
    model_guard lock;
    return find(key).name();
}

// Returns whether the name changed. Setting the current name again returns false and arms no save.
bool set_name(const device_key& key, std::u16string_view name) {
    model_guard lock;
    object& d = find(key);
    if (d.name() == name)
        return false;
    d.set_name(std::u16string(name));
    save_later(d);
    return true;
}

std::uint8_t network_id(const device_key& key) {
    model_guard lock;
    return node_of(find(key)).network_id();
}

std::uint32_t channel(const device_key& key) {
    model_guard lock;
    return find_modem(key).Channel;
}

void set_channel(const device_key& key, std::uint32_t channel) {
    model_guard lock;
    modem::object& m = find_modem(key);
    // A save is armed just for a real change, so repeating the current channel costs no write.
    if (replace(m.Channel, channel))
        save_later(m);
}

bool onchannel(const device_key& key) {
    model_guard lock;
    return find_modem(key).Onchannel;
}

void set_onchannel(const device_key& key, bool value) {
    model_guard lock;
    modem::object& m = find_modem(key);
    if (replace(m.Onchannel, value))
        save_later(m);
}

bool allocatable(const device_key& key) {
    model_guard lock;
    return find_modem(key).Allocatable;
}

void set_allocatable(const device_key& key, bool value) {
    model_guard lock;
    modem::object& m = find_modem(key);
    // Leaving early on an unchanged value matters for the count below: setting true on a modem
    // that is already allocatable keeps its failures, while a real change in either direction
    // clears them.
    if (!replace(m.Allocatable, value))
        return;
    m.FailureCount = 0;
    save_later(m);
}

std::int32_t failure_count(const device_key& key) {
    model_guard lock;
    return find_modem(key).FailureCount;
}

void count_failure(const device_key& key) {
    model_guard lock;
    modem::object& m = find_modem(key);
    // The count changes on each call, so the save is armed without a comparison.
    ++m.FailureCount;
    save_later(m);
}

void clear_failures(const device_key& key) {
    model_guard lock;
    modem::object& m = find_modem(key);
    if (replace(m.FailureCount, 0))
        save_later(m);
}

namespace {
// Expects the caller to hold the model lock. A negative count is tested first because the cast
// would turn it into a huge unsigned number. With a threshold of 3, counts of -1 and 2 are below
// it and 3 is not; with a threshold of 0, a count of 0 already fails.
bool below_threshold(const modem::object& m) noexcept {
    return m.FailureCount < 0 ||
           static_cast<std::uint32_t>(m.FailureCount) < settings::modem_failure_threshold();
}
} // namespace

bool below_failure_threshold(const device_key& key) {
    model_guard lock;
    return below_threshold(find_modem(key));
}

frequency_range frequency_limits(const device_key& key) {
    model_guard lock;
    const std::uint8_t type = find_modem(key).device_type();
    // Modem types outside the L-band list fall through to the lower range, including any that
    // is_modem_type accepts but the enum above does not name.
    if (is_l_band(type))
        return {950'000'000, 1'950'000'000};
    return {50'000'000, 180'000'000};
}

// Must agree with the lower bound that frequency_limits returns for the same type, since the two
// numbers are written out separately.
std::uint64_t frequency_floor(const device_key& key) {
    model_guard lock;
    return is_l_band(find_modem(key).device_type()) ? 950'000'000 : 50'000'000;
}

void read_modem_state(const device_key& key, modem::state& out) {
    model_guard lock;
    find_modem(key).read_state(out);
}

void read_modulator_state(const device_key& key, modem::modulator_state& out) {
    model_guard lock;
    find_modulator(key).read_state(out);
}

void read_demodulator_state(const device_key& key, modem::demodulator_state& out) {
    model_guard lock;
    find_demodulator(key).read_state(out);
}

void tune_modem(const device_key& key, bool apply, std::uint64_t frequency, std::uint32_t bit_rate) {
    model_guard lock;
    find_modem(key).apply_carrier(apply, frequency, bit_rate);
}

void tune_modulator(const device_key& key, std::uint64_t frequency, std::uint32_t bit_rate,
                    std::int16_t power, bool enabled) {
    model_guard lock;
    find_modulator(key).apply(frequency, bit_rate, power, enabled ? 1 : 0);
}

std::int64_t current_frequency(const device_key& key) {
    model_guard lock;
    modem::object& m = find_modem(key);
    // -1 means the modem has no frequency at present; the result is signed for that reason.
    return m.has_frequency() ? static_cast<std::int64_t>(m.frequency()) : -1;
}

void set_mask_hold(const device_key& key, std::uint8_t mask_hold) {
    model_guard lock;
    // Neither this nor set_switch_value arms a save, unlike the setters of saved fields above.
    find_demodulator(key).mask_hold = mask_hold;
}

bool set_switch_value(const device_key& key, std::uint8_t value) noexcept {
    model_guard lock;
    // dynamic_cast of a null pointer yields null, so a missing device and a device of another kind
    // take the same false path without an exception.
    auto* demodulator = dynamic_cast<modem::demodulator::object*>(lookup(key));
    if (!demodulator)
        return false;
    demodulator->mask_hold = value;
    return true;
}

// Types without a path throw, and write_device_record depends on that to stop a non-modem before
// its unchecked cast.
std::string record_path(std::uint8_t device_type) {
    switch (device_type) {
    case qx410i_modulator:
        return "QX410I::modulator";
    case qx410i_demodulator:
        return "QX410I::demodulator";
    case qx410l_modulator:
        return "QX410L::modulator";
    case qx410l_demodulator:
        return "QX410L::demodulator";
    case qx404i_demodulator:
        return "QX404I::demodulator";
    case qx404l_demodulator:
        return "QX404L::demodulator";
    default:
        throw _error(_error::bad_device_type);
    }
}

// Works in three steps: validate under the lock, send with the lock released, then apply the same
// bytes to the model under the lock again. If validation or sending throws, the model keeps its
// old state. With no manager installed, the sending step is skipped and the model is still
// updated.
void write_device_record(const device_key& key, std::span<const std::uint8_t> record) {
    std::string path;
    {
        model_guard lock;
        object& d = find(key);
        path = record_path(d.device_type());
        const char unit_type = node_of(d).unit_type();
        // The unit type is a character, so '4' to '9' inclusive pass and anything else throws.
        if (unit_type < '4' || unit_type > '9')
            throw _error(_error::bad_nk_type);
        // A record the device cannot take is not sent to the unit either.
        const parameters::record_layout* layout = nullptr;
        // The cast holds because record_path above has already thrown for types that are not
        // modems. The call fills in layout, whose size the record must match exactly, neither
        // shorter nor longer.
        static_cast<modem::object&>(d).checked_record(&layout);
        if (record.size() != layout->size)
            throw generic_error(parameters::structure_size_text);
    }
    if (manager* installed = current_manager())
        installed->write_device_parameters(key.node, key.device_number, path, record);
    model_guard lock;
    // Looked up afresh because the device may have been removed or replaced while the lock was
    // released.
    find_modem(key).apply_status(record.data(), record.size());
}

void read_device_record(const device_key& key, void* record, std::size_t size, bool refresh) {
    if (refresh) {
        {
            model_guard lock;
            // Called for its exceptions alone: an unknown device or a non-modem fails here, before
            // a poll is spent on its node.
            find_modem(key);
        }
        // The status events of what the poll changed follow it.
        node::status_snapshot snapshot(key.node);
        // The poll runs without the model lock, between taking the snapshot and comparing it. With
        // no manager there is no poll, and the record comes from the state already held.
        if (manager* installed = current_manager())
            installed->poll(key.node);
        snapshot.compare();
    }
    model_guard lock;
    find_modem(key).read_status(record, size);
}

} // namespace device

// Gives the ratio of bandwidth to coded bit rate: 1/2 means a given bandwidth carries twice as
// many coded bits. Values 1 and 2 share 1/2, and 3 and 5 share 1/3, so the ratio cannot be turned
// back into a modulation value.
ratio modulation_ratio(std::uint8_t device_type, std::uint32_t modulation) {
    check_modem_type(device_type);
    switch (modulation) {
    case 0:
        return {1, 1};
    case 1:
    case 2:
        return {1, 2};
    case 3:
    case 5:
        return {1, 3};
    case 4:
        return {1, 4};
    default:
        throw _error(_error::unexpected_modulation);
    }
}

ratio code_rate_ratio(std::uint8_t device_type, std::uint32_t fec_rate) {
    check_modem_type(device_type);
    // The position in the table is the encoding: fec_rate 4 selects 3/4 and 7 selects 1/1, while 8
    // throws. Reordering entries would change what stored rates mean.
    static constexpr ratio rates[] = {{5, 16}, {21, 44}, {1, 2}, {2, 3}, {3, 4}, {7, 8}, {19, 20}, {1, 1}};
    if (fec_rate >= std::size(rates))
        throw _error(_error::unexpected_code_rate);
    return rates[fec_rate];
}

namespace {
// (100 + Guardband) as a whole number of percent.
unsigned __int128 guardband_percent() noexcept {
    // A guardband setting of 20 gives 120. The 128-bit type carries over into the products below,
    // which can exceed 64 bits.
    return 100 + static_cast<unsigned __int128>(settings::guardband());
}

std::int64_t clamped(unsigned __int128 value) noexcept {
    constexpr auto most = static_cast<unsigned __int128>(INT64_MAX);
    // Results beyond INT64_MAX are held at that value, so a huge product cannot come out negative.
    return static_cast<std::int64_t>(value > most ? most : value);
}
} // namespace

// Neither the code rate's denominator nor the modulation's numerator may be 0, as both go into the
// divisor. With guardband 20, modulation 1/2 and code rate 3/4, a bandwidth of 1,200,000 gives
// 1,200,000 * 2 * 3 * 100 / (120 * 4 * 1) = 1,500,000. Multiplying before the one division keeps
// the fraction lost to a single truncation.
std::int64_t bandwidth_to_bit_rate(std::uint32_t bandwidth, ratio modulation, ratio code_rate) {
    const unsigned __int128 divisor = guardband_percent() * code_rate.denominator * modulation.numerator;
    return clamped(static_cast<unsigned __int128>(bandwidth) * modulation.denominator * code_rate.numerator *
                   100 / divisor);
}

// The inverse of the above: 1,500,000 with the same settings gives 120 * 4 * 1 * 1,500,000 / (100
// * 2 * 3) = 1,200,000. Both directions round down, so a round trip can end slightly below its
// start.
std::int64_t bit_rate_to_bandwidth(std::uint64_t bit_rate, ratio modulation, ratio code_rate) {
    const unsigned __int128 divisor =
        static_cast<unsigned __int128>(100) * modulation.denominator * code_rate.numerator;
    return clamped(guardband_percent() * code_rate.denominator * modulation.numerator * bit_rate / divisor);
}

// Moves the networks from old_node to new_node, or just adds them when old_node is null. In that
// case, and for a network the old node does not have, the compression and encryption flags keep
// their node::route defaults.
void transfer_routes(const node_key* old_node, node_key new_node, std::span<const route_network> networks,
                     bool wait) {
    std::vector<node::route> routes;
    routes.reserve(networks.size());
    for (const route_network& n : networks) {
        node::route r;
        r.Network = n.network;
        r.Mask = n.mask;
        routes.push_back(r);
    }
    if (old_node) {
        {
            model_guard lock;
            node::object* old = node::object::get(*old_node);
            // The flags must be copied before remove_routes, since the stored routes are their
            // source.
            for (node::route& r : routes) {
                const auto& stored = old->routes();
                const auto same = std::find_if(stored.begin(), stored.end(), node::route_key_match{r});
                if (same != stored.end()) {
                    r.HeaderComp = same->HeaderComp;
                    r.PayloadComp = same->PayloadComp;
                    r.Encrypt = same->Encrypt;
                }
            }
            old->remove_routes(routes, true);
        }
        // The pause between removal and addition is taken outside the lock, so other threads can
        // use the model during that second.
        if (wait)
            Sleep(1000);
    }
    // Enabled, gateway and interface are set afresh for the new node and not carried over from the
    // old one.
    for (node::route& r : routes) {
        r.Enabled = true;
        r.Gateway = 0;
        r.Interface = 1;
    }
    model_guard lock;
    node::object::get(new_node)->add_routes(routes, true);
}

namespace demodulator_allocations {

// Sorts the candidates first and filters them afterwards. A key that does not name a demodulator
// throws, so one bad candidate fails the whole call.
std::vector<device_key> usable_in_order(const std::vector<device_key>& candidates) {
    model_guard lock;
    struct candidate {
        device::modem::demodulator::object* demodulator;
        // Points into the caller's vector, which stays unchanged while this function runs.
        const device_key* key;
    };
    std::vector<candidate> demodulators;
    demodulators.reserve(candidates.size());
    for (const device_key& key : candidates)
        demodulators.push_back({&device::find_demodulator(key), &key});
    std::stable_sort(demodulators.begin(), demodulators.end(), [](const candidate& a, const candidate& b) {
        const auto rank = [](const candidate& c) {
            // Fewest failures win, then the lower device number, then the lower node address:
            // device 5 with 0 failures comes before device 1 with 1 failure. Keys equal in all
            // three keep the caller's order.
            return std::tuple(c.demodulator->FailureCount, c.demodulator->device_number(),
                              c.key->node.address);
        };
        return rank(a) < rank(b);
    });
    std::vector<device_key> usable;
    for (const candidate& c : demodulators) {
        device::modem::demodulator::object& d = *c.demodulator;
        if (device::below_threshold(d) && d.Allocatable && d.node()->online())
            usable.push_back(*c.key);
    }
    return usable;
}

// One lock spans the check and the reservation, so two callers here cannot both take the same
// demodulator. usable_in_order takes the lock again on this thread, so model_guard has to allow
// nesting.
device_key reserve_free(const std::vector<device_key>& candidates, std::u16string_view requester) {
    model_guard lock;
    manager* installed = current_manager();
    for (const device_key& key : candidates) {
        // A demodulator already reserved for the requester is returned at once, even if it is
        // offline, not allocatable or over the failure threshold.
        if (installed && installed->reserved_for(key.node, key.device_type, key.device_number, requester))
            return key;
    }
    for (const device_key& key : usable_in_order(candidates)) {
        if (installed && installed->reserved(key.node, key.device_type, key.device_number))
            continue;
        // Without a manager the first usable key is returned and no reservation is recorded, so a
        // repeated call can return the same one.
        if (installed)
            installed->reserve(key.node, key.device_type, key.device_number, requester);
        return key;
    }
    throw generic_error(u"No free demodulators.");
}

} // namespace demodulator_allocations

} // namespace tarnwick
