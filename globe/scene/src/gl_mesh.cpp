/*
 * Owns a vertex array with its vertex buffer and optional index buffer. upload records the layout
 * in the vertex array, so drawing needs only bind, a draw call and unbind. Release and destruction
 * need the device's context to be current.
 */
#include "gl_mesh.h"

#include <QOpenGLFunctions_3_3_Core>

#include <stdexcept>

namespace tarn3d {

void gl_mesh::upload(device& dev, const void* vertices, std::size_t vertex_bytes, int stride,
                     std::initializer_list<attribute> attributes, const void* indices,
                     std::size_t index_bytes) {
    release();
    dev_ = &dev;
    auto& gl = dev.gl();
    gl.glGenVertexArrays(1, &vao_);
    gl.glBindVertexArray(vao_);
    gl.glGenBuffers(1, &vbo_);
    gl.glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertex_bytes), vertices, GL_STATIC_DRAW);
    for (const attribute& a : attributes) {
        gl.glEnableVertexAttribArray(GLuint(a.location));
        gl.glVertexAttribPointer(GLuint(a.location), a.components, GL_FLOAT, GL_FALSE, stride,
                                 reinterpret_cast<const void*>(std::size_t(a.offset)));
    }
    if (indices) {
        gl.glGenBuffers(1, &ibo_);
        // The vertex array records this binding, so it must be bound here and unbound before
        // another index buffer is.
        gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
        gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index_bytes), indices, GL_STATIC_DRAW);
    }
    gl.glBindVertexArray(0);
    gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    try {
        dev.check();
    } catch (...) {
        // A failed upload leaves the mesh empty, so made is false and bind throws.
        release();
        throw;
    }
}

void gl_mesh::release() {
    if (dev_ && (vao_ || vbo_ || ibo_)) {
        auto& gl = dev_->gl();
        if (vao_)
            gl.glDeleteVertexArrays(1, &vao_);
        if (vbo_)
            gl.glDeleteBuffers(1, &vbo_);
        if (ibo_)
            gl.glDeleteBuffers(1, &ibo_);
    }
    vao_ = vbo_ = ibo_ = 0;
    dev_ = nullptr; // the device may go after this
}

void gl_mesh::bind() const {
    if (!vao_)
        throw_bad_pointer();
    dev_->gl().glBindVertexArray(vao_);
}

// Call only after a successful bind, since dev_ is null on an empty mesh.
void gl_mesh::unbind() const {
    dev_->gl().glBindVertexArray(0);
}

} // namespace tarn3d
