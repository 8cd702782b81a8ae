/*
 * Holds the drawable resources of the globe scene: earth, grid, lines, rings, links and stars,
 * with planet_visual combining the first three and a coastline. They share one life cycle: the
 * constructor fetches any effects and textures from the registry, restore builds geometry and
 * uploads it, invalidate releases it, and draw throws if its buffers do not exist. Most draw
 * through a compiled effect, setting parameters, then running begin, the passes and end. Grid and
 * lines use the small GLSL program of inline_shaders instead. The GL work requires the device's
 * context to be current.
 */
#include <tarn3d/coastline.h>
#include <tarn3d/scene.h>
#include <tarn3d/view_state.h>

#include "gl_mesh.h"

#include <QOpenGLFunctions_3_3_Core>

#include <stdexcept>

namespace tarn3d {

namespace {

struct detail_row {
    const char *effect, *day, *night, *normal, *specular;
};
// Indexed by detail level 0 to 2. A null entry means that the level has no such texture, and
// acquire then leaves the slot alone.
constexpr detail_row detail_table[3] = {
    {"r:FX_EARTH|medium", "r:TEX_2048_EARTH_DAY", "r:TEX_2048_EARTH_NIGHT", nullptr, "r:TEX_2048_EARTH_SPEC"},
    {"r:FX_EARTH|medium", "r:TEX_4096_EARTH_DAY", "r:TEX_4096_EARTH_NIGHT", nullptr, "r:TEX_4096_EARTH_SPEC"},
    {"r:FX_EARTH|medium", "r:TEX_8192_EARTH_DAY", "r:TEX_8192_EARTH_NIGHT", nullptr, "r:TEX_8192_EARTH_SPEC"},
};

void draw_indexed(QOpenGLFunctions_3_3_Core& gl, const draw_command& c, GLenum index_type, int index_size) {
    // Converts a primitive count to an index count: 20 triangles in a strip need 22 indices, 20
    // joined lines need 21, and anything else is taken as separate triangles needing 60.
    int count = c.primitive == GL_TRIANGLE_STRIP ? c.primitive_count + 2
                : c.primitive == GL_LINE_STRIP   ? c.primitive_count + 1
                                                 : c.primitive_count * 3;
    // The range end is inclusive, hence the minus 1, and the start offset is in bytes, hence the
    // factor index_size.
    gl.glDrawRangeElementsBaseVertex(
        GLenum(c.primitive), GLuint(c.lowest_vertex), GLuint(c.lowest_vertex + c.vertex_count - 1), count,
        index_type, reinterpret_cast<const void*>(std::size_t(c.first_index) * index_size), c.base_vertex);
}

} // namespace

// The earth

bool old_earth::effect::bind_parameter(device* dev, handle h, const parameter_desc& d) {
    if (d.type == parameter_type::float_ && equal_no_case(d.semantic, "LightDir")) {
        light_dir = h;
        return true;
    }
    if (d.type == parameter_type::texture) {
        // Textures are told apart by parameter name, unlike the light direction, which goes by
        // semantic.
        for (auto [name, slot] : {std::pair<const char*, handle*>{"DayTexture", &day},
                                  {"NightTexture", &night},
                                  {"NormTexture", &normal},
                                  {"SpecTexture", &specular}})
            if (equal_no_case(d.name, name)) {
                *slot = h;
                return true;
            }
    }
    return effect_ex::bind_parameter(dev, h, d);
}

old_earth::old_earth(resource_registry& registry) : resource(registry) {
    acquire();
}

old_earth::~old_earth() = default;

void old_earth::acquire() {
    const detail_row& row = detail_table[detail_];
    auto& r = registry();
    if (row.effect)
        effect_ = r.find_or_create<effect>(row.effect);
    for (auto [name, slot] : {std::pair<const char*, hlmr::ref_ptr<texture>*>{row.day, &day_},
                              {row.night, &night_},
                              {row.normal, &normal_},
                              {row.specular, &specular_}})
        if (name)
            *slot = r.find_or_create<texture>(name);
}

void old_earth::release_level() {
    effect_ = nullptr;
    day_ = nullptr;
    night_ = nullptr;
    normal_ = nullptr;
    specular_ = nullptr;
}

void old_earth::set_detail(int level) {
    // The level indexes detail_table, so values outside 0 to 2 are ignored, as is the current
    // level.
    if (level == detail_ || level < 0 || level > 2)
        return;
    // Slots must be emptied first: acquire skips null names, so an old texture would otherwise
    // survive into a level that has none.
    release_level();
    detail_ = level;
    acquire();
}

void old_earth::restore(device* dev) {
    earth_mesh m = make_earth();
    if (!buffers_)
        buffers_ = std::make_unique<gl_mesh>();
    // The 44-byte vertex holds three groups of three floats at 0, 12 and 24, then two floats at
    // 36.
    buffers_->upload(*dev, m.vertices.data(), m.vertices.size() * sizeof(earth_vertex), 44,
                     {{0, 3, 0}, {1, 3, 12}, {2, 3, 24}, {3, 2, 36}}, m.indices.data(), m.indices.size() * 2);
    commands_ = std::move(m.commands);
}

void old_earth::invalidate(device*) {
    if (buffers_)
        buffers_->release();
}

void old_earth::draw(const view_state& v, device& dev, vec3 light) {
    effect& e = *effect_;
    compiled_effect& c = e.get();
    if (e.light_dir) {
        const float l[3] = {light.x, light.y, light.z};
        c.set_float_array(e.light_dir, l, 3);
    }
    for (auto [h, t] : {std::pair<handle, texture*>{e.day, day_.get()},
                        {e.night, night_.get()},
                        {e.normal, normal_.get()},
                        {e.specular, specular_.get()}})
        if (h)
            c.set_texture(h, t ? t->get() : 0);
    e.set_view_transforms(v);
    // The earth mesh is already in world space, so its world matrix is the identity.
    e.set_world_transforms(identity(), v);
    if (!buffers_)
        throw_bad_pointer();
    buffers_->bind();
    auto& gl = dev.gl();
    int passes = c.begin();
    for (int p = 0; p < passes; ++p) {
        c.begin_pass(p);
        for (const draw_command& command : commands_)
            draw_indexed(gl, command, GL_UNSIGNED_SHORT, 2);
        c.end_pass();
    }
    c.end();
    buffers_->unbind();
    dev.check();
}

// Lines in one colour

namespace {

// The matrices give depth from 0 to w, while OpenGL clips from -w to w. The shader's 2z - w
// converts it: z = 0 becomes -w and z = w stays w.
constexpr const char* line_vertex = "#version 330 core\n"
                                    "uniform mat4 Transform;\n"
                                    "layout(location = 0) in vec3 position;\n"
                                    "void main() {\n"
                                    "    vec4 p = Transform * vec4(position, 1.0);\n"
                                    "    gl_Position = vec4(p.x, p.y, 2.0 * p.z - p.w, p.w);\n"
                                    "}\n";
constexpr const char* line_fragment = "#version 330 core\n"
                                      "uniform vec4 Diffuse;\n"
                                      "out vec4 colour;\n"
                                      "void main() { colour = Diffuse; }\n";

GLuint compile_one(QOpenGLFunctions_3_3_Core& gl, GLenum kind, const char* text) {
    GLuint s = gl.glCreateShader(kind);
    gl.glShaderSource(s, 1, &text, nullptr);
    gl.glCompileShader(s);
    GLint ok = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The caller never receives this name, so it has to be deleted before throwing.
        gl.glDeleteShader(s);
        throw std::runtime_error("GL_COMPILE_FAILED");
    }
    return s;
}

} // namespace

