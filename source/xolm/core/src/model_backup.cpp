/*
 * Writes the whole model to a stream, rebuilds it from one, and saves it to the registry, holding
 * the model lock throughout each operation. The stream has no tags or section lengths: version,
 * settings, networks, transponders, nodes, MAC bindings, allocations and, in one of the two
 * formats, kept node keys follow each other in fixed order. Each writer method therefore has to
 * match its reader counterpart in field order and width, and a change to one needs the same change
 * in the other. Lists are preceded by a 32-bit count.
 */
#include <xolm/core/model_backup.h>

#include <xolm/core/device.h>
#include <xolm/core/mac_bindings.h>
#include <xolm/core/manager.h>
#include <xolm/core/model_lock.h>
#include <xolm/core/node.h>
#include <xolm/core/settings.h>
#include <xolm/core/transponder.h>

#include <foundation/error.h>
#include <foundation/io/errors.h>
#include <foundation/win32/error.h>
#include <krx/platform/registry_store.h>
#include <modulekit/key_tree_stream.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_reader.h>
#include <modulekit/stream_writer.h>

#include <algorithm>
#include <cstring>

namespace tarnwick::model_backup {

namespace {

constexpr const WCHAR* transponders_path = u"Software\\Tarnwick\\KRX\\3.0\\PEL\\Transponders";
// The encoding is inverted from the usual one: true is stored as 0x00 and false as 0xFF. The
// reader accepts just 0x00 as true, so any other byte reads as false.
constexpr std::uint8_t flag_set = 0x00;
constexpr std::uint8_t flag_clear = 0xFF;
constexpr std::size_t version_text_size = sizeof(node::version_record::text);

// Supplies the base class behaviour of manager when none is installed.
struct default_manager : manager {};

// Turns model objects into the byte sequence that reader expects. Nothing checks the order, so a
// field added in the middle shifts everything behind it.
class writer {
public:
    explicit writer(IStream* stream) : m_out(stream) {
        if (!stream)
            throw bad_pointer();
    }
    void u8(std::uint8_t value) { m_out.write_u8(value); }
    void u16(std::uint16_t value) { m_out.write_u16(value); }
    void u32(std::uint32_t value) { m_out.write_u32(value); }
    void i64(std::int64_t value) { m_out.write_u64(static_cast<std::uint64_t>(value)); }
    void flag(bool value) { m_out.write_u8(value ? flag_set : flag_clear); }
    void text(const std::u16string& value) { m_out.write_string(value); }
    void raw(const std::vector<std::uint8_t>& bytes) {
        m_out.write_exact(bytes.data(), static_cast<ULONG>(bytes.size()));
    }
    // List sizes are narrowed to 32 bits, the width the reader's loops take their count in.
    void count(std::size_t value) { u32(static_cast<std::uint32_t>(value)); }
    // Type, then address: five bytes in all.
    void key(node_key value) {
        u8(value.type);
        u32(value.address);
    }

    void route(const node::route& r) {
        flag(r.Enabled);
        u32(r.Network);
        u32(r.Mask);
        u32(r.Gateway);
        // The signed interface goes out as its 32-bit pattern and is cast back on reading, so
        // negative values survive.
        u32(static_cast<std::uint32_t>(r.Interface));
        flag(r.HeaderComp);
        flag(r.PayloadComp);
        flag(r.Encrypt);
    }

    void qos_rule(const node::qos_rule& q) {
        flag(q.Enabled);
        u32(q.SourceAddress);
        u8(q.SourceMask);
        u16(q.SourcePortMin);
        u16(q.SourcePortMax);
        u32(q.DestinationAddress);
        u8(q.DestinationMask);
        u16(q.DestinationPortMin);
        u16(q.DestinationPortMax);
        u32(static_cast<std::uint32_t>(q.Protocol));
        u8(q.Priority);
        i64(q.MinBW);
        i64(q.MaxBW);
        flag(q.Filter);
        flag(q.WRED);
    }

