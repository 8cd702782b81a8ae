#include "unit_factory.h"

#include "moka.h"
#include "rt3180_unit.h"

#include <foundation/error.h>
#include <xolm/core/registration_scan.h>

namespace pel {

namespace {

class units final : public unit_factory {
public:
    // The unit's handler is added and its record written before the manager lists it; a unit whose
    // handler cannot be added leaves no record behind.
    declared_unit* create_moka(const MOKA_DATA& data) override {
        CMoka* unit = CMoka::create(data.IpAddress);
        try {
            {
                object_lock<CMoka> lock(*unit);
                unit->name = data.Name ? data.Name : u"";
                unit->network_id = data.NetworkId;
                unit->subnet_mask = data.SubnetMask;
            }
            unit->connect_handler();
            try {
                object_lock<CMoka> lock(*unit);
                unit->save();
            } catch (...) {
                unit->disconnect();
                throw;
            }
        } catch (...) {
            unit->Release();
            throw;
        }
        return unit;
    }
    declared_unit* create_rt3180(const RT3180_DATA& data) override { return create_rt3180_unit(data); }
};

class registration_scan final : public network_scan {
public:
    registration_scan(int cycles, std::chrono::milliseconds listen) : m_cycles(cycles), m_listen(listen) {}

    void write_request(tarnwick::mcm::datagram& request) override {
        tarnwick::registration::write_scan_request(request);
    }
    // An answer that cannot be copied is dropped; the scan goes on.
    void reply(std::uint32_t, std::span<const std::uint8_t> bytes) override {
        try {
            tarnwick::registration::queue_scan_answer(bytes);
        } catch (const error&) {
        }
    }
    int cycles() const override { return m_cycles; }
    std::chrono::milliseconds listen() const override { return m_listen; }

private:
    int m_cycles;
    std::chrono::milliseconds m_listen;
};

class moka_kind final : public unit_kind {
public:
    const WCHAR* list_name() const noexcept override { return u"moka"; }
    declared_unit* create(std::uint32_t address) override { return CMoka::create(address); }
};

class rt3180_kind final : public unit_kind {
public:
    const WCHAR* list_name() const noexcept override { return u"rt3180"; }
    declared_unit* create(std::uint32_t address) override { return RT3180_unit::create(address); }
};

} // namespace

std::unique_ptr<unit_factory> make_unit_factory() {
    return std::make_unique<units>();
}

std::unique_ptr<network_scan> make_network_scan(int cycles, std::chrono::milliseconds listen) {
    return std::make_unique<registration_scan>(cycles, listen);
}

std::unique_ptr<unit_kind> make_moka_kind() {
    return std::make_unique<moka_kind>();
}

std::unique_ptr<unit_kind> make_rt3180_kind() {
    return std::make_unique<rt3180_kind>();
}

} // namespace pel
