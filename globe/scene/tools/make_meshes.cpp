// Writes the globe's three models in the mesh text format, the same bytes on every run:
// KRX3D_ANTENNA (208 vertices, four drawn parts), KRX3D_NETWORK (231, two) and KRX3D_PANEL (160, one).
// Each starts with a part that only sets colours. make_meshes <output folder>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct writer {
    std::string text = "version 0\nbegin icon\n";
    int vertices = 0;
    void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        char buffer[256];
        va_list a;
        va_start(a, format);
        std::vsnprintf(buffer, sizeof buffer, format, a);
        va_end(a);
        text += buffer;
        text += '\n';
    }
    int vertex(double x, double y, double z, double nx, double ny, double nz) {
        line("vertex %.6f %.6f %.6f %.6f %.6f %.6f", x, y, z, nx, ny, nz);
        return vertices++;
    }
    void colours_only() { text += "begin part\ndiffuse 1 0 0\nspecular 0 0 0\nend part\n"; }
    // A box's 24 vertices (4 per face, each face with its normal); returns the first.
    int box(double x0, double y0, double z0, double x1, double y1, double z1) {
        int first = vertices;
        const double c[2][3] = {{x0, y0, z0}, {x1, y1, z1}};
        for (int axis = 0; axis < 3; ++axis)
            for (int side = 0; side < 2; ++side) {
                int u = (axis + 1) % 3, v = (axis + 2) % 3;
                for (int k = 0; k < 4; ++k) {
                    double p[3], n[3] = {0, 0, 0};
                    p[axis] = c[side][axis];
                    p[u] = c[(k == 1 || k == 2) ? 1 : 0][u];
                    p[v] = c[k >= 2 ? 1 : 0][v];
                    n[axis] = side ? 1 : -1;
                    vertex(p[0], p[1], p[2], n[0], n[1], n[2]);
                }
            }
        return first;
    }
    void box_faces(int first) {
        for (int f = 0; f < 6; ++f)
            line("face %d %d %d %d", first + 4 * f, first + 4 * f + 1, first + 4 * f + 2, first + 4 * f + 3);
    }
};

const double pi = 3.14159265358979323846;

std::string antenna() {
    writer w;
    w.colours_only();
    int base = w.box(-0.5, -0.5, 0, 0.5, 0.5, 0.1);
    int mast = w.box(-0.05, -0.05, 0.1, 0.05, 0.05, 0.6);
    // The dish: an apex and a rim of 79 points.
    int apex = w.vertex(0, 0, 0.55, 0, 0, 1);
    for (int i = 0; i < 79; ++i) {
        double a = 2 * pi * i / 79;
        w.vertex(0.4 * std::cos(a), 0.4 * std::sin(a), 0.8, std::cos(a) * 0.5, std::sin(a) * 0.5, 0.866);
    }
    // The feed: a cylinder of 40 segments.
    int feed = w.vertices;
    for (int i = 0; i < 40; ++i) {
        double a = 2 * pi * i / 40;
        w.vertex(0.03 * std::cos(a), 0.03 * std::sin(a), 0.8, std::cos(a), std::sin(a), 0);
        w.vertex(0.03 * std::cos(a), 0.03 * std::sin(a), 1.0, std::cos(a), std::sin(a), 0);
    }
    w.text += "begin part\ndiffuse 0.6 0.6 0.6\nspecular 0.2 0.2 0.2\n";
    w.box_faces(base);
    w.text += "end part\nbegin part\ndiffuse 0.8 0.8 0.8\n";
    w.box_faces(mast);
    w.text += "end part\nbegin part\ndiffuse 0.9 0.9 1\n";
    for (int i = 0; i < 79; ++i)
        w.line("face %d %d %d", apex, apex + 1 + i, apex + 1 + (i + 1) % 79);
    w.text += "end part\nbegin part\ndiffuse 1 0.8 0.2\n";
    for (int i = 0; i < 40; ++i) {
        int j = (i + 1) % 40;
        w.line("face %d %d %d %d", feed + 2 * i, feed + 2 * j, feed + 2 * j + 1, feed + 2 * i + 1);
    }
    w.text += "end part\nend icon\n";
    return w.text;
}

std::string network() {
    writer w;
    w.colours_only();
    // A panel as wide as the button's icon and about two thirds as high.
    int body = w.box(-2, -1.3, 0, 2, 1.3, 0.3);
    // A screen of 9 × 23 points above the body.
    int screen = w.vertices;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 23; ++c)
            w.vertex(-1.8 + 3.6 * c / 22, -1.1 + 2.2 * r / 8, 0.35, 0, 0, 1);
    w.text += "begin part\ndiffuse 0.3 0.3 0.8\nspecular 0.5 0.5 0.5\n";
    w.box_faces(body);
    w.text += "end part\nbegin part\ndiffuse 0.2 0.9 0.9\n";
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 22; ++c) {
            int a = screen + r * 23 + c;
            w.line("face %d %d %d %d", a, a + 1, a + 24, a + 23);
        }
    w.text += "end part\nend icon\n";
    return w.text;
}

std::string panel() {
    writer w;
    w.colours_only();
    // A square of -1..1 (the cell behind a selected button at its scale): 80 columns of two points; 37
    // quadrilaterals and four triangles cover it.
    for (int i = 0; i < 80; ++i) {
        w.vertex(i / 79.0 * 2 - 1, -1, 0, 0, 0, 1);
        w.vertex(i / 79.0 * 2 - 1, 1, 0, 0, 0, 1);
    }
    w.text += "begin part\ndiffuse 0.45 0.55 0.9\nspecular 0 0 0\n";
    for (int i = 0; i < 37; ++i)
        w.line("face %d %d %d %d", 2 * i, 2 * i + 2, 2 * i + 3, 2 * i + 1);
    w.text += "face 74 116 75\nface 75 116 117\nface 116 158 117\nface 117 158 159\nend part\nend icon\n";
    return w.text;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_meshes <folder>\n");
        return 2;
    }
    struct {
        const char* name;
        std::string text;
    } files[] = {{"KRX3D_ANTENNA", antenna()}, {"KRX3D_NETWORK", network()}, {"KRX3D_PANEL", panel()}};
    for (const auto& f : files) {
        std::string path = std::string(argv[1]) + "/" + f.name;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out || std::fwrite(f.text.data(), 1, f.text.size(), out) != f.text.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "make_meshes: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
