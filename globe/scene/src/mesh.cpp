/*
 * Loads meshes from a line-based text format and draws them with a shared effect. A mesh name
 * carries option letters and a source; restore reads that source, has parse_mesh turn the text
 * into vertices, indices and parts, then applies normalization, works out a bounding sphere and
 * uploads the buffers. Parsing is layered: line_reader cuts lines, split finds keyword and
 * argument, scan reads numbers, and bad input is reported by throwing. The device data lives in
 * buffers_, which restore fills and invalidate releases, so draw needs a restore before it.
 */
#include <tarn3d/mesh.h>
#include <tarn3d/view_state.h>

#include "gl_mesh.h"

#include <krx/platform/path.h>
#include <win/message.h>

#include <QOpenGLFunctions_3_3_Core>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tarn3d {

namespace {

bool same_word(std::string_view a, std::string_view b) {
    return equal_no_case(std::string(a), std::string(b));
}

// Walks the text without copying it as a whole, so the string passed in must outlive the reader.
struct line_reader {
    const std::string& text;
    std::size_t pos = 0;
    // False at the end of the text.
    bool next(std::string& line) {
        if (pos >= text.size())
            return false;
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos)
            end = text.size();
        // Keeps at most 255 characters of a line. The rest is dropped, not returned as a further
        // line, because pos moves on to the real line end.
        line.assign(text, pos, std::min<std::size_t>(end - pos, 255));
        pos = end;
        if (pos < text.size()) {
            char first = text[pos++];
            // Takes CR LF and LF CR as one line end, while two equal characters are two ends.
            // "a\n\nb" thus gives "a", "" and "b".
            char pair = first == '\r' ? '\n' : '\r';
            if (pos < text.size() && text[pos] == pair)
                ++pos;
        }
        return true;
    }
};

// The keyword and its argument; false for a blank or comment line.
bool split(const std::string& line, std::string_view& keyword, std::string_view& argument) {
    // Both results are views into line, so they become invalid as soon as the next line is read
    // into it.
    std::string_view s(line);
    std::size_t i = s.find_first_not_of(" \t");
    if (i == std::string_view::npos || s[i] == ';')
        return false;
    s.remove_prefix(i);
    std::size_t k = s.find_first_of(" \t");
    keyword = s.substr(0, k);
    argument = k == std::string_view::npos ? std::string_view() : s.substr(k);
    std::size_t a = argument.find_first_not_of(" \t");
    // Blanks before the argument are removed but those after it stay, which matters for callers
    // that compare the whole argument.
    argument = a == std::string_view::npos ? std::string_view() : argument.substr(a);
    return true;
}

// Up to max numbers separated by blanks, without the locale, as scanf would take them.
template <class T>
int scan(std::string_view s, T* out, int max) {
    int n = 0;
    const char* p = s.data();
    const char* end = p + s.size();
    while (n < max) {
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
        // from_chars does not accept a leading plus sign, so it is skipped by hand.
        if (p < end && *p == '+')
            ++p;
        auto r = std::from_chars(p, end, out[n]);
        // Stops at the first thing that is not a number and reports how many were read: "1.5 +2 x"
        // with max 3 gives 2. Text after max numbers is ignored.
        if (r.ec != std::errc())
            break;
        p = r.ptr;
        ++n;
    }
    return n;
}

} // namespace

