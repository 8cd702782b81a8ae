// What the main layer draws: a bounding sphere in view space and its depth range, then the drawing.
#pragma once

#include <tarn3d/math.h>

namespace tarn3d {

class device;
struct view_state;

class visual {
public:
    virtual ~visual() = default;
    // Recomputes centre, radius and the depth range for the camera; true when it is to be drawn.
    virtual bool prepare(float unused, const view_state& v) = 0;
    // light: the direction toward the light in world space.
    virtual void draw(device& dev, vec3 light, const view_state& v) = 0;

    vec3 centre{0, 0, 0};
    float radius = 1;
    float near_depth = -1;
    float far_depth = 1;
};

// What stands on the globe and can be picked.
class entity : public visual {};

} // namespace tarn3d