inline_shaders::inline_shaders() = default;
inline_shaders::~inline_shaders() {
    release();
}

void inline_shaders::compile(device& dev) {
    // Drops an earlier program, so compile can be called again without leaking it.
    release();
    // Stored before the program exists, because release needs it to delete the program if linking
    // fails.
    dev_ = &dev;
    auto& gl = dev.gl();
    GLuint vs = compile_one(gl, GL_VERTEX_SHADER, line_vertex);
    GLuint fs = 0;
    try {
        fs = compile_one(gl, GL_FRAGMENT_SHADER, line_fragment);
    } catch (...) {
        // The vertex shader is not yet owned by a program, so it is deleted here before the
        // exception goes on.
        gl.glDeleteShader(vs);
        throw;
    }
    program_ = gl.glCreateProgram();
    gl.glAttachShader(program_, vs);
    gl.glAttachShader(program_, fs);
    gl.glLinkProgram(program_);
    // Attached shaders are just marked for deletion and go away with the program.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(program_, GL_LINK_STATUS, &ok);
    if (!ok) {
        release();
        throw std::runtime_error("GL_COMPILE_FAILED");
    }
    transform_ = gl.glGetUniformLocation(program_, "Transform");
    diffuse_ = gl.glGetUniformLocation(program_, "Diffuse");
    dev.check();
}

