// Device resources shared by name through the view's resource_registry: created in restore when the GL
// context exists, dropped in invalidate before it goes.
#pragma once

#include <tarn3d/referenced.h>

#include <map>
#include <string>

namespace tarn3d {

class device;
class resource_registry;

class resource : public hlmr::referenced_impl<hlmr::referenced> {
public:
    explicit resource(resource_registry& registry) : registry_(&registry) {}
    // Leaves the registry (invalidated first when it is restored), then deletes.
    void destroy() override;
    virtual void invalidate(device* dev) = 0;
    virtual void restore(device* dev) = 0;

    resource_registry& registry() const { return *registry_; }

private:
    friend class resource_registry;
    resource_registry* registry_; // none once the registry went before the resource
};

class resource_registry {
public:
    // data_folder: where "r:" names of meshes are read (effects and textures are built into the library).
    explicit resource_registry(std::string data_folder = {}) : data_folder_(std::move(data_folder)) {}
    // Resources still held elsewhere outlive it detached: their last release only deletes them.
    ~resource_registry();
    resource_registry(const resource_registry&) = delete;
    resource_registry& operator=(const resource_registry&) = delete;

    // One object per full name; a new one is restored at once when the registry is. A name registered
    // under another type gives an empty pointer.
    template <class T>
    hlmr::ref_ptr<T> find_or_create(const std::string& name);

    // Restores every entry in name order; the first failure raises "Restore of '<name>' failed.\n<cause>"
    // and leaves the rest unrestored and the registry not restored.
    void restore_all(device* dev);
    // Called by a resource whose last reference went.
    void remove(resource* r);
    // Invalidates every entry in name order before the device goes; the registry then has no device and is
    // not restored.
    void invalidate_all();

    bool restored() const { return restored_; }
    device* current_device() const { return device_; }
    const std::string& data_folder() const { return data_folder_; }
    // When set, "r:" images are read from <folder>/<NAME>.png instead of the built-in ones (tests).
    void set_image_folder(std::string folder) { image_folder_ = std::move(folder); }
    const std::string& image_folder() const { return image_folder_; }
    std::size_t size() const { return entries_.size(); }

private:
    template <class T>
    static resource* make(resource_registry& r, const std::string& name) {
        if constexpr (requires { T(r, name); })
            return new T(r, name);
        else
            return new T(r);
    }

    device* device_ = nullptr;
    bool restored_ = false;
    std::map<std::string, resource*> entries_;
    std::string data_folder_;
    std::string image_folder_;
};

template <class T>
hlmr::ref_ptr<T> resource_registry::find_or_create(const std::string& name) {
    auto it = entries_.find(name);
    if (it == entries_.end()) {
        resource* made = make<T>(*this, name);
        it = entries_.emplace(name, made).first;
        if (restored_) {
            hlmr::ref_ptr<resource> hold(made); // a failing restore drops the new entry
            made->restore(device_);
            return hlmr::ref_ptr<T>(dynamic_cast<T*>(made));
        }
    }
    return hlmr::ref_ptr<T>(dynamic_cast<T*>(it->second));
}

} // namespace tarn3d
