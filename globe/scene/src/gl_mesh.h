// Vertex and index buffers with their vertex array, made and dropped with the context.
#pragma once

#include <tarn3d/device.h>

#include <cstddef>
#include <initializer_list>

namespace tarn3d {

struct attribute {
    int location, components, offset;
};

class gl_mesh {
public:
    gl_mesh() = default;
    gl_mesh(const gl_mesh&) = delete;
    gl_mesh& operator=(const gl_mesh&) = delete;
    ~gl_mesh() { release(); }

    // Replaces what it held; indices may be none.
    void upload(device& dev, const void* vertices, std::size_t vertex_bytes, int stride,
                std::initializer_list<attribute> attributes, const void* indices = nullptr,
                std::size_t index_bytes = 0);
    void release();
    // Binds the vertex array; "Bad pointer" when there is none.
    void bind() const;
    void unbind() const;
    bool made() const { return vao_ != 0; }
    device* owner() const { return dev_; }

private:
    device* dev_ = nullptr;
    unsigned vao_ = 0, vbo_ = 0, ibo_ = 0;
};

} // namespace tarn3d
