// The GL context the scene's resources are made on (one view, one context).
#pragma once

#include <string>

class QOpenGLFunctions_3_3_Core;

namespace tarn3d {

class device {
public:
    explicit device(QOpenGLFunctions_3_3_Core* gl) : gl_(gl) {}
    QOpenGLFunctions_3_3_Core& gl() const { return *gl_; }
    // Raises the name of the first pending GL error ("GL_INVALID_OPERATION").
    void check() const;

private:
    QOpenGLFunctions_3_3_Core* gl_;
};

// A device object used while there is none: "Bad pointer".
[[noreturn]] void throw_bad_pointer();

// "GL_INVALID_ENUM" ..., "GL error 0x…" for a code without a name.
std::string gl_error_name(unsigned code);

// A file name of the scene (backslashes allowed, relative to the current folder) as the platform's path rule
// resolves it.
std::string resolve_file(const std::string& name);

} // namespace tarn3d
