// The globe's scene under Mesa's software renderer on a private Xvfb: frame time at 800 × 600 with 0, 300 and
// 3,000 sites and links, parsing the three models, one restore_all; each beside a bare anchor (a frame of
// the earth's sphere alone through a plain shader, a plain number-reading loop over the same text, the
// sphere's buffers made with bare GL calls).
#include <tarn3d/device.h>
#include <tarn3d/entities.h>
#include <tarn3d/layers.h>
#include <tarn3d/mesh.h>

#include <krx/qt/testing/xvfb.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>

namespace {

// The render target, the viewport and both layers take this size. BM_FrameAnchor writes the same
// 4:3 shape as 4.0f / 3 in its projection, so a new shape has to be changed there too.
constexpr int width = 800, height = 600;

// Holds everything a GL call here needs, each member relying on those above it. QGuiApplication
// keeps a reference to argc and uses argv for as long as it lives, so both are members rather than
// locals of the constructor.
struct gl {
    std::unique_ptr<krx::qt::testing::xvfb> server;
    std::unique_ptr<QGuiApplication> app;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<tarn3d::device> dev;
    std::unique_ptr<QOpenGLFramebufferObject> target;
    int argc = 1;
    char name[13] = "globe_bench";
    char* argv[2] = {name, nullptr};
    // Found from the program's own place, not the working directory: /b/bin/globe_bench gives
    // /b/data/TarnGlobe.
    std::string data =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "data" / "TarnGlobe")
            .string();