// Can be called repeatedly, since the program name and the device are both reset. The device must
// still exist when a program is held, also when the destructor calls this.
void inline_shaders::release() {
    if (program_ && dev_)
        dev_->gl().glDeleteProgram(program_);
    program_ = 0;
    dev_ = nullptr;
}

// Has to come before set_diffuse, because glUniform calls act on the program in use.
void inline_shaders::use(device& dev, const mat4& transform) {
    if (!program_)
        throw_bad_pointer();
    auto& gl = dev.gl();
    gl.glUseProgram(program_);
    // GL_FALSE makes OpenGL read each run of four floats as a column. The rows of the row-vector
    // matrix thus become columns, as Transform * vec4 in the shader needs.
    gl.glUniformMatrix4fv(transform_, 1, GL_FALSE, transform.data());
    // The lines are depth tested and written like every surface, whatever was drawn before them.
    gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(GL_TRUE);
    gl.glDisable(GL_BLEND);
}

void inline_shaders::set_diffuse(device& dev, vec4 c) {
    // The location is -1 when the linked program has no such uniform, and OpenGL would silently
    // ignore a write to it.
    if (diffuse_ < 0)
        throw std::runtime_error("Diffuse");
    dev.gl().glUniform4f(diffuse_, c.x, c.y, c.z, c.w);
}

// The grid

grid::grid(resource_registry& registry) : resource(registry) {}
grid::~grid() = default;

void grid::restore(device* dev) {
    shaders_.compile(*dev);
    grid_mesh g = make_grid();
    if (!buffers_)
        buffers_ = std::make_unique<gl_mesh>();
    // Grid indices are 32 bits wide, so the size is count * 4 and draw passes GL_UNSIGNED_INT.
    buffers_->upload(*dev, g.vertices.data(), g.vertices.size() * sizeof(vec3), 12, {{0, 3, 0}},
                     g.indices.data(), g.indices.size() * 4);
    command_ = g.command;
}

void grid::invalidate(device*) {
    if (buffers_)
        buffers_->release();
    shaders_.release();
}

void grid::draw(device& dev, const mat4& vp) {
    shaders_.use(dev, vp);
    // Alpha 0 does not make the grid transparent, because use has turned blending off.
    shaders_.set_diffuse(dev, {0.5f, 0.5f, 0.5f, 0});
    if (!buffers_)
        throw_bad_pointer();
    buffers_->bind();
    draw_indexed(dev.gl(), command_, GL_UNSIGNED_INT, 4);
    buffers_->unbind();
    dev.gl().glUseProgram(0);
    dev.check();
}

// Lines

lines::lines(resource_registry& registry) : resource(registry) {
    // Makes sure that one group exists from the start.
    groups.emplace_back();
}

lines::~lines() {
    // The argument is not used: invalidate works with the stored dev_, which is null if nothing
    // was restored.
    invalidate(nullptr);
}