mesh_data parse_mesh(const std::string& text, bool flip) {
    mesh_data m;
    line_reader in{text};
    std::string line;
    std::string_view keyword, argument;
    // Moves to the next line with content, skipping blank and comment lines. It replaces keyword
    // and argument, so any use of the old values has to come before the call.
    auto next_line = [&]() {
        while (in.next(line))
            if (split(line, keyword, argument))
                return true;
        return false;
    };
    if (!next_line() || !same_word(keyword, "version") || argument != "0")
        throw std::runtime_error("unexpected file version");
    if (!next_line() || !same_word(keyword, "begin") || !same_word(argument, "icon"))
        throw std::runtime_error("expected a mesh as only content of icon file!");

    // Declared outside the part loop, so a part that sets no colour inherits the one from the part
    // before it, and the first part starts from black.
    vec4 diffuse{0, 0, 0, 1}, specular{0, 0, 0, 1};
    std::size_t part_first = 0;
    bool in_part = false;
    std::vector<int> face_numbers;
    // Turns the indices added since part_first into one draw command. A part has one colour pair,
    // the last one read before closing. A part without faces is dropped, and a second call does
    // nothing because in_part is already false.
    auto close_part = [&]() {
        if (!in_part)
            return;
        in_part = false;
        std::size_t count = m.indices.size() - part_first;
        if (count == 0)
            return;
        // low starts above every valid index so that the first one replaces it. For indices 4 5 6
        // 4 6 7 the command gets 2 triangles, lowest vertex 4 and a vertex count of 4.
        std::uint32_t low = std::uint32_t(m.vertices.size()), high = 0;
        for (std::size_t i = part_first; i < m.indices.size(); ++i) {
            low = std::min<std::uint32_t>(low, m.indices[i]);
            high = std::max<std::uint32_t>(high, m.indices[i]);
        }
        m.parts.push_back(
            {diffuse, specular, {0x0004, int(count / 3), 0, int(low), int(high - low + 1), int(part_first)}});
    };
    auto colour = [&](vec4& c) {
        float v[3];
        if (scan(argument, v, 3) < 3)
            throw std::runtime_error("unexpected format of color");
        c = {v[0], v[1], v[2], 1};
    };
    while (next_line()) {
        if (same_word(keyword, "end"))
            break;
        if (same_word(keyword, "vertex")) {
            float v[6];
            if (scan(argument, v, 6) < 6)
                throw std::runtime_error("invalid vertex format!");
            // Indices are stored in 16 bits, so 65535 is the highest vertex that a face can name.
            if (m.vertices.size() == 65536)
                throw std::runtime_error("too many vertices");
            vec3 p{v[0], v[1], v[2]};
            // The first vertex starts the box. Growing it from a zero box would wrongly pull in
            // the origin.
            if (m.vertices.empty()) {
                m.box_min = m.box_max = p;
            } else {
                m.box_min = {std::min(m.box_min.x, p.x), std::min(m.box_min.y, p.y),
                             std::min(m.box_min.z, p.z)};
                m.box_max = {std::max(m.box_max.x, p.x), std::max(m.box_max.y, p.y),
                             std::max(m.box_max.z, p.z)};
            }
            m.vertices.push_back({p, {v[3], v[4], v[5]}});
        } else if (same_word(keyword, "begin") && same_word(argument, "part")) {
            // The previous part must be closed before the new part's colours are read, since
            // close_part takes the current diffuse and specular.
            close_part();
            in_part = true;
            part_first = m.indices.size();
            while (next_line()) {
                if (same_word(keyword, "end"))
                    break;
                if (same_word(keyword, "diffuse")) {
                    colour(diffuse);
                } else if (same_word(keyword, "specular")) {
                    colour(specular);
                } else if (same_word(keyword, "face")) {
                    int f[4];
                    int n = scan(argument, f, 4);
                    if (n != 3 && n != 4)
                        throw std::runtime_error("unexpected index count in face");
                    // Checked against the vertices read so far, so a face has to come after the
                    // vertices it uses. This also keeps the cast to 16 bits lossless.
                    for (int i = 0; i < n; ++i)
                        if (f[i] < 0 || std::size_t(f[i]) >= m.vertices.size())
                            throw std::runtime_error("face refers to vertex " + std::to_string(f[i]) +
                                                     " of " + std::to_string(m.vertices.size()));
                    auto triangle = [&](int a, int b, int c) {
                        // Swapping the last two corners reverses the winding while keeping the
                        // first corner.
                        m.indices.push_back(std::uint16_t(a));
                        m.indices.push_back(std::uint16_t(flip ? c : b));
                        m.indices.push_back(std::uint16_t(flip ? b : c));
                    };
                    triangle(f[0], f[1], f[2]);
                    // A quad is split along the diagonal from its first corner: 4 5 6 7 becomes 4
                    // 5 6 and 4 6 7, or 4 6 5 and 4 7 6 when flipped.
                    if (n == 4)
                        triangle(f[0], f[2], f[3]);
                }
            }
        }
    }
    close_part();
    return m;
}

mesh_name parse_mesh_name(const std::string& name) {
    mesh_name n;
    auto colon = name.find(':');
    if (colon == std::string::npos) {
        n.source = name;
        return n;
    }
    // Letters before the first colon are options in any order, and other letters are ignored.
    // "rn:box" sets from_resource and normalize and leaves "box" as the source.
    for (char c : name.substr(0, colon)) {
        n.from_resource |= c == 'r';
        n.normalize |= c == 'n';
        n.flip |= c == 'f';
    }
    n.source = name.substr(colon + 1);
    return n;
}

// Claims the parameters that draw sets itself, matching type and semantic, and passes the rest to
// effect_ex. A handle that is never matched is skipped in draw.
bool mesh::effect::bind_parameter(device* dev, handle h, const parameter_desc& d) {
    if (d.type == parameter_type::bool_ && equal_no_case(d.semantic, "Selected")) {
        selected = h;
        return true;
    }
    if (d.type == parameter_type::float_) {
        for (auto [semantic, slot] : {std::pair<const char*, handle*>{"LightDir", &light_dir},
                                      {"Diffuse", &diffuse},
                                      {"Specular", &specular}})
            if (equal_no_case(d.semantic, semantic)) {
                *slot = h;
                return true;
            }
    }
    return effect_ex::bind_parameter(dev, h, d);
}

