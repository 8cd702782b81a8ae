// Effects: GLSL programs described by a manifest (techniques; parameters in order with type, semantic,
// default and annotations), compiled when the context exists, their parameters bound by semantic.
//
// Manifest lines ("#" starts a comment):
//   technique <name> <vertex shader file> <fragment shader file>
//   state <blend none|alpha|add> | <depth on|off> | <depth_write on|off> | <cull none|back>  (of the last
//   technique) parameter <name> <float|float2|float3|float4|float4x4|int|bool|texture> [semantic=<S>]
//   [default=<a,b,...>]
//             [@string:<annotation>=<value>]...
// Shader files are relative to the manifest; each gets "#version 330 core" and tarn3d_clip(), which maps
// a clip position with depth 0..w onto GL's −w..w. A parameter's uniform has the parameter's name.
#pragma once

#include <tarn3d/math.h>
#include <tarn3d/resource.h>

#include <memory>
#include <string>
#include <vector>

namespace tarn3d {

struct view_state;

enum class parameter_type { float_, int_, bool_, texture };

struct annotation {
    std::string name;
    std::string value; // string annotations only
};

struct parameter_desc {
    std::string name;
    std::string semantic;
    parameter_type type = parameter_type::float_;
    int rows = 1, columns = 1; // float4: 1 × 4, float4x4: 4 × 4
    std::vector<float> value;  // the default, rows × columns values
    std::vector<annotation> annotations;
};

struct technique_desc {
    std::string name, vertex, fragment;
    bool blend = false, additive = false, depth = true, depth_write = true, cull = false;
};

struct effect_manifest {
    std::vector<technique_desc> techniques;
    std::vector<parameter_desc> parameters;
};

// Raises "invalid effect manifest, line N: ..." for a line it does not read.
effect_manifest parse_effect_manifest(const std::string& text);

// A parameter of a compiled effect; none is false.
struct handle {
    int index = -1;
    explicit operator bool() const { return index >= 0; }
    friend bool operator==(handle, handle) = default;
};

// One compiled effect with its chosen technique (the GL program) and its parameters' values.
class compiled_effect {
public:
    ~compiled_effect();
    compiled_effect(const compiled_effect&) = delete;
    compiled_effect& operator=(const compiled_effect&) = delete;

    int parameter_count() const { return int(params_.size()); }
    handle parameter(int index) const;
    handle parameter_by_name(const std::string& name) const;
    const parameter_desc& desc(handle h) const;
    const std::string& technique() const { return techniques_[chosen_].name; }

    void set_matrix(handle h, const mat4& m);
    void set_float_array(handle h, const float* values, int count);
    void set_int(handle h, int value);
    // The texture is not owned; 0 unbinds.
    void set_texture(handle h, unsigned texture);
    unsigned texture(handle h) const;
    // A texture the effect deletes with itself (those loaded from annotations).
    void adopt_texture(unsigned texture);
    const float* values(handle h) const;

    // The passes of the technique (always 1).
    int begin();
    void begin_pass(int pass);
    void end_pass();
    void end();

private:
    friend class effect;
    struct param {
        parameter_desc desc;
        int location = -1;
        unsigned texture = 0;
    };
    compiled_effect(device& dev, effect_manifest manifest);
    // Compiles a technique; false (with log) when it does not compile or link.
    bool compile(std::size_t technique, const std::string& dir, bool from_resource, std::string& log);

    device* dev_;
    std::vector<technique_desc> techniques_;
    std::vector<param> params_;
    std::vector<unsigned> owned_textures_;
    std::size_t chosen_ = 0;
    unsigned program_ = 0;
};

// An effect from a built-in manifest ("r:FX_RING") or a manifest file, "|technique" optional.
class effect : public resource {
public:
    effect(resource_registry& registry, const std::string& name);
    ~effect() override;

    void restore(device* dev) override;
    void invalidate(device* dev) override;

    // The compiled effect; "Bad pointer" when there is none.
    compiled_effect& get() const;
    compiled_effect* compiled() const { return compiled_.get(); }
    bool from_resource() const { return from_resource_; }
    const std::string& technique_name() const { return technique_; }
    const std::string& source() const { return source_; }

private:
    std::unique_ptr<compiled_effect> compiled_;
    bool from_resource_ = false;
    std::string technique_;
    std::string source_;
};

// An effect that binds its parameters by semantic when restored.
class effect_ex : public effect {
public:
    using effect::effect;

    void restore(device* dev) override;
    void invalidate(device* dev) override;
    // True when the parameter was bound.
    virtual bool bind_parameter(device* dev, handle h, const parameter_desc& desc);

    void set_view_transforms(const view_state& v);
    void set_world_transforms(const mat4& world, const view_state& v);
    void set_transforms(const mat4& world, const view_state& v);
    void set_world_view_projection(const mat4& world, const mat4& view_projection);

    enum slot {
        view_point,
        world,
        view,
        projection,
        world_view,
        view_projection,
        world_view_projection,
        slot_count
    };
    handle bound(slot s) const { return handles_[s]; }

private:
    void load_annotated_texture(device* dev, handle h, const parameter_desc& desc);
    handle handles_[slot_count];
};

// The name of a file or built-in texture or effect source: "r:NAME" or a file name.
bool is_builtin(const std::string& name);
// Case-insensitive (ASCII) comparison.
bool equal_no_case(const std::string& a, const std::string& b);

} // namespace tarn3d
