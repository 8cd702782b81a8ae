/*
 * Support for the GL drawing code: pending GL errors become exceptions with readable names, and
 * file names are normalised before the platform layer resolves them.
 */
#include <tarn3d/device.h>

#include <krx/platform/path.h>

#include <QOpenGLFunctions_3_3_Core>

#include <cstdio>
#include <stdexcept>

namespace tarn3d {

void throw_bad_pointer() {
    throw std::runtime_error("Bad pointer");
}

std::string gl_error_name(unsigned code) {
    switch (code) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    case GL_INVALID_FRAMEBUFFER_OPERATION:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    case GL_OUT_OF_MEMORY:
        return "GL_OUT_OF_MEMORY";
    // Other codes keep their number as at least four hex digits: 0x0503 reads "GL error 0x0503".
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "GL error 0x%04X", code);
        return text;
    }
    }
}

void device::check() const {
    GLenum e = gl_->glGetError();
    if (e == GL_NO_ERROR)
        return;
    // Drains the remaining errors so that a later check doesn't report them as its own; the first
    // one is raised.
    while (gl_->glGetError() != GL_NO_ERROR) {
    }
    throw std::runtime_error(gl_error_name(e));
}

std::string resolve_file(const std::string& name) {
    std::string p;
    // Backslashes count as slashes and runs collapse to one, so a\\b//c becomes a/b/c.
    for (char c : name) {
        char s = c == '\\' ? '/' : c;
        if (s == '/' && !p.empty() && p.back() == '/')
            continue;
        p += s;
    }
    return krx::platform::resolve_linux_path(p);
}

} // namespace tarn3d
