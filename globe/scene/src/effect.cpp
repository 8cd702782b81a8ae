/*
 * Turns a text manifest of techniques, render states and typed parameters into a linked GL
 * program, keeping parameter values on the CPU until a pass begins. effect::restore reads and
 * parses the manifest, then builds the named technique or the first that links; effect_ex::restore
 * goes on to load annotated textures and to note a handle for each known transform semantic.
 * Values are set through handles, and the calls then run begin, begin_pass, drawing, end_pass,
 * end. Handles are indices into one compiled effect, so effect_ex::invalidate clears its own
 * together with that effect. Bad input is reported by throwing.
 */
#include <tarn3d/device.h>
#include <tarn3d/effect.h>
#include <tarn3d/texture.h>
#include <tarn3d/view_state.h>

#include <QFile>
#include <QOpenGLFunctions_3_3_Core>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarn3d {

// The size test comes first so that a shorter name is not indexed past its end.
bool is_builtin(const std::string& name) {
    return name.size() >= 2 && name[0] == 'r' && name[1] == ':';
}

// Folds only A to Z, byte by byte, so the result does not depend on the locale and other bytes
// must match exactly.
bool equal_no_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

namespace {

// Never returns, which lets parse_on_off end without a value and lets the parser go on as if its
// check had held.
[[noreturn]] void manifest_error(int line, const std::string& what) {
    throw std::runtime_error("invalid effect manifest, line " + std::to_string(line) + ": " + what);
}

bool parse_on_off(const std::string& v, int line) {
    if (v == "on")
        return true;
    if (v == "off")
        return false;
    manifest_error(line, "expected on or off, not '" + v + "'");
}

// Numbers without the locale.
std::vector<float> parse_floats(const std::string& text, int line) {
    // from_chars takes no leading space or plus sign. A comma at the very end passes: "1,2,"
    // yields two values, as the loop stops once p reaches end. Empty text yields an empty list,
    // which the parser's count check then refuses.
    std::vector<float> out;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        float v = 0;
        auto [next, ec] = std::from_chars(p, end, v);
        if (ec != std::errc())
            manifest_error(line, "bad number in '" + text + "'");
        out.push_back(v);
        p = next;
        if (p < end && *p != ',')
            manifest_error(line, "bad number in '" + text + "'");
        if (p < end)
            ++p;
    }
    return out;
}

struct shape {
    const char* name;
    parameter_type type;
    int rows, columns;
};
// Rows times columns is the number of floats kept for a parameter; ints, bools and textures get
// one as well. Only float4x4 has four rows, and the parser, set_matrix and begin_pass use that to
// recognise a matrix.
constexpr shape shapes[] = {
    {"float", parameter_type::float_, 1, 1},    {"float2", parameter_type::float_, 1, 2},
    {"float3", parameter_type::float_, 1, 3},   {"float4", parameter_type::float_, 1, 4},
    {"float4x4", parameter_type::float_, 4, 4}, {"int", parameter_type::int_, 1, 1},
    {"bool", parameter_type::bool_, 1, 1},      {"texture", parameter_type::texture, 1, 1},
};

} // namespace

