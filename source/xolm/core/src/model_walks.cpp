#include <xolm/core/device.h>
#include <xolm/core/device_list.h>
#include <xolm/core/model_walks.h>
#include <xolm/core/node.h>
#include <xolm/core/transponder.h>

namespace tarnwick {

namespace {

bool walk_devices(std::uint8_t id, bool (*wanted)(std::uint8_t) noexcept,
                  const std::function<bool(const device_key&)>& function) {
    const transponder::object* network = global_list<transponder::object, transponder::traits>::find(id);
    if (!network)
        return true;
    for (node::member* member : network->nodes()) {
        const node_key key = member->key();
        node::object* n = global_list<node::object, node::traits>::find(key);
        if (!n)
            continue;
        for (const device::object* d : n->devices().items()) {
            if (wanted(d->device_type()) && !function({key, d->device_type(), d->device_number()}))
                return false;
        }
    }
    return true;
}

} // namespace

void walk_transponders(const std::function<void(std::uint8_t)>& function) {
    global_list<transponder::object, transponder::traits>::for_each(
        [&](transponder::object* t) { function(t->id()); });
}

std::size_t count_transponders() noexcept {
    return global_list<transponder::object, transponder::traits>::count();
}

void walk_nodes(std::uint8_t id, const std::function<bool(node_key)>& function) {
    const transponder::object* network = global_list<transponder::object, transponder::traits>::find(id);
    if (!network)
        return;
    for (node::member* n : network->nodes()) {
        if (!function(n->key()))
            return;
    }
}

bool walk_modulators(std::uint8_t id, const std::function<bool(const device_key&)>& function) {
    return walk_devices(id, device::is_modulator_type, function);
}

bool walk_demodulators(std::uint8_t id, const std::function<bool(const device_key&)>& function) {
    return walk_devices(id, device::is_demodulator_type, function);
}

} // namespace tarnwick