void lines::restore(device* dev) {
    // Frees the objects of an earlier restore before new names overwrite them.
    invalidate(dev);
    shaders_.compile(*dev);
    dev_ = dev;
    auto& gl = dev->gl();
    gl.glGenVertexArrays(1, &vao_);
    gl.glBindVertexArray(vao_);
    gl.glGenBuffers(1, &vbo_);
    // The buffer must be bound before glVertexAttribPointer, which records the current
    // GL_ARRAY_BUFFER in the vertex array. The buffer itself stays empty until draw.
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    dev->check();
}

void lines::invalidate(device*) {
    if (dev_ && (vao_ || vbo_)) {
        auto& gl = dev_->gl();
        if (vao_)
            gl.glDeleteVertexArrays(1, &vao_);
        if (vbo_)
            gl.glDeleteBuffers(1, &vbo_);
    }
    vao_ = vbo_ = 0;
    dev_ = nullptr;
    shaders_.release();
}

void lines::draw(const mat4& vp, device& dev) {
    shaders_.use(dev, vp);
    if (!vao_)
        throw_bad_pointer();
    auto& gl = dev.gl();
    gl.glBindVertexArray(vao_);
    // The GL_ARRAY_BUFFER binding is not part of the vertex array state, and glBufferData below
    // writes to whatever is bound here.
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Replaces the whole buffer content for each arc or segment and draws it at once. The
    // attribute setup stays valid because the buffer name does not change.
    auto strip = [&](const std::vector<vec3>& points, GLenum mode) {
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(vec3)), points.data(),
                        GL_STREAM_DRAW);
        gl.glDrawArrays(mode, 0, GLsizei(points.size()));
    };
    for (const group& g : groups) {
        if (!g.shown)
            continue;
        for (const arc& a : g.arcs) {
            // An arc needs its group and itself shown and must not be suppressed; segments have no
            // such second switch.
            if (!a.shown || a.suppressed)
                continue;
            shaders_.set_diffuse(dev, a.colour);
            // arc_points is evaluated anew on each draw, so changed end points show up without a
            // restore.
            strip(arc_points(a.lon_a, a.lat_a, a.lon_b, a.lat_b), GL_LINE_STRIP);
        }
        for (const segment& s : g.segments) {
            if (!s.shown)
                continue;
            shaders_.set_diffuse(dev, s.colour);
            strip({s.a, s.b}, GL_LINES);
        }
    }
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    gl.glUseProgram(0);
    dev.check();
}

// Rings

void ring::effect::restore(device* dev) {
    effect_ex::restore(dev);
    // The handle is looked up after the base class has restored the effect, as get() is needed for
    // it. If several parameters have the semantic, the last one wins.
    diffuse = {};
    compiled_effect& c = get();
    for (int i = 0; i < c.parameter_count(); ++i)
        if (equal_no_case(c.desc(c.parameter(i)).semantic, "Diffuse"))
            diffuse = c.parameter(i);
}

void ring::effect::invalidate(device* dev) {
    diffuse = {};
    effect_ex::invalidate(dev);
}

ring::ring(resource_registry& registry) : resource(registry) {
    effect_ = registry.find_or_create<effect>("r:FX_RING");
}

ring::~ring() = default;

void ring::restore(device* dev) {
    // Two triangles per segment. As a strip that takes two more vertices than triangles: 64
    // segments give 128 triangles and 130 vertices, which make_ring has to supply for draw_rings.
    primitive_count_ = 2 * segments_;
    std::vector<vec3> v = make_ring(inner_, outer_, segments_);
    if (!buffers_)
        buffers_ = std::make_unique<gl_mesh>();
    // No indices are passed, as the strip uses the vertices in order.
    buffers_->upload(*dev, v.data(), v.size() * sizeof(vec3), 12, {{0, 3, 0}});
}

void ring::invalidate(device*) {
    if (buffers_)
        buffers_->release();
}