// Reads one statement per line, split at white space, so names and values cannot hold blanks. A
// state line applies to the latest technique above it, while parameters belong to the whole
// manifest. For example, "technique glow a.vert a.frag" followed by "state blend add" makes glow
// additive.
effect_manifest parse_effect_manifest(const std::string& text) {
    effect_manifest m;
    std::istringstream in(text);
    std::string raw;
    int line = 0;
    while (std::getline(in, raw)) {
        ++line;
        // The comment is cut before the line is split, so a # cannot be part of a name or value
        // either.
        if (auto hash = raw.find('#'); hash != std::string::npos)
            raw.erase(hash);
        std::istringstream words(raw);
        std::vector<std::string> w;
        for (std::string s; words >> s;)
            w.push_back(s);
        if (w.empty())
            continue;
        if (w[0] == "technique") {
            if (w.size() != 4)
                manifest_error(line, "technique needs a name and two shader files");
            m.techniques.push_back({w[1], w[2], w[3]});
        } else if (w[0] == "state") {
            if (m.techniques.empty() || w.size() != 3)
                manifest_error(line, "state needs a technique before it and one value");
            technique_desc& t = m.techniques.back();
            if (w[1] == "blend") {
                if (w[2] != "none" && w[2] != "alpha" && w[2] != "add")
                    manifest_error(line, "unknown blend '" + w[2] + "'");
                // Both flags are written each time, so a later blend line fully replaces an
                // earlier one: alpha gives blend alone, add gives both, none clears both.
                t.blend = w[2] != "none";
                t.additive = w[2] == "add";
            } else if (w[1] == "depth") {
                t.depth = parse_on_off(w[2], line);
            } else if (w[1] == "depth_write") {
                t.depth_write = parse_on_off(w[2], line);
            } else if (w[1] == "cull") {
                if (w[2] != "none" && w[2] != "back")
                    manifest_error(line, "unknown cull '" + w[2] + "'");
                t.cull = w[2] == "back";
            } else {
                manifest_error(line, "unknown state '" + w[1] + "'");
            }
        } else if (w[0] == "parameter") {
            if (w.size() < 3)
                manifest_error(line, "parameter needs a name and a type");
            parameter_desc p;
            p.name = w[1];
            const shape* found = nullptr;
            for (const shape& s : shapes)
                if (w[2] == s.name)
                    found = &s;
            if (!found)
                manifest_error(line, "unknown type '" + w[2] + "'");
            p.type = found->type;
            p.rows = found->rows;
            p.columns = found->columns;
            // Without a default the value is zero, or the identity for a matrix: i * 5 hits cells
            // 0, 5, 10 and 15, the diagonal.
            p.value.assign(std::size_t(p.rows * p.columns), 0.0f);
            if (p.rows == 4)
                for (int i = 0; i < 4; ++i)
                    p.value[std::size_t(i * 5)] = 1;
            for (std::size_t i = 3; i < w.size(); ++i) {
                const std::string& a = w[i];
                if (a.starts_with("semantic=")) {
                    p.semantic = a.substr(9);
                } else if (a.starts_with("default=")) {
                    std::vector<float> v = parse_floats(a.substr(8), line);
                    // The count must match exactly: a float3 takes default=1,0,0 and refuses two
                    // or four values.
                    if (v.size() != p.value.size())
                        manifest_error(line, "default of " + p.name + " needs " +
                                                 std::to_string(p.value.size()) + " values");
                    p.value = v;
                } else if (a.starts_with("@string:")) {
                    // The name starts after the eight characters of "@string:" and ends at the
                    // first '='; any later one stays in the value, so @string:file=a=b.png gives
                    // file and a=b.png.
                    auto eq = a.find('=', 8);
                    if (eq == std::string::npos)
                        manifest_error(line, "annotation needs a value");
                    p.annotations.push_back({a.substr(8, eq - 8), a.substr(eq + 1)});
                } else {
                    manifest_error(line, "unknown attribute '" + a + "'");
                }
            }
            m.parameters.push_back(std::move(p));
        } else {
            manifest_error(line, "unknown line '" + w[0] + "'");
        }
    }
    // Here line is the count of lines read, which is 0 for empty text.
    if (m.techniques.empty())
        manifest_error(line, "no technique");
    return m;
}

