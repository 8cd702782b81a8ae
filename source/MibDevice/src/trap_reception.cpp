#include "trap_reception.h"

#include <foundation/error.h>
#include <modulekit/pending_work.h>
#include <modulekit/module_path.h>
#include <modulekit/registry_key.h>
#include <win/debug.h>
#include <win/text.h>
#include <win/threadpool.h>

#include <exception>

namespace mibdevice {

namespace {

std::u16string widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

struct trap_work {
    std::shared_ptr<const void> keep;
    const krx::snmp::oid* enterprise;
    const trap_reception::unit_finder* find;
    krx::snmp::notification trap;
    krx::pending_work_item pending;

    static DWORD run(LPVOID argument) {
        std::unique_ptr<trap_work> self(static_cast<trap_work*>(argument));
        try {
            if (self->trap.enterprise != *self->enterprise)
                return 0;
            auto unit = (*self->find)(self->trap.sender);
            if (unit)
                unit->on_trap(self->trap.generic, self->trap.trap, self->trap.bindings);
        } catch (const ::error&) {
        }
        return 0;
    }
};

} // namespace

trap_reception::trap_reception(krx::snmp::oid enterprise, unit_finder find)
    : m_context(std::make_shared<const context>(context{std::move(enterprise), std::move(find)})) {}

void trap_reception::open(std::uint16_t port, community_reader read) {
    close();
    m_community.reset();
    m_community_lost = false;
    // Only the thread reads the community; it sets it before its first trap. A community that could not be
    // read for want of memory lets no trap through.
    auto first = [this, read = std::move(read)] {
        try {
            m_community = read();
        } catch (...) {
            m_community_lost = true;
        }
    };
    if (!m_listener.open(
            port, [this](const krx::snmp::notification& trap) { received(trap); }, std::move(first)))
        OutputDebugStringW((u"QX520L: no trap reception: " + widen(m_listener.error()) + u"\n").c_str());
}

void trap_reception::open(std::uint16_t port, std::optional<std::string> community) {
    open(port, [community = std::move(community)] { return community; });
}

void trap_reception::close() {
    m_listener.close();
}

void trap_reception::begin_close() {
    m_listener.begin_close();
}

void trap_reception::received(const krx::snmp::notification& trap) {
    if (m_community_lost || (m_community && trap.community != *m_community)) {
        OutputDebugStringW(
            (u"QX520L: a trap from " + address_text(trap.sender) + u" of another community dropped\n")
                .c_str());
        return;
    }
    auto* work = new trap_work{m_context, &m_context->enterprise, &m_context->find, trap, {}};
    if (!QueueUserWorkItem(&trap_work::run, work, WT_EXECUTEDEFAULT))
        delete work;
}

std::optional<std::string> read_trap_community() {
    try {
        krx::registry::_key module;
        krx::registry::open_module_key(module);
        std::u16string value;
        module.query_value(u"TrapCommunity", value);
        if (value.empty())
            return std::nullopt;
        return krx::platform::to_utf8(value);
    } catch (const ::error&) {
        return std::nullopt;
    }
}

} // namespace mibdevice
