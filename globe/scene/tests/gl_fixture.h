// GL tests: one private Xvfb, one application and one GL 3.3 core context per test program (Mesa's software
// renderer), made when the first GL test starts; frames drawn into an offscreen framebuffer.
#pragma once

#include <tarn3d/device.h>

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <memory>
#include <string>

class QOpenGLFunctions_3_3_Core;
class QOpenGLFramebufferObject;

namespace krx::testing {
class scratch_dir;
}

class GlTest : public ::testing::Test {
protected:
    GlTest();
    ~GlTest() override;
    void SetUp() override;
    void TearDown() override;

    static tarn3d::device& dev();
    static QOpenGLFunctions_3_3_Core& gl();

    // A w × h colour and depth target, cleared to black and depth 1.
    void begin_frame(int width, int height);
    QImage end_frame();
    // Under build/screenshots/tarnglobe/<test>/.
    void save(const QImage& image, const std::string& file);

    // A folder of the test's own, the current folder while the test runs.
    std::string scratch() const;
    void write_file(const std::string& name, const std::string& text);
    // A size × size image of one colour.
    void write_image(const std::string& name, QColor colour, int size = 8);

private:
    std::unique_ptr<krx::testing::scratch_dir> scratch_;
    std::unique_ptr<QOpenGLFramebufferObject> target_;
    std::string old_folder_;
};

// Colours within a tolerance per channel.
::testing::AssertionResult near_colour(QRgb got, QColor want, int tolerance = 8);
