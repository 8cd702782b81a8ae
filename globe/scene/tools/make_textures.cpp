// Writes the scene's built-in images, the same bytes on every run: the star band.
// make_textures <output folder>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

bool stars(const std::string& folder) {
    const int w = 1024, h = 512;
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::black);
    lcg random{2500};
    for (int i = 0; i < 3000; ++i) {
        int x = int(random.next() % w), y = int(random.next() % h);
        int level = 64 + int(random.next() % 192);
        image.setPixel(x, y, qRgb(level, level, std::min(255, level + 24)));
    }
    return image.save(QString::fromStdString(folder + "/TEX_STARS_2500.png"), "PNG");
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_textures <folder>\n");
        return 2;
    }
    return stars(argv[1]) ? 0 : 1;
}
