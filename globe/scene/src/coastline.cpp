/*
 * Reads polygons from a binary coastline file and draws their outlines as line strips on the unit
 * globe. restore loads the file, converts each polygon it keeps into points on the sphere and
 * gives it a vertex array and buffer of its own; draw then only binds and draws these. The GL
 * names belong to the device kept in dev_, so restore must come before draw, and invalidate must
 * run while the context still exists.
 */
#include <tarn3d/coastline.h>
#include <tarn3d/device.h>
#include <tarn3d/scene.h>

#include <QOpenGLFunctions_3_3_Core>

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tarn3d {

namespace {

// Big-endian, independent of the host's byte order. Each byte is widened to unsigned before its
// shift, so a top byte of 0x80 or more reaches the sign bit without signed overflow: 00 00 01 02
// gives 258, FF FF FF FF gives -1.
std::int32_t be32(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 |
                        p[3]);
}
std::int16_t be16(const unsigned char* p) {
    return std::int16_t(std::uint16_t(p[0] << 8 | p[1]));
}

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::vector<coastline_polygon> load_coastline(const std::string& path) {
    std::unique_ptr<std::FILE, file_closer> f(std::fopen(resolve_file(path).c_str(), "rb"));
    if (!f)
        throw std::runtime_error("unable to open file");
    // The file's size is measured first so that each polygon's point count can be checked against
    // the bytes that remain.
    std::fseek(f.get(), 0, SEEK_END);
    long size = std::ftell(f.get());
    std::fseek(f.get(), 0, SEEK_SET);
    std::vector<coastline_polygon> out;
    while (!std::feof(f.get())) {
        unsigned char h[40];
        std::size_t got = std::fread(h, 1, sizeof h, f.get());
        if (got < sizeof h || std::feof(f.get()))
            break; // a trailing partial header
        coastline_polygon p;
        // The order here is the order in the file: nine 32-bit fields fill bytes 0 to 35, and the
        // two 16-bit ones at 36 and 38 complete the 40-byte header.
        std::int32_t* fields[9] = {&p.id,    &p.n,     &p.level, &p.west,   &p.east,
                                   &p.south, &p.north, &p.area,  &p.version};
        for (int i = 0; i < 9; ++i)
            *fields[i] = be32(h + 4 * i);
        p.greenwich = be16(h + 36);
        p.source = be16(h + 38);
        long left = size - std::ftell(f.get());
        // Checked before the buffer is sized, since a negative or oversized count would ask for a
        // huge allocation. The product is taken in 64 bits: 600000000 points need 4800000000
        // bytes, which 32 bits can't hold.
        if (p.n < 0 || std::int64_t(p.n) * 8 > left)
            throw std::runtime_error("bad point count " + std::to_string(p.n) + " in polygon " +
                                     std::to_string(p.id));
        std::vector<unsigned char> raw(std::size_t(p.n) * 8);
        if (std::fread(raw.data(), 1, raw.size(), f.get()) != raw.size())
            throw std::runtime_error("bad point count " + std::to_string(p.n) + " in polygon " +
                                     std::to_string(p.id));
        p.points.resize(std::size_t(p.n) * 2);
        for (std::size_t i = 0; i < std::size_t(p.n); ++i) {
            std::int32_t x = be32(&raw[i * 8]), y = be32(&raw[i * 8 + 4]);
            // A longitude past the polygon's east bound moves back by one full turn: with east at
            // 20000000, an x of 350000000 becomes -10000000, that is 350° becomes -10°.
            if (x > p.east)
                x -= 360000000;
            p.points[2 * i] = x;
            p.points[2 * i + 1] = y;
        }
        out.push_back(std::move(p));
        // The end-of-file test before the next header: peek so that an exact end stops here.
        int c = std::fgetc(f.get());
        if (c == EOF)
            break;
        // The byte read by the peek is the first of the next header, so it has to go back.
        std::ungetc(c, f.get());
    }
    return out;
}

// Coordinates are in millionths of a degree, and 5.5555556e-9 is 1 / 180000000: a y of 90000000
// gives a latitude of pi / 2, the north pole.
vec3 coastline_point(std::int32_t x, std::int32_t y) {
    const float pi = 3.14159265358979323846f;
    float lat = float(y) * pi * 5.5555556e-9f;
    float lon = float(x) * pi * 5.5555556e-9f;
    return globe_point(lat, lon);
}

coastline_visual::coastline_visual(resource_registry& registry, const std::string& path)
    : resource(registry), path_(path) {}

coastline_visual::~coastline_visual() {
    drop_strips();
}

// Deletes through the device that made the strips, whose context must be current. With no device
// the list is just cleared, so calling this again after invalidate does nothing.
void coastline_visual::drop_strips() {
    if (dev_ && !strips_.empty()) {
        auto& gl = dev_->gl();
        for (strip& s : strips_) {
            if (s.vao)
                gl.glDeleteVertexArrays(1, &s.vao);
            if (s.vbo)
                gl.glDeleteBuffers(1, &s.vbo);
        }
    }
    strips_.clear();
}

void coastline_visual::restore(device* dev) {
    // Loading comes first: a missing or malformed file raises while the present strips and dev_
    // are still untouched.
    std::vector<coastline_polygon> map = load_coastline(path_);
    if (!shaders_)
        shaders_ = std::make_unique<inline_shaders>();
    shaders_->compile(*dev);
    // Must precede the change of dev_, because the old strips are deleted through the old device.
    drop_strips();
    dev_ = dev;
    auto& gl = dev->gl();
    for (const coastline_polygon& p : map) {
        // Polygons above level 1 are parsed but get no buffers, so neither draw nor drawn sees
        // them.
        if (p.level > 1)
            continue;
        std::vector<vec3> points;
        points.reserve(std::size_t(p.n));
        for (std::size_t i = 0; i < std::size_t(p.n); ++i)
            points.push_back(coastline_point(p.points[2 * i], p.points[2 * i + 1]));
        strip s;
        s.n = p.n;
        gl.glGenVertexArrays(1, &s.vao);
        gl.glBindVertexArray(s.vao);
        gl.glGenBuffers(1, &s.vbo);
        gl.glBindBuffer(GL_ARRAY_BUFFER, s.vbo);
        gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(points.size() * sizeof(vec3)), points.data(),
                        GL_STATIC_DRAW);
        gl.glEnableVertexAttribArray(0);
        // Three packed floats per vertex, 12 bytes apart. The vertex array records this together
        // with the buffer, which is why draw needs to bind nothing else.
        gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 12, nullptr);
        strips_.push_back(s);
    }
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    dev->check();
}

void coastline_visual::invalidate(device*) {
    drop_strips();
    dev_ = nullptr;
    if (shaders_)
        shaders_->release();
}

std::vector<int> coastline_visual::drawn() const {
    std::vector<int> n;
    for (const strip& s : strips_)
        n.push_back(s.n);
    return n;
}

void coastline_visual::draw(device& dev, const mat4& vp) {
    // shaders_ is first created in restore, so drawing before that raises "Bad pointer".
    if (!shaders_)
        throw_bad_pointer();
    shaders_->use(dev, vp);
    shaders_->set_diffuse(dev, {1, 1, 0, 0});
    auto& gl = dev.gl();
    for (const strip& s : strips_) {
        gl.glBindVertexArray(s.vao);
        // A strip of n points gives n - 1 segments; the last point is not joined to the first
        // unless the file repeats it.
        gl.glDrawArrays(GL_LINE_STRIP, 0, s.n);
    }
    gl.glBindVertexArray(0);
    gl.glUseProgram(0);
    dev.check();
}

} // namespace tarn3d