void draw_rings(ring& r, device& dev, const mat4& vp, const mat4* first, const mat4* end, vec4 colour) {
    ring::effect& e = *r.effect_;
    compiled_effect& c = e.get();
    if (e.diffuse)
        c.set_float_array(e.diffuse, &colour.x, 4);
    if (!r.buffers_)
        throw_bad_pointer();
    r.buffers_->bind();
    auto& gl = dev.gl();
    int passes = c.begin();
    for (int p = 0; p < passes; ++p) {
        for (const mat4* w = first; w != end; ++w) {
            // A new matrix takes effect through begin_pass, so begin_pass is called again for each
            // ring, while end_pass closes the pass once.
            e.set_world_view_projection(*w, vp);
            c.begin_pass(p);
            gl.glDrawArrays(GL_TRIANGLE_STRIP, 0, r.primitive_count_ + 2);
        }
        c.end_pass();
    }
    c.end();
    r.buffers_->unbind();
    dev.check();
}

// Links

void link_visual::effect::restore(device* dev) {
    tarn3d::effect::restore(dev);
    compiled_effect& c = get();
    // Looks the parameters up by name. A name the effect lacks leaves an empty handle, which draw
    // skips.
    for (auto [name, slot] : {std::pair<const char*, handle*>{"view_point", &view_point},
                              {"world_matrix", &world_matrix},
                              {"world_view_proj_matrix", &world_view_proj_matrix},
                              {"light_dir", &light_dir},
                              {"offset_scale", &offset_scale},
                              {"ambient_level", &ambient_level},
                              {"diffuse_color", &diffuse_color},
                              {"specular_color", &specular_color},
                              {"specular_power", &specular_power}})
        *slot = c.parameter_by_name(name);
}

void link_visual::effect::invalidate(device* dev) {
    // Handles are cleared before the base class lets go of the effect they came from.
    for (handle* h : {&world_matrix, &view_point, &world_view_proj_matrix, &light_dir, &offset_scale,
                      &ambient_level, &diffuse_color, &specular_color, &specular_power})
        *h = {};
    tarn3d::effect::invalidate(dev);
}

link_visual::link_visual(resource_registry& registry, const std::string& key) : resource(registry) {
    // The key holds both end points, so a link's geometry is fixed for its lifetime and restore
    // can rebuild it from these four values.
    if (!parse_link_key(key, lon_a_, lat_a_, lon_b_, lat_b_))
        throw std::runtime_error("invalid format for link_visual!");
    effect_ = registry.find_or_create<effect>("r:FX_LINK");
}

link_visual::~link_visual() = default;

void link_visual::restore(device* dev) {
    link_mesh m = make_link(lon_a_, lat_a_, lon_b_, lat_b_);
    if (!buffers_)
        buffers_ = std::make_unique<gl_mesh>();
    buffers_->upload(*dev, m.vertices.data(), m.vertices.size() * sizeof(link_vertex), 24,
                     {{0, 3, 0}, {1, 3, 12}}, m.indices.data(), m.indices.size() * 2);
    vertex_count_ = int(m.vertices.size());
    triangle_count_ = int(m.indices.size() / 3);
}

void link_visual::invalidate(device*) {
    if (buffers_)
        buffers_->release();
}

float link_visual::offset() const {
    // A link width of 2 gives 0.25, the same as when no width is set.
    return link_width ? *link_width * 0.125f : 0.25f;
}

bool link_visual::prepare(float, const view_state& v) {
    // The bounding sphere is centred on the globe and covers the unit radius plus the offset that
    // draw passes as offset_scale. With offset 0.25 and the centre at view depth 4, the depths are
    // 2.75 and 5.25.
    radius = offset() + 1;
    centre = transform_coord({0, 0, 0}, v.view);
    near_depth = centre.z - radius;
    far_depth = centre.z + radius;
    // The caller learns here whether the link can be in view; the depth fields are set in either
    // case.
    return sphere_visible(v, {0, 0, 0}, radius);
}