    // Writes no mark saying whether the modem fields are present. The reader knows it from the
    // device it has created, which is why node_body writes type and number ahead of this.
    void device(device::object& d) {
        text(d.name());
        if (auto* modem = dynamic_cast<device::modem::object*>(&d)) {
            flag(modem->Onchannel);
            flag(modem->Allocatable);
            u32(modem->Channel);
            // A count of -1 is stored as 0xFFFFFFFF and read back as -1.
            u32(static_cast<std::uint32_t>(modem->FailureCount));
        }
    }

    void node_body(node::object& n) {
        text(n.name());
        u32(n.subnet_mask());
        u32(n.flow_id());
        const node::version_record& version = n.version();
        u32(version.first);
        u32(version.second);
        // The text is cut at its first zero byte: an array holding "ab" and then zeros is written
        // as length 2 and two bytes.
        const auto end = std::find(version.text.begin(), version.text.end(), std::uint8_t{0});
        const auto length = static_cast<std::uint16_t>(end - version.text.begin());
        u16(length);
        m_out.write_exact(version.text.data(), length);
        flag(n.unlock_alarm_mask());
        flag(n.heartbeat_enabled());
        flag(n.front_panel_lockout());
        u32(n.auto_home_state_timeout());
        flag(n.qos_management());
        count(n.routes().size());
        for (const node::route& r : n.routes())
            route(r);
        count(n.qos_rules().size());
        for (const node::qos_rule& q : n.qos_rules())
            qos_rule(q);
        const std::vector<device::object*>& devices = n.devices().items();
        count(devices.size());
        for (device::object* d : devices) {
            u8(d->device_type());
            u32(d->device_number());
            device(*d);
        }
    }

    // Hands the fields written so far to the stream, once they fill a piece; all of them when `all`.
    void flush(bool all = false) {
        // 16 KiB. With 10,000 bytes held a plain flush() does nothing; with 16,384 or more
        // everything held goes out.
        constexpr std::size_t piece_bytes = 16u << 10;
        if (all || m_out.held() >= piece_bytes)
            m_out.flush();
    }

private:
    // The fields go into memory and reach the stream in pieces, not one call each.
    com::record_writer m_out;
};

// Reads back what writer produced. Its methods use one statement per field, because C++ does not
// fix the order in which function arguments are evaluated and the stream must be read in sequence.
class reader {
public:
    explicit reader(IStream* stream) : m_in(stream) {
        if (!stream)
            throw bad_pointer();
    }
    std::uint8_t u8() { return m_in.read_u8(); }
    std::uint16_t u16() { return m_in.read_u16(); }
    std::uint32_t u32() { return m_in.read_u32(); }
    std::int64_t i64() { return static_cast<std::int64_t>(m_in.read_u64()); }
    // Compares with flag_set rather than testing for non-zero, since true is the zero byte.
    bool flag() { return m_in.read_u8() == flag_set; }
    std::u16string text() {
        WCHAR buffer[260];
        m_in.read_string(buffer);
        return buffer;
    }
    std::pair<std::u16string, krx::registry::key_tree> named_tree() {
        // Reads from the stream beneath m_in, carrying on where the field reads stopped. That
        // works as long as m_in holds no bytes read ahead.
        return krx::registry::read_named_key_tree(m_in.stream());
    }
    node_key key() {
        node_key k;
        k.type = u8();
        k.address = u32();
        return k;
    }

    node::route route() {
        node::route r;
        r.Enabled = flag();
        r.Network = u32();
        r.Mask = u32();
        r.Gateway = u32();
        r.Interface = static_cast<std::int32_t>(u32());
        r.HeaderComp = flag();
        r.PayloadComp = flag();
        r.Encrypt = flag();
        return r;
    }

