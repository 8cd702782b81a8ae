/*
 * Keeps resources and the registry in step, so that device objects are made, released and
 * forgotten together and neither side is left with a pointer to the other after it is gone.
 */
#include <tarn3d/resource.h>

#include <stdexcept>

namespace tarn3d {

void resource::destroy() {
    // Removal comes before delete, because remove may still call the virtual invalidate on the
    // whole object.
    if (registry_)
        registry_->remove(this);
    delete this;
}

resource_registry::~resource_registry() {
    for (auto& [name, r] : entries_)
        r->registry_ = nullptr;
}

void resource_registry::restore_all(device* dev) {
    // Set before the loop, so that invalidate_all can clean up if an entry throws.
    device_ = dev;
    for (auto& [name, r] : entries_) {
        try {
            r->restore(dev);
        } catch (const std::exception& e) {
            throw std::runtime_error("Restore of '" + name + "' failed.\n" + e.what());
        }
    }
    restored_ = true;
}

void resource_registry::invalidate_all() {
    // Also after a failed restore_all: the entries before the failure hold device objects.
    if (device_)
        for (auto& [name, r] : entries_)
            r->invalidate(device_);
    restored_ = false;
    device_ = nullptr;
}

void resource_registry::remove(resource* r) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second == r) {
            if (restored_)
                r->invalidate(device_);
            entries_.erase(it);
            return;
        }
    }
}

} // namespace tarn3d
