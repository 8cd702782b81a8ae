// The globe's drawn resources: the earth and the planet, the star band, rings, links, the grid and lines.
#pragma once

#include <tarn3d/effect.h>
#include <tarn3d/geometry.h>
#include <tarn3d/resource.h>
#include <tarn3d/texture.h>
#include <tarn3d/visual.h>

#include <memory>
#include <string>
#include <vector>

namespace tarn3d {

class gl_mesh;
class coastline_visual;

// The earth's sphere with its effect and textures at one of three detail levels; registered as "6".
class old_earth : public resource {
public:
    class effect : public effect_ex {
    public:
        using effect_ex::effect_ex;
        bool bind_parameter(device* dev, handle h, const parameter_desc& desc) override;
        handle day, night, normal, specular, light_dir;
    };

    explicit old_earth(resource_registry& registry);
    ~old_earth() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;
    void draw(const view_state& v, device& dev, vec3 light);
    // 0 low, 1 medium, 2 high.
    void set_detail(int level);

    int detail() const { return detail_; }
    const std::vector<draw_command>& commands() const { return commands_; }
    hlmr::ref_ptr<effect> shader() const { return effect_; }
    hlmr::ref_ptr<texture> day() const { return day_; }

private:
    void acquire();
    void release_level();

    int detail_ = 0;
    std::vector<draw_command> commands_;
    hlmr::ref_ptr<effect> effect_;
    hlmr::ref_ptr<texture> day_, night_, normal_, specular_;
    std::unique_ptr<gl_mesh> buffers_;
};

// Lines with one colour through one matrix, for the grid, the lines and the coastline.
class inline_shaders {
public:
    inline_shaders();
    ~inline_shaders();
    void compile(device& dev);
    void release();
    // Binds the program with its Transform and Diffuse.
    void use(device& dev, const mat4& transform);
    void set_diffuse(device& dev, vec4 colour);
    unsigned program() const { return program_; }

private:
    device* dev_ = nullptr;
    unsigned program_ = 0;
    int transform_ = -1, diffuse_ = -1;
};

class grid : public resource {
public:
    explicit grid(resource_registry& registry);
    ~grid() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;
    void draw(device& dev, const mat4& view_projection);

private:
    draw_command command_{};
    std::unique_ptr<gl_mesh> buffers_;
    inline_shaders shaders_;
};

class lines : public resource {
public:
    struct arc {
        float lon_a, lat_a, lon_b, lat_b;
        vec4 colour;
        bool shown = true, suppressed = false;
    };
    struct segment {
        vec3 a, b;
        vec4 colour;
        bool shown = true;
    };
    struct group {
        bool shown = true;
        std::vector<arc> arcs;
        std::vector<segment> segments;
    };

    explicit lines(resource_registry& registry);
    ~lines() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;
    void draw(const mat4& view_projection, device& dev);

    std::vector<group> groups;

private:
    inline_shaders shaders_;
    device* dev_ = nullptr;
    unsigned vao_ = 0, vbo_ = 0;
};

class ring : public resource {
public:
    class effect : public effect_ex {
    public:
        explicit effect(resource_registry& registry) : effect_ex(registry, "r:FX_RING") {}
        void restore(device* dev) override;
        void invalidate(device* dev) override;
        handle diffuse;
    };

    explicit ring(resource_registry& registry);
    ~ring() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;

    hlmr::ref_ptr<effect> shader() const { return effect_; }
    int primitive_count() const { return primitive_count_; }

private:
    friend void draw_rings(ring&, device&, const mat4&, const mat4*, const mat4*, vec4);
    hlmr::ref_ptr<effect> effect_;
    int primitive_count_ = 0;
    float outer_ = 1, inner_ = 0.5f;
    int segments_ = 32;
    std::unique_ptr<gl_mesh> buffers_;
};

// The ring once per world matrix in [first, end), in one colour.
void draw_rings(ring& r, device& dev, const mat4& view_projection, const mat4* first, const mat4* end,
                vec4 colour);

// A link between two sites: a lit ridge along the great circle; registered under its key.
class link_visual : public resource, public visual {
public:
    class effect : public tarn3d::effect {
    public:
        explicit effect(resource_registry& registry) : tarn3d::effect(registry, "r:FX_LINK") {}
        void restore(device* dev) override;
        void invalidate(device* dev) override;
        handle world_matrix, view_point, world_view_proj_matrix, light_dir, offset_scale, ambient_level,
            diffuse_color, specular_color, specular_power;
    };

    // Raises "invalid format for link_visual!" for a key not of the form "%f,%f/%f,%f".
    link_visual(resource_registry& registry, const std::string& key);
    ~link_visual() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;
    bool prepare(float unused, const view_state& v) override;
    void draw(device& dev, vec3 light, const view_state& v) override;

    float* link_width = nullptr; // the view's symbol size, not owned
    int vertex_count() const { return vertex_count_; }
    int triangle_count() const { return triangle_count_; }
    float offset() const;

private:
    float lon_a_ = 0, lat_a_ = 0, lon_b_ = 0, lat_b_ = 0;
    hlmr::ref_ptr<effect> effect_;
    std::unique_ptr<gl_mesh> buffers_;
    int vertex_count_ = 0, triangle_count_ = 0;
};

// The planet: grid, lines and coastline as switched, then the earth.
class planet_visual : public visual {
public:
    planet_visual();
    ~planet_visual() override;
    // Takes its resources; the coastline only when coastline_shown is set by then.
    void set_up(resource_registry& registry);
    bool prepare(float unused, const view_state& v) override;
    void draw(device& dev, vec3 light, const view_state& v) override;

    hlmr::ref_ptr<grid> grid_;
    hlmr::ref_ptr<lines> lines_;
    hlmr::ref_ptr<coastline_visual> coastline_;
    hlmr::ref_ptr<old_earth> earth_;
    bool grid_shown = false, lines_shown = true, coastline_shown = false;
};

// The star band, registered as "stars", with its effect "r:FX_STARS".
class stars : public resource {
public:
    explicit stars(resource_registry& registry);
    ~stars() override;
    void restore(device* dev) override;
    void invalidate(device* dev) override;
    void draw(device& dev, const mat4& view_projection);

    hlmr::ref_ptr<effect_ex> shader() const { return effect_; }

private:
    hlmr::ref_ptr<effect_ex> effect_;
    std::unique_ptr<gl_mesh> buffers_;
};

} // namespace tarn3d