    node::qos_rule qos_rule() {
        node::qos_rule q;
        q.Enabled = flag();
        q.SourceAddress = u32();
        q.SourceMask = u8();
        q.SourcePortMin = u16();
        q.SourcePortMax = u16();
        q.DestinationAddress = u32();
        q.DestinationMask = u8();
        q.DestinationPortMin = u16();
        q.DestinationPortMax = u16();
        q.Protocol = static_cast<node::qos_rule::protocol>(u32());
        q.Priority = u8();
        q.MinBW = i64();
        q.MaxBW = i64();
        q.Filter = flag();
        q.WRED = flag();
        return q;
    }

    // The device must already exist with the type it had when written, because its class decides
    // whether the modem fields are consumed. A wrong class would misalign the rest of the stream.
    void device(device::object& d) {
        d.set_name(text());
        if (auto* modem = dynamic_cast<device::modem::object*>(&d)) {
            modem->Onchannel = flag();
            modem->Allocatable = flag();
            modem->Channel = u32();
            modem->FailureCount = static_cast<std::int32_t>(u32());
        }
    }

    // Overwrites an existing node object with the stored fields. Lists are read completely before
    // they are handed to the node, so it gets each one in a single call.
    void node_body(node::object& n) {
        n.set_name(text());
        // Read here to keep the stream order, but applied at the very end, once routes, rules and
        // devices are in place.
        const std::uint32_t subnet_mask = u32();
        n.set_flow_id(u32());
        node::version_record version;
        version.first = u32();
        version.second = u32();
        const std::uint16_t length = u16();
        // Checked before any text is read, so an oversized length from the stream cannot write
        // past the array.
        if (length >= version_text_size)
            throw io::overflow(length, version_text_size + 1);
        m_in.read_exact(version.text.data(), length);
        n.set_version(version);
        n.set_unlock_alarm_mask(flag());
        n.set_heartbeat_enabled(flag());
        n.set_front_panel_lockout(flag());
        n.set_auto_home_state_timeout(u32());
        n.set_qos_management(flag());
        std::vector<node::route> routes;
        // The count is read once, in the loop's initializer, and counted down; a count of 0 leaves
        // the list empty.
        for (std::uint32_t i = u32(); i != 0; --i)
            routes.push_back(route());
        n.restore_routes(std::move(routes));
        std::vector<node::qos_rule> rules;
        for (std::uint32_t i = u32(); i != 0; --i)
            rules.push_back(qos_rule());
        n.restore_qos_rules(std::move(rules));
        // Devices the node already has are detached first, so that it ends up with those from the
        // stream and not a mixture.
        n.devices().detach_all();
        for (std::uint32_t i = u32(); i != 0; --i) {
            const std::uint8_t type = u8();
            const std::uint32_t number = u32();
            device(*device::create(type, number, n));
        }
        n.set_subnet_mask(subnet_mask);
    }

private:
    com::stream_reader m_in;
};

// May return a reference to the argument, so the caller has to keep its default_manager alive
// while using the result.
const manager& installed_or_default(const default_manager& defaults) noexcept {
    const manager* installed = current_manager();
    return installed ? *installed : defaults;
}

} // namespace

// Writes settings, MAC bindings, changed nodes and allocations in one registry transaction. The
// parts that belong to the manager are skipped when none is installed.
void save_all() {
    model_guard lock;
    krx::platform::registry_transaction transaction(HKEY_LOCAL_MACHINE);
    if (const LSTATUS status = transaction.begin(); status != ERROR_SUCCESS)
        throw win32::error(static_cast<DWORD>(status));
    manager* installed = current_manager();
    if (installed) {
        installed->save_settings();
        installed->save_mac_bindings();
    }
    // Only the nodes changed since their key was last written are written again.
    std::vector<std::pair<node::object*, std::u16string>> written = node::save_changed();
    krx::registry::_key transponders;
    transponders.create(HKEY_LOCAL_MACHINE, transponders_path);
    // The key is emptied before save_allocations runs, so nothing that call writes can be deleted
    // here.
    transponders.delete_subkeys();
    if (installed)
        installed->save_allocations();
    if (const LSTATUS status = transaction.commit(); status != ERROR_SUCCESS)
        throw win32::error(static_cast<DWORD>(status));
    // The stored forms are recorded after the commit has succeeded. If anything above throws, the
    // nodes do not get marked with a form that never reached the registry.
    for (auto& [n, form] : written)
        n->set_stored_form_in_key(std::move(form));
    // Every node is stored as it stands: the saves its changes scheduled would write the same again, each
    // as a transaction of its own (after a restore, one per node).
    node::object::for_each([](node::object* n) { n->drop_scheduled_save(); });
}

// Returns whether the kept-keys section was written. manager_keeps forces that section even when
// it is empty; otherwise it appears just when there is at least one key to keep.
bool backup(IStream* stream, bool manager_keeps) {
    writer out(stream);
    model_guard lock;
    // The node keys set aside that a save would write.
    std::vector<std::uint8_t> kept_form;
    std::uint32_t kept_count = 0;
    // Collected into memory before anything is written, because the version number at the start of
    // the stream depends on whether any key qualifies. Names now taken by a node are skipped, as
    // that node is written in full further down.
    for (const auto& [name, tree] : node::kept_keys()) {
        if (node::taken_by_node(name))
            continue;
        krx::registry::append_named_key_tree(kept_form, name, tree);
        ++kept_count;
    }
    const bool with_kept = manager_keeps || kept_count != 0;
    out.u32(with_kept ? kept_format_version : format_version);
    // These seven 32-bit settings come back as words[0] to words[6] in restore, so their order is
    // part of the format.
    out.u32(settings::modem_failure_threshold());
    out.u32(settings::tx_flowcast_datarate());
    out.u32(settings::rx_flowcast_datarate());
    out.u32(settings::disconnect_timeout());
    out.u32(settings::retry_timeout());
    out.u32(static_cast<std::uint32_t>(settings::retry_count()));
    out.u32(static_cast<std::uint32_t>(settings::guardband()));
    out.u16(settings::base_port());
    out.u8(settings::mcm_tos_value());
    out.u32(settings::tx_multicast_address());
    out.flag(settings::legacy_broadcast_multicommand_mode());

    const std::vector<network_entry>& networks = transponder::configured_networks();
    out.count(networks.size());
    for (const network_entry& entry : networks) {
        out.u8(entry.mode);
        out.u8(entry.id);
    }
    // The count is written before the objects are visited; the model lock keeps the two in
    // agreement.
    out.count(transponder::object::count());
    transponder::object::for_each([&](transponder::object* t) {
        out.u8(t->id());
        out.u8(t->mode());
        out.u32(t->value());
    });
    out.count(node::object::count());
    node::object::for_each([&](node::object* n) {
        out.key(n->key());
        out.u8(n->network_id());
        out.node_body(*n);
        // Called after each node, so memory use stays near one piece plus one node rather than
        // growing with the model.
        out.flush();
    });

    {
        // The bindings have a lock of their own, taken here while the model lock is held. Code
        // needing both should take them in this order to avoid a deadlock.
        const mac_bindings::guard bindings_lock;
        const mac_bindings::by_mac_table& bindings = mac_bindings::by_mac();
        out.count(bindings.size());
        for (const auto& [mac, key] : bindings) {
            // No length is written, because a MAC address has a fixed size.
            for (std::uint8_t byte : mac)
                out.u8(byte);
            out.key(key);
        }
    }
    // Lives until the end of the function, as source may refer to it.
    const default_manager defaults;
    const manager& source = installed_or_default(defaults);
    const std::vector<demodulator_allocation> allocations = source.allocations();
    out.count(allocations.size());
    for (const demodulator_allocation& allocation : allocations) {
        out.text(allocation.owner);
        out.u32(allocation.state);
        out.key(allocation.node);
        out.u8(allocation.device_type);
        out.u32(allocation.device_number);
    }
    // The section comes last, so both formats share one layout up to this point.
    if (with_kept) {
        out.count(kept_count);
        out.raw(kept_form);
    }
    // The earlier flushes leave anything under 16 KiB in memory, so this one sends the remainder
    // whatever its size.
    out.flush(true);
    return with_kept;
}

// Sections take effect as they are read, so an exception partway leaves the earlier ones applied.
// Returns true when the stream had a kept-keys section, matching the result of backup.
bool restore(IStream* stream) {
    reader in(stream);
    model_guard lock;
    const std::uint32_t version = in.u32();
    // Tested before anything is changed, so an unknown version leaves the model as it was.
    if (version != format_version && version != kept_format_version)
        throw generic_error(u"Unrecognized backup verion.");
    // The whole settings block is read before the first setter is called, so an exception while
    // reading it leaves the settings untouched.
    std::uint32_t words[7];
    for (std::uint32_t& word : words)
        word = in.u32();
    const std::uint16_t base_port = in.u16();
    const std::uint8_t tos = in.u8();
    const std::uint32_t tx_multicast = in.u32();
    const bool legacy = in.flag();
    settings::set_modem_failure_threshold(words[0]);
    settings::set_tx_flowcast_datarate(words[1]);
    settings::set_rx_flowcast_datarate(words[2]);
    settings::set_disconnect_timeout(words[3]);
    settings::set_retry_timeout(words[4]);
    settings::set_retry_count(static_cast<std::int32_t>(words[5]));
    settings::set_guardband(words[6]);
    settings::set_base_port(base_port);
    settings::set_mcm_tos_value(tos);
    settings::set_tx_multicast_address(tx_multicast);
    settings::set_legacy_broadcast_multicommand_mode(legacy);

    // The list is replaced, once all its entries are read.
    std::vector<network_entry> networks;
    for (std::uint32_t i = in.u32(); i != 0; --i) {
        network_entry entry;
        entry.mode = in.u8();
        entry.id = in.u8();
        networks.push_back(entry);
    }
    transponder::replace_configured_networks(std::move(networks));
    for (std::uint32_t i = in.u32(); i != 0; --i) {
        // The id is needed to create the transponder, so it comes first in the stream; mode and
        // value are then set on the new object.
        transponder::object* t = transponder::object::create(in.u8());
        t->set_mode(in.u8());
        t->set_value(in.u32());
    }
    for (std::uint32_t i = in.u32(); i != 0; --i) {
        // Key and network id are read into locals first because create needs both before the body
        // can be filled in.
        const node_key key = in.key();
        const std::uint8_t network_id = in.u8();
        in.node_body(*node::object::create(key, network_id));
    }

    for (std::uint32_t i = in.u32(); i != 0; --i) {
        mac_address mac;
        for (std::uint8_t& byte : mac)
            byte = in.u8();
        const node_key key = in.key();
        // Into an empty model: no event, nothing written to the registry.
        mac_bindings::restore(mac, key);
    }
    manager* installed = current_manager();
    std::vector<demodulator_allocation> allocations;
    // The allocations are read even when no manager is installed, since the reads are what moves
    // the stream on to the kept keys.
    for (std::uint32_t i = in.u32(); i != 0; --i) {
        demodulator_allocation allocation;
        allocation.owner = in.text();
        allocation.state = in.u32();
        allocation.node = in.key();
        allocation.device_type = in.u8();
        allocation.device_number = in.u32();
        allocations.push_back(std::move(allocation));
    }
    if (installed)
        installed->restore_allocations(std::move(allocations));
    // The plain format ends here; trying to read another count would run past its data.
    if (version != kept_format_version)
        return false;
    krx::registry::named_key_trees kept;
    for (std::uint32_t i = in.u32(); i != 0; --i)
        kept.push_back(in.named_tree());
    // Handed over after all the trees are read, so a failure among them keeps none.
    node::keep_restored_keys(std::move(kept));
    return true;
}

} // namespace tarnwick::model_backup