void link_visual::draw(device& dev, vec3 light, const view_state& v) {
    float w = offset();
    effect& e = *effect_;
    compiled_effect& c = e.get();
    if (e.offset_scale)
        c.set_float_array(e.offset_scale, &w, 1);
    const float eye[3] = {v.eye.x, v.eye.y, v.eye.z};
    if (e.view_point)
        c.set_float_array(e.view_point, eye, 3);
    if (e.world_matrix)
        c.set_matrix(e.world_matrix, identity());
    if (e.world_view_proj_matrix)
        c.set_matrix(e.world_view_proj_matrix, v.view_projection);
    const float l[3] = {light.x, light.y, light.z};
    if (e.light_dir)
        c.set_float_array(e.light_dir, l, 3);
    if (!buffers_)
        throw_bad_pointer();
    buffers_->bind();
    int passes = c.begin();
    for (int p = 0; p < passes; ++p) {
        c.begin_pass(p);
        dev.gl().glDrawElements(GL_TRIANGLES, triangle_count_ * 3, GL_UNSIGNED_SHORT, nullptr);
        c.end_pass();
    }
    c.end();
    buffers_->unbind();
    dev.check();
}

// The planet

planet_visual::planet_visual() = default;
planet_visual::~planet_visual() {
    earth_ = nullptr;
    coastline_ = nullptr;
    lines_ = nullptr;
    grid_ = nullptr;
}

void planet_visual::set_up(resource_registry& registry) {
    grid_ = registry.find_or_create<grid>("grid");
    lines_ = registry.find_or_create<lines>("lines");
    earth_ = registry.find_or_create<old_earth>("6");
    // The coastline is created just when coastline_shown is already true at this point; draw uses
    // it under the same flag.
    if (coastline_shown)
        coastline_ = registry.find_or_create<coastline_visual>("coastline\\gshhs_c.b");
}

bool planet_visual::prepare(float, const view_state& v) {
    centre = transform_coord({0, 0, 0}, v.view);
    float z = centre.z;
    radius = 1;
    near_depth = z - 1;
    // The far depth is the horizon of the unit sphere, not its back, as nothing of the surface
    // beyond it can be seen. With the centre straight ahead at z = 4, near is 3 and far is 4 - 1/4
    // = 3.75.
    far_depth = z - 1 / z;
    return true;
}

void planet_visual::draw(device& dev, vec3 light, const view_state& v) {
    // Grid and lines come before the earth and write depth, so they do not rely on the earth
    // having been drawn.
    if (grid_shown)
        grid_->draw(dev, v.view_projection);
    if (lines_shown)
        lines_->draw(v.view_projection, dev);
    if (coastline_shown)
        coastline_->draw(dev, v.view_projection);
    earth_->draw(v, dev, light);
}

// The stars

stars::stars(resource_registry& registry) : resource(registry) {
    effect_ = registry.find_or_create<effect_ex>("r:FX_STARS");
}

stars::~stars() = default;

void stars::restore(device* dev) {
    std::vector<stars_vertex> v = make_stars();
    // The indices simply count from 0 to 21, which lets the stars go through draw_indexed like the
    // other meshes. stars_command has to stay within these 22 entries.
    std::uint16_t indices[22];
    for (int i = 0; i < 22; ++i)
        indices[i] = std::uint16_t(i);
    if (!buffers_)
        buffers_ = std::make_unique<gl_mesh>();
    // Each vertex is 20 bytes: three floats at offset 0 and two at offset 12.
    buffers_->upload(*dev, v.data(), v.size() * sizeof(stars_vertex), 20, {{0, 3, 0}, {1, 2, 12}}, indices,
                     sizeof indices);
}

void stars::invalidate(device*) {
    if (buffers_)
        buffers_->release();
}

void stars::draw(device& dev, const mat4& vp) {
    effect_ex& e = *effect_;
    compiled_effect& c = e.get();
    // The matrix is set only if the effect has a parameter bound for it.
    if (e.bound(effect_ex::view_projection))
        c.set_matrix(e.bound(effect_ex::view_projection), vp);
    if (!buffers_)
        throw_bad_pointer();
    buffers_->bind();
    int passes = c.begin();
    for (int p = 0; p < passes; ++p) {
        c.begin_pass(p);
        draw_indexed(dev.gl(), stars_command(), GL_UNSIGNED_SHORT, 2);
        c.end_pass();
    }
    c.end();
    buffers_->unbind();
    dev.check();
}

} // namespace tarn3d