namespace {

[[noreturn]] void file_error(int error) {
    // Maps errno values to system error codes so that message_text can supply the wording.
    // Characters outside ASCII become '?', and a null or empty text falls back to a fixed message.
    DWORD code = error == ENOENT ? 2 : error == EACCES ? 5 : error == ENOTDIR ? 3 : 30; // ERROR_READ_FAULT
    const char16_t* text = krx::platform::message_text(code);
    std::string out;
    for (const char16_t* p = text; p && *p; ++p)
        out += char(*p < 0x80 ? *p : '?');
    throw std::runtime_error(out.empty() ? "unknown error" : out);
}

std::string read_mesh_file(const std::string& path) {
    // Cleared so that an old error is not reported if opening the stream fails without setting
    // errno.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        file_error(errno ? errno : ENOENT);
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad())
        file_error(EIO);
    return s.str();
}

} // namespace

mesh::mesh(resource_registry& registry, const std::string& name)
    : resource(registry), name_(parse_mesh_name(name)) {
    effect_ = registry.find_or_create<effect>("r:FX_KRX3D");
}

mesh::~mesh() = default;

void mesh::restore(device* dev) {
    // Emptied first and filled again in the last step, so a restore that throws leaves no parts to
    // draw.
    parts_.clear();
    std::string text;
    if (name_.from_resource) {
        std::string path = resolve_file(registry().data_folder() + "/" + name_.source);
        std::ifstream probe(path, std::ios::binary);
        if (registry().data_folder().empty() || !probe)
            throw std::runtime_error("failed to locate resource!");
        text = read_mesh_file(path);
    } else {
        text = read_mesh_file(resolve_file(name_.source));
    }
    mesh_data m = parse_mesh(text, name_.flip);
    vec3 c = (m.box_min + m.box_max) * 0.5f;
    if (name_.normalize) {
        vec3 extent = m.box_max - m.box_min;
        float largest = std::max({extent.x, extent.y, extent.z});
        // Scales the longest side of the box to 1: a box of 2 x 4 x 1 gets s = 0.25 and becomes
        // 0.5 x 1 x 0.25. A mesh without extent keeps its scale.
        float s = largest > 0 ? 1 / largest : 1;
        for (link_vertex& v : m.vertices) {
            v.position = (v.position - c) * s;
            // Mirrors the mesh in z, so the normals have to follow. The indices stay as they are;
            // their order is decided by the flip option alone.
            v.position.z = -v.position.z;
            v.normal.z = -v.normal.z;
        }
        // The vertices are now centred on the origin, and the radius below must be measured from
        // there.
        c = {};
    }
    float r = 0;
    for (const link_vertex& v : m.vertices)
        r = std::max(r, length(v.position - c));
    center_ = c;
    radius_ = r;
    if (!buffers_)
        buffers_ = std::make_unique<gl_mesh>();
    // Each vertex is 24 bytes: a position of three floats at offset 0 and a normal of three floats
    // at offset 12. Indices take 2 bytes each.
    buffers_->upload(*dev, m.vertices.data(), m.vertices.size() * sizeof(link_vertex), 24,
                     {{0, 3, 0}, {1, 3, 12}}, m.indices.data(), m.indices.size() * 2);
    vertex_count_ = m.vertices.size();
    parts_ = std::move(m.parts);
}

void mesh::invalidate(device*) {
    if (buffers_)
        buffers_->release();
}

void mesh::draw(vec3 light, device& dev, const view_state& v, const mat4* first, const mat4* end,
                bool selected) {
    effect& e = *effect_;
    compiled_effect& c = e.get();
    if (!buffers_ || !buffers_->made())
        throw_bad_pointer();
    if (e.light_dir) {
        const float l[3] = {light.x, light.y, light.z};
        c.set_float_array(e.light_dir, l, 3);
    }
    if (e.selected)
        c.set_int(e.selected, selected ? 1 : 0);
    e.set_view_transforms(v);
    buffers_->bind();
    auto& gl = dev.gl();
    int passes = c.begin();
    for (int p = 0; p < passes; ++p) {
        for (const mesh_part& part : parts_) {
            if (e.diffuse)
                c.set_float_array(e.diffuse, &part.diffuse.x, 4);
            if (e.specular)
                c.set_float_array(e.specular, &part.specular.x, 4);
            // Draws the part once for each matrix in the half-open range from first to end.
            for (const mat4* w = first; w != end; ++w) {
                e.set_world_transforms(*w, v);
                c.begin_pass(p); // commits the values
                gl.glDrawElements(GL_TRIANGLES, part.command.primitive_count * 3, GL_UNSIGNED_SHORT,
                                  reinterpret_cast<const void*>(std::size_t(part.command.first_index) * 2));
            }
        }
        c.end_pass();
    }
    c.end();
    buffers_->unbind();
    dev.check();
}

} // namespace tarn3d