namespace {

// The text of a built-in file (":/tarn3d/fx/") or a file; "File '...' not found." when missing.
std::string read_source(const std::string& dir, const std::string& file, bool from_resource,
                        const std::string& shown) {
    // Built-in files come from Qt's resources and ignore dir. In both branches the error carries
    // shown, the name as it was asked for, and not the path that was tried.
    if (from_resource) {
        QFile f(QStringLiteral(":/tarn3d/fx/") + QString::fromStdString(file));
        if (!f.open(QIODevice::ReadOnly))
            throw std::runtime_error("File '" + shown + "' not found.");
        QByteArray b = f.readAll();
        return std::string(b.constData(), std::size_t(b.size()));
    }
    std::string path = resolve_file(dir.empty() ? file : dir + "/" + file);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("File '" + shown + "' not found.");
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

constexpr const char* preamble = "#version 330 core\n"
                                 "#line 1 1\n"
                                 "vec4 tarn3d_clip(vec4 p) { return vec4(p.x, p.y, 2.0 * p.z - p.w, p.w); }\n"
                                 "#line 1 0\n";

// On success the caller owns the shader and log is left alone. On failure the shader is already
// deleted, log holds as much of GL's message as the buffer takes, and the result is 0.
unsigned compile_shader(QOpenGLFunctions_3_3_Core& gl, GLenum kind, const std::string& text,
                        std::string& log) {
    GLuint s = gl.glCreateShader(kind);
    const char* parts[] = {preamble, text.c_str()};
    gl.glShaderSource(s, 2, parts, nullptr);
    gl.glCompileShader(s);
    GLint ok = 0;
    gl.glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        gl.glGetShaderInfoLog(s, sizeof buffer, nullptr, buffer);
        log = buffer;
        gl.glDeleteShader(s);
        return 0;
    }
    return s;
}

} // namespace

// The order of the manifest's parameters becomes the order of params_, and so fixes what each
// handle's index means.
compiled_effect::compiled_effect(device& dev, effect_manifest manifest)
    : dev_(&dev), techniques_(std::move(manifest.techniques)) {
    for (parameter_desc& p : manifest.parameters)
        params_.push_back({std::move(p)});
}

// Deleting GL objects needs a current context, so the effect must go before its device does.
compiled_effect::~compiled_effect() {
    auto& gl = dev_->gl();
    if (program_)
        gl.glDeleteProgram(program_);
    if (!owned_textures_.empty())
        gl.glDeleteTextures(GLsizei(owned_textures_.size()), owned_textures_.data());
}

// Builds technique t. When it returns false, program_ and chosen_ are unchanged and log tells
// which step failed. A missing shader file throws instead, so restore does not pass over it to the
// next technique.
bool compiled_effect::compile(std::size_t t, const std::string& dir, bool from_resource, std::string& log) {
    auto& gl = dev_->gl();
    const technique_desc& tech = techniques_[t];
    // Both files are read before any GL object exists, so a throw here leaves nothing to delete.
    std::string vs_text = read_source(dir, tech.vertex, from_resource, tech.vertex);
    std::string fs_text = read_source(dir, tech.fragment, from_resource, tech.fragment);
    GLuint vs = compile_shader(gl, GL_VERTEX_SHADER, vs_text, log);
    if (!vs)
        return false;
    GLuint fs = compile_shader(gl, GL_FRAGMENT_SHADER, fs_text, log);
    if (!fs) {
        gl.glDeleteShader(vs);
        return false;
    }
    GLuint program = gl.glCreateProgram();
    gl.glAttachShader(program, vs);
    gl.glAttachShader(program, fs);
    gl.glLinkProgram(program);
    // GL keeps attached shaders until the program is deleted, so from here on only the program
    // needs tracking.
    gl.glDeleteShader(vs);
    gl.glDeleteShader(fs);
    GLint ok = 0;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[4096] = {};
        gl.glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
        log = buffer;
        gl.glDeleteProgram(program);
        return false;
    }
    // Once stored, the program is deleted by the destructor, even if check throws below.
    program_ = program;
    chosen_ = t;
    // A uniform the linked program does not use gets location -1, which begin_pass skips.
    for (param& p : params_)
        p.location = gl.glGetUniformLocation(program, p.desc.name.c_str());
    dev_->check();
    return true;
}

handle compiled_effect::parameter(int index) const {
    if (index < 0 || index >= parameter_count())
        throw std::runtime_error("GL_INVALID_VALUE");
    return handle{index};
}

