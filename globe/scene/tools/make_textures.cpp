// Writes the scene's built-in images, the same bytes on every run: the star band and the earth's day, night
// and specular images at three sizes (equirectangular: u = 0 at −180°, v = 0 at the north pole).
// make_textures <output folder> [<day map> <night map>]
// With the two maps (equirectangular images of the real earth, any size) the day and night images are
// these maps scaled, and the specular mask is the day map's sea; without them, an invented planet.
#include <QImage>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

bool save(const QImage& image, const std::string& file) {
    return image.save(QString::fromStdString(file), "PNG", 80);
}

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
    return save(image, folder + "/TEX_STARS_2500.png");
}

// Land where a few smooth blobs on the sphere add up; ice toward the poles.
struct blob {
    double lat, lon, size;
};
constexpr blob blobs[] = {
    {0.8, -1.7, 0.55}, {0.2, -1.1, 0.35}, {-0.3, -1.0, 0.4}, {0.85, 0.3, 0.45}, {0.1, 0.35, 0.5},
    {-0.4, 0.4, 0.35}, {0.8, 1.6, 0.6},   {0.35, 1.4, 0.4},  {-0.4, 2.3, 0.35}, {0.05, 1.9, 0.2},
};

enum kind : std::uint8_t { ocean, land, ice, city };

// The mask at 1024 × 512, computed once; larger images repeat its pixels.
std::vector<std::uint8_t> mask(int w, int h) {
    std::vector<std::uint8_t> k(std::size_t(w) * std::size_t(h));
    const double pi = 3.14159265358979323846;
    for (int y = 0; y < h; ++y) {
        double lat = pi / 2 - (y + 0.5) * pi / h;
        for (int x = 0; x < w; ++x) {
            double lon = -pi + (x + 0.5) * 2 * pi / w;
            double sum = 0;
            for (const blob& b : blobs) {
                double d = std::acos(std::sin(lat) * std::sin(b.lat) +
                                     std::cos(lat) * std::cos(b.lat) * std::cos(lon - b.lon));
                sum += std::exp(-(d * d) / (b.size * b.size));
            }
            sum += 0.08 * std::sin(7 * lon) * std::cos(5 * lat);
            kind v = std::fabs(lat) > 1.35 ? ice : sum > 0.6 ? land : ocean;
            k[std::size_t(y) * std::size_t(w) + std::size_t(x)] = v;
        }
    }
    return k;
}

std::vector<std::uint8_t> world(int w, int h) {
    static const std::vector<std::uint8_t> base = mask(1024, 512);
    std::vector<std::uint8_t> k(std::size_t(w) * std::size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            k[std::size_t(y) * std::size_t(w) + std::size_t(x)] =
                base[std::size_t(y * 512 / h) * 1024 + std::size_t(x * 1024 / w)];
    // City lights on a sparse, fixed scatter of land points.
    lcg random{std::uint32_t(w)};
    for (long i = 0; i < long(w) * h / 400; ++i) {
        std::size_t at = random.next() % k.size();
        if (k[at] == land)
            k[at] = city;
    }
    return k;
}

bool earth(const std::string& folder, int w) {
    const int h = w / 2;
    std::vector<std::uint8_t> k = world(w, h);
    struct palette {
        const char* name;
        QRgb colours[4]; // ocean, land, ice, city
    } images[] = {
        {"DAY", {qRgb(20, 60, 140), qRgb(70, 130, 50), qRgb(235, 235, 240), qRgb(90, 120, 60)}},
        {"NIGHT", {qRgb(0, 0, 10), qRgb(8, 8, 8), qRgb(20, 20, 24), qRgb(255, 210, 120)}},
        {"SPEC", {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(40, 40, 40), qRgb(0, 0, 0)}},
    };
    for (const palette& p : images) {
        QImage image(w, h, QImage::Format_Indexed8);
        image.setColorTable(QList<QRgb>(p.colours, p.colours + 4));
        for (int y = 0; y < h; ++y)
            std::copy_n(&k[std::size_t(y) * std::size_t(w)], w, image.scanLine(y));
        if (!save(image, folder + "/TEX_" + std::to_string(w) + "_EARTH_" + p.name + ".png"))
            return false;
    }
    return true;
}

// Open water in a day map: blue well above red and at least green (ice, cloud and land are not).
bool sea(QRgb c) {
    return qBlue(c) >= qRed(c) + 24 && qBlue(c) >= qGreen(c);
}

bool real_earth(const std::string& folder, const QImage& day_map, const QImage& night_map) {
    QImage day = day_map.convertToFormat(QImage::Format_RGB32);
    QImage mask(day.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < day.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(day.constScanLine(y));
        std::uint8_t* out = mask.scanLine(y);
        for (int x = 0; x < day.width(); ++x)
            out[x] = sea(in[x]) ? 255 : 0;
    }
    struct {
        const char* name;
        const QImage& source;
        QImage::Format format;
    } images[] = {
        {"DAY", day, QImage::Format_RGB888},
        {"NIGHT", night_map, QImage::Format_RGB888},
        {"SPEC", mask, QImage::Format_Grayscale8},
    };
    for (int w : {2048, 4096, 8192})
        for (const auto& i : images) {
            QImage image = i.source.size() == QSize(w, w / 2)
                               ? i.source
                               : i.source.scaled(w, w / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            if (!save(image.convertToFormat(i.format),
                      folder + "/TEX_" + std::to_string(w) + "_EARTH_" + i.name + ".png"))
                return false;
        }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::printf(
            "usage: make_textures <folder> [<day map> <night map>]\n"
            "Writes the star band and the earth's day, night and specular images at 2048, 4096 and 8192\n"
            "pixels into <folder>: from the two equirectangular maps when given, else an invented planet.\n");
        return 0;
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: make_textures <folder> [<day map> <night map>]\n");
        return 2;
    }
    std::string folder = argv[1];
    if (!stars(folder))
        return 1;
    if (argc == 4) {
        QImage day(QString::fromLocal8Bit(argv[2])), night(QString::fromLocal8Bit(argv[3]));
        for (auto [image, file] : {std::pair<const QImage&, const char*>{day, argv[2]}, {night, argv[3]}})
            if (image.isNull() || image.width() != 2 * image.height()) {
                std::fprintf(stderr, "make_textures: %s: %s\n", file,
                             image.isNull() ? "not an image that can be read" : "not twice as wide as high");
                return 1;
            }
        return real_earth(folder, day, night) ? 0 : 1;
    }
    return earth(folder, 2048) && earth(folder, 4096) && earth(folder, 8192) ? 0 : 1;
}
