// A declared modem's unit object as the manager sees it (cppISnmpUnit, never outside the process), the data
// and default steps every unit shares (CUnitBase), and the table of unit factories by model that
// CManager::create_unit uses. The model units fill the table; tests register units of their own.
//
// The unit's steps run under the module lock (CComObjectRootGlobalCS) and throw errors of the foundation
// hierarchy.
#pragma once

#include "unit_type.h"

#include <krx/com/ptr.h>
#include <krx/com/uuid.h>
#include <krx/snmp/binding.h>
#include <krx/snmp/session.h>
#include <krx/timer.h>
#include <modulekit/key_tree.h>
#include <modulekit/registry_key.h>
#include <modulekit/stream_writer.h>
#include <win/moniker.h>
#include <win/objidl.h>
#include <win/registry.h>
#include <win/types.h>
#include <win/unknwn.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mibdevice {

// {1BB87A13-2413-4D39-A4DF-96F9E187A7A8}
inline constexpr IID IID_cppISnmpUnit = {
    0x1BB87A13, 0x2413, 0x4D39, {0xA4, 0xDF, 0x96, 0xF9, 0xE1, 0x87, 0xA7, 0xA8}};

// Object kinds of a unit: the unit itself and its children.
inline constexpr LONG kind_unit = 0;
inline constexpr LONG kind_modulator = 1;
inline constexpr LONG kind_demodulator = 2;
inline constexpr LONG kind_up_converter = 3;
inline constexpr LONG kind_down_converter = 4;

struct cppISnmpUnit : IUnknown {
    // The unit's persistent data and its children's, from and to the unit's key below Modems.
    virtual void load(const krx::registry::_key& key) = 0;
    virtual void save(krx::registry::_key& key) = 0;
    // What save writes now, as a tree of names without data: the values and sub-keys of the unit's key
    // (the manager writes its Type beside them). The manager keeps what a stored key holds beyond it.
    virtual void saved_names(krx::registry::key_tree& names) = 0;
    // The same data in the server's backup stream, in the same order both ways. The backup's fields go
    // into memory (the manager's record of its units) and reach the stream in one piece.
    virtual void backup_fields(bool system, com::record_writer& out) = 0;
    void backup(bool system, IStream* stream) {
        com::record_writer out(stream);
        backup_fields(system, out);
        out.flush();
    }
    virtual void restore(bool system, IStream* stream) = 0;
    // A hint ahead of backup: stage 0 brings the unit's parts towards the cache, stage 1 the texts they
    // hold. Reads nothing that may be missing and changes nothing.
    virtual void prefetch_backup(int) const noexcept {}
    // The service steps, passed on to the unit's members and children.
    virtual void bind(IBindCtx* bind_context) = 0;
    virtual void update() = 0;
    virtual void unbind() = 0;
    virtual UNIT_TYPE unit_type() = 0;
    // The object of that kind asked for iid into object; false, object null, when the unit has none.
    virtual bool get_object(LONG kind, REFIID iid, void** object) = 0;
    // True while a poll of the unit runs.
    virtual bool is_polling() = 0;
    // Arm the status poll, first_poll milliseconds from now.
    virtual void start(LONG first_poll) = 0;
    // The service stops: the manager stops the scheduler right after. Arms nothing, so that no poll goes
    // out while the service stops; the entries stay for the next start.
    virtual void stop() = 0;
    // The unit leaves the driver: the unbind step, and no poll afterwards.
    virtual void shutdown() = 0;
    // True when a trap's sender is the unit.
    virtual bool is_address(std::uint32_t address) = 0;
    // A trap of the unit: its identifier and bindings (as in v1: without the v2c leading two).
    virtual void on_trap(LONG generic, const krx::snmp::oid& trap,
                         const std::vector<krx::snmp::binding>& bindings) = 0;
    // IPv4, first dotted number in the highest byte.
    virtual std::uint32_t address() = 0;

protected:
    ~cppISnmpUnit() = default;
};

// Default read and write communities of a unit.
inline constexpr const char* default_read_community = "tundra";
inline constexpr const char* default_write_community = "harvest";

// The data every unit has, and the steps every unit does the same way. A model's final class derives from
// it and from the object root, and answers cppISnmpUnit in its interface map.
class CUnitBase : public cppISnmpUnit {
public:
    explicit CUnitBase(std::uint32_t unit_address) : m_address(unit_address) {}

    // The request target of the unit and of its children: port 161, the unit's communities, 3 retries
    // 5 seconds apart.
    krx::snmp::target target() const;

    // Nothing to keep by default.
    void load(const krx::registry::_key&) override {}
    void save(krx::registry::_key&) override {}
    void saved_names(krx::registry::key_tree&) override {}
    void backup_fields(bool, com::record_writer&) override {}
    void restore(bool, IStream*) override {}
    void bind(IBindCtx*) override {}
    void update() override {}
    void unbind() override {}
    // Kind 0 asks the unit itself; the children are the model's.
    bool get_object(LONG kind, REFIID iid, void** object) override;
    // The unit's face to the poll scheduler, with no reference of its own (it lives as long as the unit),
    // or null when it has none; a model answers it without asking its interface map.
    virtual IKrxTimerCallback* timer_callback() noexcept;
    bool is_polling() override { return m_being_polled; }
    void start(LONG first_poll) override;
    void stop() override;
    void shutdown() override;
    bool is_address(std::uint32_t sender) override { return sender == m_address; }
    void on_trap(LONG, const krx::snmp::oid&, const std::vector<krx::snmp::binding>&) override {}
    std::uint32_t address() override { return m_address; }

    std::u16string m_name;
    // Set once, when the unit is made.
    std::uint32_t m_address;
    std::uint32_t m_mask = 0;
    std::string m_read_community = default_read_community;
    std::string m_write_community = default_write_community;
    // Full polls left; 0 while the unit status-polls.
    LONG m_poll_countdown = 0;
    bool m_being_polled = false;
};

// Makes the unit of one model at an address, with one reference.
using unit_factory = krx::com::com_ptr<cppISnmpUnit> (*)(std::uint32_t address);

// Sets the factory of a model (1 to 7); a null factory removes it. Before the manager makes units.
void register_unit_factory(UNIT_TYPE type, unit_factory factory) noexcept;
unit_factory find_unit_factory(std::int32_t type) noexcept;

// Adds value names to a tree of names; adds a sub-key of names with its value names, and returns it.
void add_value_names(krx::registry::key_tree& names, std::initializer_list<std::u16string_view> values);
krx::registry::key_tree& add_key_names(krx::registry::key_tree& names, std::u16string_view key,
                                       std::initializer_list<std::u16string_view> values);

// "a.b.c.d" of an address, and back: four decimal numbers 0 to 255 separated by dots, nothing else.
std::u16string address_text(std::uint32_t address);
bool parse_address(std::u16string_view text, std::uint32_t& address) noexcept;

} // namespace mibdevice

KRX_UUID(mibdevice::cppISnmpUnit, mibdevice::IID_cppISnmpUnit)