// Names must match exactly, and the first of two equal names wins. An unknown name gives an empty
// handle, which desc refuses.
handle compiled_effect::parameter_by_name(const std::string& name) const {
    for (std::size_t i = 0; i < params_.size(); ++i)
        if (params_[i].desc.name == name)
            return handle{int(i)};
    return {};
}

// The range check for all handle access: other methods call it even when they ignore its result,
// so that params_ is not indexed with an empty or too large handle.
const parameter_desc& compiled_effect::desc(handle h) const {
    if (!h || h.index >= parameter_count())
        throw std::runtime_error("GL_INVALID_VALUE");
    return params_[std::size_t(h.index)].desc;
}

void compiled_effect::set_float_array(handle h, const float* v, int count) {
    desc(h);
    auto& value = params_[std::size_t(h.index)].desc.value;
    // Fewer values than the parameter holds are allowed and leave the rest as they were: three
    // floats into a float4 keep its fourth. More would write past the vector.
    if (count < 0 || std::size_t(count) > value.size())
        throw std::runtime_error("GL_INVALID_VALUE");
    std::copy(v, v + count, value.begin());
}

void compiled_effect::set_matrix(handle h, const mat4& m) {
    if (desc(h).rows != 4)
        throw std::runtime_error("GL_INVALID_OPERATION");
    set_float_array(h, m.data(), 16);
}

// Ints and bools share the float storage and begin_pass casts them back, so whole numbers are
// exact up to 16777216.
void compiled_effect::set_int(handle h, int v) {
    float f = float(v);
    set_float_array(h, &f, 1);
}

// Stores the GL name without taking ownership; adopt_texture does that.
void compiled_effect::set_texture(handle h, unsigned texture) {
    if (desc(h).type != parameter_type::texture)
        throw std::runtime_error("GL_INVALID_OPERATION");
    params_[std::size_t(h.index)].texture = texture;
}

unsigned compiled_effect::texture(handle h) const {
    desc(h);
    return params_[std::size_t(h.index)].texture;
}

void compiled_effect::adopt_texture(unsigned texture) {
    owned_textures_.push_back(texture);
}

// The pointer stays valid as long as the effect, since the setters overwrite cells and do not
// resize the vector.
const float* compiled_effect::values(handle h) const {
    return desc(h).value.data();
}

int compiled_effect::begin() {
    return 1;
}

// Sends the program, the live parameters and the render state in one go, so a value set after this
// call waits for the next begin_pass.
void compiled_effect::begin_pass(int) {
    auto& gl = dev_->gl();
    const technique_desc& t = techniques_[chosen_];
    gl.glUseProgram(program_);
    int unit = 0;
    for (param& p : params_) {
        if (p.location < 0)
            continue;
        const float* v = p.desc.value.data();
        switch (p.desc.type) {
        case parameter_type::texture:
            // Units are handed out in parameter order, counting only textures the program uses:
            // with locations 3, -1 and 5, the first and third textures take units 0 and 1.
            gl.glActiveTexture(GLenum(GL_TEXTURE0 + unit));
            gl.glBindTexture(GL_TEXTURE_2D, p.texture);
            gl.glUniform1i(p.location, unit++);
            break;
        case parameter_type::int_:
        case parameter_type::bool_:
            gl.glUniform1i(p.location, int(v[0]));
            break;
        case parameter_type::float_:
            if (p.desc.rows == 4)
                gl.glUniformMatrix4fv(p.location, 1, GL_FALSE, v);
            else if (p.desc.columns == 1)
                gl.glUniform1fv(p.location, 1, v);
            else if (p.desc.columns == 2)
                gl.glUniform2fv(p.location, 1, v);
            else if (p.desc.columns == 3)
                gl.glUniform3fv(p.location, 1, v);
            else
                gl.glUniform4fv(p.location, 1, v);
            break;
        }
    }
    gl.glActiveTexture(GL_TEXTURE0);
    if (t.blend) {
        gl.glEnable(GL_BLEND);
        // With destination 0.5, source 0.4 and alpha 0.5, additive gives 0.2 + 0.5 = 0.7 and plain
        // alpha gives 0.2 + 0.25 = 0.45.
        gl.glBlendFunc(GL_SRC_ALPHA, t.additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    } else {
        gl.glDisable(GL_BLEND);
    }
    if (t.depth)
        gl.glEnable(GL_DEPTH_TEST);
    else
        gl.glDisable(GL_DEPTH_TEST);
    gl.glDepthFunc(GL_LEQUAL);
    gl.glDepthMask(t.depth_write ? GL_TRUE : GL_FALSE);
    if (t.cull) {
        // Clockwise faces are the front ones, as with the scene's left-handed matrices.
        gl.glEnable(GL_CULL_FACE);
        gl.glFrontFace(GL_CW);
        gl.glCullFace(GL_BACK);
    } else {
        gl.glDisable(GL_CULL_FACE);
    }
    dev_->check();
}

void compiled_effect::end_pass() {
    auto& gl = dev_->gl();
    // While the mask is off, glClear leaves the depth buffer untouched, so depth writes must be
    // back on before the next clear.
    gl.glDepthMask(GL_TRUE);
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_CULL_FACE);
    gl.glEnable(GL_DEPTH_TEST);
    dev_->check();
}

