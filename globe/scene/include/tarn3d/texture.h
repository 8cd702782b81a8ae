// A texture from the built-in images ("r:NAME") or a file.
#pragma once

#include <tarn3d/resource.h>

#include <string>

namespace tarn3d {

// Loads an image into a new mipmapped GL texture; raises "File '<name>' not found." for a missing file or
// built-in image and "invalid image '<name>'" for one that does not decode. image_folder: see
// resource_registry::set_image_folder.
unsigned load_texture(device& dev, const std::string& name, const std::string& image_folder = {});

// Makes the built-in images readable as ":/tarn3d/textures/NAME.png" (once; load_texture does it).
void register_builtin_images();

class texture : public resource {
public:
    texture(resource_registry& registry, const std::string& name);
    ~texture() override;

    void restore(device* dev) override;
    void invalidate(device* dev) override;

    // The GL texture; 0 while invalidated.
    unsigned get() const { return texture_; }
    bool from_resource() const { return from_resource_; }
    const std::string& source() const { return source_; }

private:
    device* device_ = nullptr;
    unsigned texture_ = 0;
    bool from_resource_ = false;
    std::string source_;
};

} // namespace tarn3d
