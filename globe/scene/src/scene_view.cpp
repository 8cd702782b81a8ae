#include <tarn3d/device.h>
#include <tarn3d/layers.h>
#include <tarn3d/scene_view.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

namespace tarn3d {

scene_view::scene_view(std::string data_folder, QWidget* parent)
    : QOpenGLWidget(parent), registry_(std::move(data_folder)) {
    QSurfaceFormat f = format();
    f.setVersion(3, 3);
    f.setProfile(QSurfaceFormat::CoreProfile);
    f.setDepthBufferSize(24);
    setFormat(f);
}

scene_view::~scene_view() {
    // The widget's base destroys the context after this body: the resources go here.
    disconnect(context_going_);
    if (device_) {
        makeCurrent();
        context_going();
        doneCurrent();
    }
}

void scene_view::add_layer(layer* l) {
    layers_.push_back(l);
    l->create(registry_);
    if (width() > 0 && height() > 0)
        l->resize(width(), height());
}

void scene_view::initializeGL() {
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(context());
    if (!gl) {
        error_ = "GL 3.3 core is not available";
        return;
    }
    device_ = std::make_unique<device>(gl);
    // The resources go before the context does (a widget moved to another window gets a new one).
    disconnect(context_going_);
    context_going_ = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
        makeCurrent();
        context_going();
        doneCurrent();
    });
    try {
        registry_.restore_all(device_.get());
        error_.clear();
    } catch (const std::exception& e) {
        error_ = e.what();
    }
}

void scene_view::context_going() {
    registry_.invalidate_all();
    device_.reset();
}

void scene_view::resizeGL(int w, int h) {
    for (layer* l : layers_)
        l->resize(w, h);
}

void scene_view::paintGL() {
    if (!device_)
        return;
    auto& gl = device_->gl();
    gl.glClearColor(0, 0, 0, 1);
    gl.glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    try {
        if (rebuild_) {
            rebuild_ = false;
            registry_.invalidate_all();
            registry_.restore_all(device_.get());
        }
        if (registry_.restored())
            for (layer* l : layers_) {
                gl.glClear(GL_DEPTH_BUFFER_BIT);
                l->draw(*device_);
            }
        failure_told_ = false;
    } catch (const std::exception& e) {
        error_ = e.what();
        rebuild_ = true;
        if (!failure_told_ && painting_failed) {
            failure_told_ = true;
            painting_failed(error_);
        }
    }
    // The effects write alpha as their colours have it (the earth's is 0) and the window blends the
    // widget's picture by it: the picture is made opaque.
    gl.glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_TRUE);
    gl.glClear(GL_COLOR_BUFFER_BIT);
    gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

} // namespace tarn3d