void compiled_effect::end() {
    dev_->gl().glUseProgram(0);
}

// Only splits the name; nothing is read until restore. "r:rim|fast" gives the built-in source rim
// and technique fast. Without a bar technique_ stays empty, and restore may choose.
effect::effect(resource_registry& registry, const std::string& name) : resource(registry) {
    std::string src = name;
    if (auto bar = name.find('|'); bar != std::string::npos) {
        technique_ = name.substr(bar + 1);
        src = name.substr(0, bar);
    }
    from_resource_ = is_builtin(src);
    source_ = from_resource_ ? src.substr(2) : src;
}

effect::~effect() = default;

// Throws before a successful restore and again after invalidate.
compiled_effect& effect::get() const {
    if (!compiled_)
        throw_bad_pointer();
    return *compiled_;
}

// Builds into a local object and moves it to compiled_ as the last step, so a failure cannot leave
// a half-built effect for get to return.
void effect::restore(device* dev) {
    std::string manifest_text;
    std::string dir;
    if (from_resource_) {
        compiled_.reset();
        manifest_text = read_source({}, source_ + ".fx", true, "r:" + source_);
    } else {
        std::string path = resolve_file(source_);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            throw std::runtime_error("File '" + source_ + "' not found.");
        // Dropped only after the file was found, so a missing file leaves the former effect
        // usable; a failure from here on leaves none.
        compiled_.reset();
        manifest_text = read_source({}, path, false, source_);
        // Shader names in a manifest are relative to the manifest's own folder.
        dir = std::filesystem::path(path).parent_path().string();
    }
    std::unique_ptr<compiled_effect> made(new compiled_effect(*dev, parse_effect_manifest(manifest_text)));
    std::string log;
    bool ok = false;
    if (!technique_.empty()) {
        std::size_t t = 0;
        while (t < made->techniques_.size() && made->techniques_[t].name != technique_)
            ++t;
        if (t == made->techniques_.size())
            throw std::runtime_error("GL_INVALID_VALUE\nno technique '" + technique_ + "'");
        ok = made->compile(t, dir, from_resource_, log);
    } else {
        // The first technique that compiles and links.
        for (std::size_t t = 0; !ok && t < made->techniques_.size(); ++t)
            ok = made->compile(t, dir, from_resource_, log);
    }
    // Each failing technique overwrites log, so the message tells of the last one tried.
    if (!ok)
        throw std::runtime_error("GL_COMPILE_FAILED\n" + log);
    compiled_ = std::move(made);
}

void effect::invalidate(device*) {
    compiled_.reset();
}

