// The view: one GL widget whose context is the device of its registry's resources. Resources are restored
// when the context exists and invalidated before it goes; each frame clears the depth buffer before each
// layer, drawn in the order they were added. A frame that raises is told once to painting_failed, and the
// next frame rebuilds the resources first.
#pragma once

#include <tarn3d/resource.h>

#include <QOpenGLWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tarn3d {

class layer;

class scene_view : public QOpenGLWidget {
public:
    explicit scene_view(std::string data_folder = {}, QWidget* parent = nullptr);
    ~scene_view() override;

    resource_registry& registry() { return registry_; }
    // Not owned; created at once on the registry.
    void add_layer(layer* l);
    // What the last restore or frame raised; empty when it went well.
    const std::string& last_error() const { return error_; }
    bool restored() const { return registry_.restored(); }

    // The first failure of a frame after one that went well (or the first frame).
    std::function<void(const std::string&)> painting_failed;

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void context_going();

    resource_registry registry_;
    std::unique_ptr<device> device_;
    std::vector<layer*> layers_;
    std::string error_;
    // The last frame raised: the next one rebuilds the resources; the failure is told once.
    bool rebuild_ = false;
    bool failure_told_ = false;
    QMetaObject::Connection context_going_;
};

} // namespace tarn3d