    // The order matters: the display and the two variables must be set before QGuiApplication
    // picks its platform plug-in, the context must be current before its functions are fetched,
    // and the framebuffer object can only be made in a current context.
    gl() {
        server = std::make_unique<krx::qt::testing::xvfb>();
        server->export_display();
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        QSurfaceFormat::setDefaultFormat(format);
        app = std::make_unique<QGuiApplication>(argc, argv);
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        context->create();
        // Takes the format the context really got, which may differ from the one requested, so
        // that the two can be made current together.
        surface = std::make_unique<QOffscreenSurface>();
        surface->setFormat(context->format());
        surface->create();
        context->makeCurrent(surface.get());
        dev = std::make_unique<tarn3d::device>(
            QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context.get()));
        // Stays bound after the constructor, so the benchmarks draw into this image and its depth
        // buffer rather than into the offscreen surface.
        target = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
        target->bind();
    }
    QOpenGLFunctions_3_3_Core& f() { return dev->gl(); }
    void begin() {
        f().glViewport(0, 0, width, height);
        f().glClearColor(0, 0, 0, 1);
        f().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

// Built on the first call, which each benchmark that needs it makes before its loop, so starting
// the X server and Qt is never timed. The context is current only on the thread that made that
// call.
gl& context() {
    static gl* g = new gl; // left to the end of the process with the X server
    return *g;
}

// Sites form a chain with a link from each to the one before, so n sites give n - 1 links: 300
// give 299, and 0 give none. Only the frames are timed; the scene is built and restored before the
// loop.
void BM_Frame(benchmark::State& state) {
    gl& g = context();
    const int n = int(state.range(0));
    {
        tarn3d::resource_registry registry(g.data);
        // Every site's icon_size and every link's link_width point at this one float, so it has to
        // outlive the drawing.
        float symbol = 0.05f;
        tarn3d::planet_visual planet;
        planet.set_up(registry);
        tarn3d::star_layer stars;
        stars.create(registry);
        tarn3d::main_layer main;
        main.add(&planet);
        std::vector<std::unique_ptr<tarn3d::surface_entity>> sites;
        std::vector<hlmr::ref_ptr<tarn3d::link_visual>> links;
        for (int i = 0; i < n; ++i) {
            auto s = std::make_unique<tarn3d::surface_entity>(registry);
            // Spreads the sites without random numbers, so each run draws the same scene. Latitude
            // stays within 1.2 radians of the equator and longitude runs from -pi up to pi: i = 1
            // gives about 0.43 and -2.53.
            s->latitude = float(std::sin(i * 0.37) * 1.2);
            s->longitude = float(std::fmod(i * 0.61, 2 * std::numbers::pi) - std::numbers::pi);
            s->icon_size = &symbol;
            s->ring_scale = 0.75f;
            s->set_ring_colour({float(i % 2), float((i + 1) % 2), 0, 0});
            if (i > 0) {
                // The new site is not in the vector yet, so back() is still the previous one.
                const auto& p = *sites.back();
                links.push_back(registry.find_or_create<tarn3d::link_visual>(
                    tarn3d::link_key(p.longitude, p.latitude, s->longitude, s->latitude)));
                links.back()->link_width = &symbol;
                main.add(links.back().get());
            }
            main.add(s.get());
            // Moves only the pointer: the address main was given stays good, even when the vector
            // grows.
            sites.push_back(std::move(s));
        }
        main.resize(width, height);
        stars.resize(width, height);
        tarn3d::mat4 view = tarn3d::look_at_lh({0, 0, 3}, {0, 0, 0}, {0, 1, 0});
        main.set_view(view);
        stars.set_view(view);
        // A fixed moment, so the lighting does not depend on when the benchmark runs.
        main.light_direction = tarn3d::sun_light_direction({2005, 3, 20, 12, 0, 0});
        // Comes after all sites and links exist, so that this one call covers them and no upload
        // falls into the timed frames.
        registry.restore_all(g.dev.get());
        auto frame = [&]() {
            g.begin();
            stars.draw(*g.dev);
            // Drops the depth the stars may have written, so they cannot hide any part of the
            // globe drawn after them.
            g.f().glClear(GL_DEPTH_BUFFER_BIT);
            main.draw(*g.dev);
            // GL calls may return before their work is done; waiting here makes the time that of a
            // finished frame.
            g.f().glFinish();
        };
        frame(); // the renderer compiles its shaders on their first use
        for (auto _ : state)
            frame();
        // The entities go while the registry they were built with still stands. main was given
        // their addresses, so it must not be drawn after this.
        sites.clear();
    }
    state.counters["sites"] = n;
}
// Wall time, because a software renderer can work on threads of its own, which the calling
// thread's CPU time would miss.
BENCHMARK(BM_Frame)->Arg(0)->Arg(300)->Arg(3000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the earth's sphere alone through a bare shader, no registry, no effects.
void BM_FrameAnchor(benchmark::State& state) {
    gl& g = context();
    auto& f = g.f();
    tarn3d::earth_mesh m = tarn3d::make_earth();
    // The projection gives depths from 0 to w while GL clips from -w to w, hence 2z - w: z = 0
    // becomes -w and z = w stays w.
    const char* vs =
        "#version 330 core\nuniform mat4 m; layout(location = 0) in vec3 p;\n"
        "void main() { vec4 c = m * vec4(p, 1.0); gl_Position = vec4(c.xy, 2.0 * c.z - c.w, c.w); }\n";
    const char* fs = "#version 330 core\nout vec4 o; void main() { o = vec4(0.2, 0.3, 0.8, 1.0); }\n";
    GLuint program = f.glCreateProgram();
    for (auto [kind, text] : {std::pair{GLenum(GL_VERTEX_SHADER), vs}, {GLenum(GL_FRAGMENT_SHADER), fs}}) {
        GLuint s = f.glCreateShader(kind);
        f.glShaderSource(s, 1, &text, nullptr);
        f.glCompileShader(s);
        f.glAttachShader(program, s);
        // Only marks the shader: it lives on while attached to the program.
        f.glDeleteShader(s);
    }
    f.glLinkProgram(program);
    GLuint vao = 0, buffers[2];
    f.glGenVertexArrays(1, &vao);
    // The core profile draws only with a vertex array bound. It also records the attribute layout
    // and the index buffer, so both are set once here and the frames bind neither.
    f.glBindVertexArray(vao);
    f.glGenBuffers(2, buffers);
    f.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * 44), m.vertices.data(), GL_STATIC_DRAW);
    f.glEnableVertexAttribArray(0);
    // A vertex takes 44 bytes and starts with its position; the other 32 bytes are skipped. The 44
    // here, in the upload above and in BM_RestoreAllAnchor must follow the vertex type of
    // make_earth.
    f.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 44, nullptr);
    f.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    f.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 2), m.indices.data(),
                   GL_STATIC_DRAW);
    tarn3d::mat4 vp = tarn3d::multiply(tarn3d::look_at_lh({0, 0, 3}, {0, 0, 0}, {0, 1, 0}),
                                       tarn3d::perspective_fov_lh(0.785f, 4.0f / 3, 1, 10));
    auto frame = [&]() {
        g.begin();
        f.glEnable(GL_DEPTH_TEST);
        f.glUseProgram(program);
        f.glUniformMatrix4fv(f.glGetUniformLocation(program, "m"), 1, GL_FALSE, vp.data());
        // The sphere is 40 strips of 162 two-byte indices, so strip s starts at byte s * 324:
        // strip 2 at 648. The mesh must hold at least 6,480 indices in that order.
        for (int s = 0; s < 40; ++s)
            f.glDrawElements(GL_TRIANGLE_STRIP, 162, GL_UNSIGNED_SHORT,
                             reinterpret_cast<const void*>(std::size_t(s) * 324));
        f.glFinish();
    };
    frame(); // the renderer compiles its shaders on their first use
    for (auto _ : state)
        frame();
    f.glBindVertexArray(0);
    f.glDeleteBuffers(2, buffers);
    f.glDeleteVertexArrays(1, &vao);
    f.glDeleteProgram(program);
}
BENCHMARK(BM_FrameAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

// Asks context() for the folder, which brings up the whole GL set-up even for the parsing
// benchmarks. A file that cannot be opened yields an empty text.
std::vector<std::string> model_texts() {
    std::vector<std::string> texts;
    for (const char* name : {"KRX3D_ANTENNA", "KRX3D_NETWORK", "KRX3D_PANEL"}) {
        std::ifstream in(context().data + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        texts.push_back(s.str());
    }
    return texts;
}

// One iteration parses all three texts; reading them from disk is left out.
void BM_ParseMeshes(benchmark::State& state) {
    auto texts = model_texts();
    for (auto _ : state)
        for (const std::string& t : texts)
            benchmark::DoNotOptimize(tarn3d::parse_mesh(t, false).vertices.size());
}
BENCHMARK(BM_ParseMeshes);

// The anchor: every number of the same texts read with from_chars in a plain loop.
void BM_ParseMeshesAnchor(benchmark::State& state) {
    auto texts = model_texts();
    for (auto _ : state)
        for (const std::string& t : texts) {
            float sum = 0;
            const char* p = t.data();
            const char* end = p + t.size();
            while (p < end) {
                float v;
                // from_chars skips no blanks, so a failure moves on one character: "1.5 -2" adds
                // 1.5, fails on the blank, then adds -2. The sum serves only to keep the reads
                // from being optimised away.
                auto r = std::from_chars(p, end, v);
                if (r.ec == std::errc()) {
                    sum += v;
                    p = r.ptr;
                } else {
                    ++p;
                }
            }
            benchmark::DoNotOptimize(sum);
        }
}
BENCHMARK(BM_ParseMeshesAnchor);

// One restore_all of a view's resources: effects, the earth and its images, stars, grid, lines, ring, the
// site model and 100 links.
void BM_RestoreAll(benchmark::State& state) {
    gl& g = context();
    for (auto _ : state) {
        // Each pass needs a fresh registry with nothing restored yet, so building it and tearing
        // it down both happen with the timer paused.
        state.PauseTiming();
        {
            tarn3d::resource_registry registry(g.data);
            tarn3d::planet_visual planet;
            planet.set_up(registry);
            tarn3d::star_layer stars;
            stars.create(registry);
            tarn3d::surface_entity site(registry);
            std::vector<hlmr::ref_ptr<tarn3d::link_visual>> links;
            // The far end's longitude runs from 0.01 to 2.98, so the 100 keys differ and
            // find_or_create makes a visual for each instead of handing back an earlier one.
            for (int i = 0; i < 100; ++i)
                links.push_back(registry.find_or_create<tarn3d::link_visual>(
                    tarn3d::link_key(0, 0, float(i) * 0.03f + 0.01f, 0.2f)));
            state.ResumeTiming();
            registry.restore_all(g.dev.get());
            g.f().glFinish();
            state.PauseTiming();
        }
        // The timer has to run again before the loop ends, since the library stops it itself after
        // the last pass.
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RestoreAll)->Unit(benchmark::kMillisecond)->UseRealTime();

// The anchor: the earth's sphere and the grid uploaded with bare GL calls.
void BM_RestoreAllAnchor(benchmark::State& state) {
    gl& g = context();
    auto& f = g.f();
    // Both meshes are computed once, outside the loop; a pass times the four uploads and the
    // deletion of the buffers.
    tarn3d::earth_mesh m = tarn3d::make_earth();
    tarn3d::grid_mesh grid = tarn3d::make_grid();
    for (auto _ : state) {
        GLuint b[4];
        f.glGenBuffers(4, b);
        f.glBindBuffer(GL_ARRAY_BUFFER, b[0]);
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.vertices.size() * 44), m.vertices.data(),
                       GL_STATIC_DRAW);
        f.glBindBuffer(GL_ARRAY_BUFFER, b[1]);
        // Index data goes through GL_ARRAY_BUFFER as well: a buffer's storage does not depend on
        // the target, and the element target would need a vertex array bound. The earth's indices
        // take 2 bytes, the grid's 4.
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m.indices.size() * 2), m.indices.data(), GL_STATIC_DRAW);
        f.glBindBuffer(GL_ARRAY_BUFFER, b[2]);
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.vertices.size() * 12), grid.vertices.data(),
                       GL_STATIC_DRAW);
        f.glBindBuffer(GL_ARRAY_BUFFER, b[3]);
        f.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(grid.indices.size() * 4), grid.indices.data(),
                       GL_STATIC_DRAW);
        f.glFinish();
        f.glDeleteBuffers(4, b);
    }
}
BENCHMARK(BM_RestoreAllAnchor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
