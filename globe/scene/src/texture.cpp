/*
 * Turns an image name into a GL texture and ties that texture's lifetime to a registry resource.
 * load_texture finds the image in the built-in bundle, the image folder or a plain file, decodes
 * it to RGBA and uploads it. restore keeps the resulting id along with the device that made it,
 * and invalidate deletes it again. The GL context must be current whenever a texture is loaded or
 * deleted.
 */
#include <tarn3d/device.h>
#include <tarn3d/effect.h>
#include <tarn3d/texture.h>

#include <QFile>
#include <QImage>
#include <QOpenGLFunctions_3_3_Core>
#include <QResource>

#include <filesystem>
#include <stdexcept>

extern "C" const unsigned char tarn3d_textures_bundle[];

namespace tarn3d {

void register_builtin_images() {
    // The registration runs once, on the first call. Its result is kept, so after a failure later
    // calls throw as well.
    static const bool registered = QResource::registerResource(tarn3d_textures_bundle);
    if (!registered)
        throw std::runtime_error("the built-in images cannot be registered");
}

// The caller owns the returned id. A missing file, an undecodable image and a GL error each throw.
unsigned load_texture(device& dev, const std::string& name, const std::string& image_folder) {
    QString path;
    if (is_builtin(name)) {
        if (image_folder.empty())
            register_builtin_images();
        path = image_folder.empty() ? QStringLiteral(":/tarn3d/textures/")
                                    : QString::fromStdString(image_folder) + QStringLiteral("/");
        path += QString::fromStdString(name.substr(2)) + QStringLiteral(".png");
        if (!QFile::exists(path))
            throw std::runtime_error("File '" + name + "' not found.");
    } else {
        std::string file = resolve_file(name);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec))
            throw std::runtime_error("File '" + name + "' not found.");
        path = QString::fromStdString(file);
    }
    QImage image(path);
    if (image.isNull())
        throw std::runtime_error("invalid image '" + name + "'");
    // Four bytes a pixel make each row a multiple of 4, which the unpack alignment below relies
    // on.
    image = image.convertToFormat(QImage::Format_RGBA8888);
    auto& gl = dev.gl();
    GLuint id = 0;
    gl.glGenTextures(1, &id);
    gl.glBindTexture(GL_TEXTURE_2D, id);
    gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Row 0 of the image is v = 0, as the scene's texture coordinates have it.
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width(), image.height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                    image.constBits());
    gl.glGenerateMipmap(GL_TEXTURE_2D);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glBindTexture(GL_TEXTURE_2D, 0);
    // The id has no owner yet: if the upload failed it is deleted here, or it would leak.
    try {
        dev.check();
    } catch (...) {
        gl.glDeleteTextures(1, &id);
        throw;
    }
    return id;
}

texture::texture(resource_registry& registry, const std::string& name) : resource(registry) {
    from_resource_ = is_builtin(name);
    source_ = from_resource_ ? name.substr(2) : name;
}

texture::~texture() {
    invalidate(device_);
}

void texture::restore(device* dev) {
    // Drops the texture of an earlier restore, so if the load throws, the id stays 0.
    invalidate(dev);
    // The constructor cut the two-character prefix off, and load_texture needs it to tell a
    // built-in image from a file.
    texture_ = load_texture(*dev, from_resource_ ? "r:" + source_ : source_, registry().image_folder());
    device_ = dev;
}

void texture::invalidate(device* dev) {
    // Without a device the id is only forgotten, with no GL call.
    if (texture_ && dev)
        dev->gl().glDeleteTextures(1, &texture_);
    texture_ = 0;
    device_ = nullptr;
}

} // namespace tarn3d