// The base restore must come first, as binding goes through get. If one parameter fails to bind,
// the whole effect is dropped, so no caller meets one with some of its textures absent.
void effect_ex::restore(device* dev) {
    effect::restore(dev);
    compiled_effect& e = get();
    try {
        for (int i = 0; i < e.parameter_count(); ++i) {
            handle h = e.parameter(i);
            bind_parameter(dev, h, e.desc(h));
        }
    } catch (...) {
        invalidate(dev);
        throw;
    }
}

void effect_ex::invalidate(device* dev) {
    // After another restore the same index may mean a different parameter, so old handles must not
    // survive.
    for (handle& h : handles_)
        h = {};
    effect::invalidate(dev);
}

// Tells whether the parameter was taken: a texture needs an annotation, a float a known semantic
// in any letter case. If two parameters share a semantic, the later one takes the slot.
bool effect_ex::bind_parameter(device* dev, handle h, const parameter_desc& d) {
    if (d.type == parameter_type::texture && !d.annotations.empty()) {
        load_annotated_texture(dev, h, d);
        return true;
    }
    if (d.type == parameter_type::float_ && !d.semantic.empty()) {
        // The order must match the slot constants, because names[s] fills handles_[s].
        static const char* const names[slot_count] = {
            "ViewPoint", "World", "View", "Projection", "WorldView", "ViewProjection", "WorldViewProjection"};
        for (int s = 0; s < slot_count; ++s)
            if (equal_no_case(d.semantic, names[s])) {
                handles_[s] = h;
                return true;
            }
    }
    return false;
}

void effect_ex::load_annotated_texture(device* dev, handle h, const parameter_desc& d) {
    // The first annotation's value is the image name, whatever the annotation itself is called.
    const std::string& name = d.annotations.front().value;
    try {
        unsigned id = load_texture(*dev, name, registry().image_folder());
        get().adopt_texture(id);
        get().set_texture(h, id);
    } catch (const std::exception& e) {
        throw std::runtime_error("load of texture '" + name + " failed\n" + e.what());
    }
}

// A semantic the effect does not declare leaves its handle empty, and that value is skipped.
void effect_ex::set_view_transforms(const view_state& v) {
    if (handles_[view_point]) {
        const float eye[3] = {v.eye.x, v.eye.y, v.eye.z};
        get().set_float_array(handles_[view_point], eye, 3);
    }
    if (handles_[view])
        get().set_matrix(handles_[view], v.view);
    if (handles_[projection])
        get().set_matrix(handles_[projection], v.projection);
    if (handles_[view_projection])
        get().set_matrix(handles_[view_projection], v.view_projection);
}

// The world matrix stands on the left because vectors are rows here, so it applies first. Products
// are worked out only for handles that want them.
void effect_ex::set_world_transforms(const mat4& w, const view_state& v) {
    if (handles_[world])
        get().set_matrix(handles_[world], w);
    if (handles_[world_view])
        get().set_matrix(handles_[world_view], multiply(w, v.view));
    if (handles_[world_view_projection])
        get().set_matrix(handles_[world_view_projection], multiply(w, v.view_projection));
}

void effect_ex::set_transforms(const mat4& w, const view_state& v) {
    set_view_transforms(v);
    set_world_transforms(w, v);
}

// For callers that have only the combined matrix. View, Projection and WorldView cannot be had
// from vp, so an effect that wants one is refused; a view point keeps its former value.
void effect_ex::set_world_view_projection(const mat4& w, const mat4& vp) {
    if (handles_[world])
        get().set_matrix(handles_[world], w);
    if (handles_[view])
        throw std::runtime_error("cannot set View matrix");
    if (handles_[projection])
        throw std::runtime_error("cannot set Projection matrix");
    if (handles_[world_view])
        throw std::runtime_error("cannot set WorldView matrix");
    if (handles_[view_projection])
        get().set_matrix(handles_[view_projection], vp);
    if (handles_[world_view_projection])
        get().set_matrix(handles_[world_view_projection], multiply(w, vp));
}

} // namespace tarn3d
