/*
 * Sets up a display, a Qt application and a GL device for the tests, and draws their frames into a
 * framebuffer that is read back as an image. The first SetUp builds the shared state, later tests
 * reuse it, and the global environment ends it after the last test. Each test also gets its own
 * scratch folder as the current directory. A frame runs from begin_frame, which binds the target,
 * through the test's drawing to end_frame, which reads and releases it.
 */
#include "gl_fixture.h"

#include <krx/qt/testing/xvfb.h>
#include <krx/testing/scratch.h>

#include <QApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>
#include <QSurfaceFormat>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

// The leak checker reads these at exit (tests/leak_suppressions.txt).
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer finds this function by its unmangled name, so both the name and the C linkage
    // must stay.
    return KRX_TARN3D_LEAK_SUPPRESSIONS;
}

namespace {

struct gl_state {
    std::unique_ptr<krx::qt::testing::xvfb> server;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QOpenGLContext> context;
    std::unique_ptr<QOffscreenSurface> surface;
    std::unique_ptr<tarn3d::device> device;
    // QApplication keeps referring to argc and argv for its whole life, so they are members here
    // and not locals of the constructor.
    int argc = 1;
    char name[16] = "tarn3d_test";
    char* argv[2] = {name, nullptr};

    gl_state() {
        // Mesa's driver stays loaded to the end, so that the leak checker can name its frames.
        ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
        server = std::make_unique<krx::qt::testing::xvfb>();
        // DISPLAY and the variables below must be set before QApplication is constructed, since
        // that is when Qt loads its platform plugin and connects to the X server.
        server->export_display();
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        ::setenv("QT_XCB_GL_INTEGRATION", "xcb_glx", 1);
        QSurfaceFormat format;
        format.setVersion(3, 3);
        format.setProfile(QSurfaceFormat::CoreProfile);
        format.setDepthBufferSize(24);
        QSurfaceFormat::setDefaultFormat(format);
        app = std::make_unique<QApplication>(argc, argv);
        context = std::make_unique<QOpenGLContext>();
        context->setFormat(format);
        // A throw here skips ~gl_state, but the members already made are destroyed in reverse
        // order of declaration. state() stays empty, so the next GL test tries again from the
        // start.
        if (!context->create())
            throw std::runtime_error("no GL context");
        surface = std::make_unique<QOffscreenSurface>();
        // The surface takes the format the context really got, which may differ from the one
        // requested, so that the two are compatible in makeCurrent.
        surface->setFormat(context->format());
        surface->create();
        if (!context->makeCurrent(surface.get()))
            throw std::runtime_error("cannot make the GL context current");
        auto* f = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context.get());
        if (!f)
            throw std::runtime_error("no GL 3.3 core functions");
        device = std::make_unique<tarn3d::device>(f);
    }
    ~gl_state() {
        context->doneCurrent();
        // Runs against the order of construction: the device goes before the context that owns its
        // GL functions, and the application before the X server it is connected to.
        device.reset();
        surface.reset();
        context.reset();
        app.reset();
        server.reset();
    }
};

std::unique_ptr<gl_state>& state() {
    // Empty until the first GL test, so a run that selects none starts no X server.
    static std::unique_ptr<gl_state> s;
    return s;
}

// Ends the GL state before the program's statics go.
struct gl_environment : ::testing::Environment {
    void TearDown() override { state().reset(); }
};
// GoogleTest takes ownership of the environment. The variable exists only so that the registration
// runs during static initialisation, before the tests start.
[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new gl_environment);

} // namespace

// Defined here because the header only forward-declares the types its unique_ptr members hold, and
// deleting them needs the full types.
GlTest::GlTest() = default;
GlTest::~GlTest() = default;

void GlTest::SetUp() {
    if (!state())
        state() = std::make_unique<gl_state>();
    scratch_ = std::make_unique<krx::testing::scratch_dir>("tarn3d");
    old_folder_ = std::filesystem::current_path().string();
    std::filesystem::current_path(scratch_->path());
}

void GlTest::TearDown() {
    // The framebuffer is freed while the shared context still exists, and the old folder is
    // restored before the scratch folder's object goes.
    target_.reset();
    std::filesystem::current_path(old_folder_);
    scratch_.reset();
}

tarn3d::device& GlTest::dev() {
    // Needs the state that SetUp makes; there is no check for an empty one.
    return *state()->device;
}
QOpenGLFunctions_3_3_Core& GlTest::gl() {
    return dev().gl();
}

void GlTest::begin_frame(int width, int height) {
    target_ = std::make_unique<QOpenGLFramebufferObject>(width, height, QOpenGLFramebufferObject::Depth);
    target_->bind();
    gl().glViewport(0, 0, width, height);
    gl().glClearColor(0, 0, 0, 1);
    gl().glClearDepth(1);
    gl().glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

QImage GlTest::end_frame() {
    // Read as it is, alpha ignored (the effects write 0 there), rows turned to run from the top.
    QSize size = target_->size();
    // RGBX8888 stores its bytes in the order GL_RGBA delivers them. At four bytes a pixel both
    // sides have rows without padding, so glReadPixels can write straight into the image.
    QImage image(size, QImage::Format_RGBX8888);
    gl().glPixelStorei(GL_PACK_ALIGNMENT, 4);
    gl().glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    target_->release();
    dev().check();
    return image.mirrored().convertToFormat(QImage::Format_RGB32);
}

void GlTest::save(const QImage& image, const std::string& file) {
    // The build tree: the parent of the program's bin/ folder.
    std::filesystem::path root = std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::filesystem::path folder =
        root / "screenshots" / "tarnglobe" / (std::string(info->test_suite_name()) + "." + info->name());
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / file).string()), "PNG");
}

std::string GlTest::scratch() const {
    return scratch_->path();
}

void GlTest::write_file(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the caller goes on.
    std::ofstream(scratch_->path() + "/" + name, std::ios::binary) << text;
}

void GlTest::write_image(const std::string& name, QColor colour, int size) {
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(colour);
    image.save(QString::fromStdString(scratch_->path() + "/" + name), "PNG");
}

::testing::AssertionResult near_colour(QRgb got, QColor want, int tolerance) {
    int dr = std::abs(qRed(got) - want.red()), dg = std::abs(qGreen(got) - want.green()),
        db = std::abs(qBlue(got) - want.blue());
    // The limit is inclusive and alpha is ignored: with tolerance 8, a red of 247 passes for 255
    // and 246 does not.
    if (dr <= tolerance && dg <= tolerance && db <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got (" << qRed(got) << "," << qGreen(got) << "," << qBlue(got) << "), want (" << want.red()
           << "," << want.green() << "," << want.blue() << ")";
}
