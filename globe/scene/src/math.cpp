/*
 * Supplies the vector, matrix and plane arithmetic of the scene, along with globe coordinates and
 * the sun direction. Points are row vectors: transform computes v * M, so translation sits in row
 * 3 and multiply(a, b) applies a first. A default mat4 is the identity, which is why the builders
 * write just the entries that differ. The view and projection builders are left-handed, with depth
 * running from 0 to 1. Angles are in radians, and no state is kept between calls.
 */
#include <tarn3d/math.h>

#include <cmath>
#include <numbers>

namespace tarn3d {

vec3 operator+(vec3 a, vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
vec3 operator-(vec3 a, vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
vec3 operator*(vec3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float dot(vec3 a, vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float length(vec3 a) {
    return std::sqrt(dot(a, a));
}
vec3 normalize(vec3 a) {
    float l = length(a);
    // A zero vector stays zero instead of causing a division by 0.
    return l > 0 ? a * (1.0f / l) : vec3{};
}

mat4 identity() {
    return mat4{};
}

mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

mat4 scaling(float x, float y, float z) {
    mat4 r;
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

mat4 translation(float x, float y, float z) {
    mat4 r;
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

mat4 translation(vec3 p) {
    return translation(p.x, p.y, p.z);
}

// Positive a turns +Y towards +Z: (0, 1, 0) picks out row 1 and becomes (0, c, s).
mat4 rotation_x(float a) {
    mat4 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[1][1] = c;
    r.m[1][2] = s;
    r.m[2][1] = -s;
    r.m[2][2] = c;
    return r;
}

mat4 rotation_y(float a) {
    mat4 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][2] = -s;
    r.m[2][0] = s;
    r.m[2][2] = c;
    return r;
}

mat4 rotation_z(float a) {
    mat4 r;
    float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c;
    r.m[0][1] = s;
    r.m[1][0] = -s;
    r.m[1][1] = c;
    return r;
}

mat4 rotation_axis(vec3 v, float a) {
    // The formula below holds for a unit axis. With v = (1, 0, 0) it gives the same matrix as
    // rotation_x.
    v = normalize(v);
    float c = std::cos(a), s = std::sin(a), t = 1 - c;
    mat4 r;
    r.m[0][0] = t * v.x * v.x + c;
    r.m[0][1] = t * v.x * v.y + s * v.z;
    r.m[0][2] = t * v.x * v.z - s * v.y;
    r.m[1][0] = t * v.x * v.y - s * v.z;
    r.m[1][1] = t * v.y * v.y + c;
    r.m[1][2] = t * v.y * v.z + s * v.x;
    r.m[2][0] = t * v.x * v.z + s * v.y;
    r.m[2][1] = t * v.y * v.z - s * v.x;
    r.m[2][2] = t * v.z * v.z + c;
    return r;
}

mat4 perspective_fov_lh(float fov_y, float aspect, float zn, float zf) {
    mat4 r;
    float ys = 1.0f / std::tan(fov_y / 2), xs = ys / aspect;
    r.m[0][0] = xs;
    r.m[1][1] = ys;
    // Maps zn to depth 0 and zf to depth 1 after the divide by w. With zn = 1 and zf = 3 the two z
    // entries are 1.5 and -1.5, so z = 3 gives 3 / 3 = 1.
    r.m[2][2] = zf / (zf - zn);
    r.m[2][3] = 1;
    r.m[3][2] = -zn * zf / (zf - zn);
    // Clears the identity's 1, so that w is exactly the view z.
    r.m[3][3] = 0;
    return r;
}

mat4 orthographic_lh(float width, float height, float zn, float zf) {
    mat4 r;
    r.m[0][0] = 2 / width;
    r.m[1][1] = 2 / height;
    r.m[2][2] = 1 / (zf - zn);
    r.m[3][2] = zn / (zn - zf);
    return r;
}

mat4 affine(float s, const mat4& rotation, vec3 t) {
    return multiply(multiply(scaling(s, s, s), rotation), translation(t));
}

mat4 look_at_lh(vec3 eye, vec3 at, vec3 up) {
    // up must not be parallel to at - eye, or x and y collapse to zero.
    vec3 z = normalize(at - eye), x = normalize(cross(up, z)), y = cross(z, x);
    mat4 r;
    r.m[0][0] = x.x, r.m[0][1] = y.x, r.m[0][2] = z.x;
    r.m[1][0] = x.y, r.m[1][1] = y.y, r.m[1][2] = z.y;
    r.m[2][0] = x.z, r.m[2][1] = y.z, r.m[2][2] = z.z;
    // Moves eye to the origin: with eye (0, 0, -5) looking at (0, 0, 0), the target lands at z =
    // 5.
    r.m[3][0] = -dot(x, eye), r.m[3][1] = -dot(y, eye), r.m[3][2] = -dot(z, eye);
    return r;
}

// Works on a copy, so in and out may be the same matrix. On false, out is untouched.
bool inverse(const mat4& in, mat4& out) {
    // Gauss-Jordan with partial pivoting in double precision.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = in.m[i][j];
            a[i][j + 4] = i == j ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[p][c]))
                p = r;
        // The pivot is the largest candidate, so 0 here means the whole rest of the column is 0
        // and the matrix is singular.
        if (a[p][c] == 0)
            return false;
        if (p != c)
            for (int j = 0; j < 8; ++j)
                std::swap(a[p][j], a[c][j]);
        double d = a[c][c];
        for (int j = 0; j < 8; ++j)
            a[c][j] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                // Saved first, because the loop overwrites a[r][c].
                double f = a[r][c];
                for (int j = 0; j < 8; ++j)
                    a[r][j] -= f * a[c][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = float(a[i][j + 4]);
    return true;
}

vec4 transform(vec4 v, const mat4& m) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float o[4];
    for (int j = 0; j < 4; ++j)
        o[j] = in[0] * m.m[0][j] + in[1] * m.m[1][j] + in[2] * m.m[2][j] + in[3] * m.m[3][j];
    return {o[0], o[1], o[2], o[3]};
}

vec3 transform_coord(vec3 p, const mat4& m) {
    vec4 r = transform({p.x, p.y, p.z, 1}, m);
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

vec3 transform_normal(vec3 v, const mat4& m) {
    // With w = 0 the translation row drops out. The result is not normalized again.
    vec4 r = transform({v.x, v.y, v.z, 0}, m);
    return {r.x, r.y, r.z};
}

plane plane_from_points(vec3 p1, vec3 p2, vec3 p3) {
    // Point order picks the side: (0, 0, 0), (1, 0, 0), (0, 1, 0) gives a normal along +Z.
    vec3 n = normalize(cross(p2 - p1, p3 - p1));
    return {n.x, n.y, n.z, -dot(n, p1)};
}

float plane_dot_coord(const plane& p, vec3 v) {
    return p.a * v.x + p.b * v.y + p.c * v.z + p.d;
}

// Latitude 0, longitude 0 is (0, 0, 1), the north pole is (0, 1, 0), and positive longitudes go
// towards -X.
vec3 globe_point(float latitude, float longitude) {
    double lat = latitude, lon = longitude;
    return {float(std::sin(-lon) * std::cos(lat)), float(std::sin(lat)),
            float(std::cos(-lon) * std::cos(lat))};
}

double julian_day(int month, int year, int day) {
    // a is 1 for January and February, which are counted as months 10 and 11 of the year before,
    // so a leap day falls at the end of the counted year.
    double a = std::floor((14 - month) * 0.08333333333333333);
    double y = year + 4800 - a;
    double m = month + 12 * a - 3;
    return day + std::floor((153 * m + 2) * 0.2) + 365 * y + std::floor(y * 0.25) - std::floor(y * 0.01) +
           std::floor(y * 0.0025) - 32045;
}

vec3 sun_light_direction(const utc_time& t) {
    double fraction =
        t.hour * 0.041666666666666664 + t.minute * 0.0006944444444444445 + t.second * 1.1574074074074073e-05;
    float a = float(-2 * std::numbers::pi * fraction);
    double days = julian_day(t.month, t.year, t.day) - julian_day(3, 2005, 20);
    double angle = std::fmod(days * 0.017202124283214926, 2 * std::numbers::pi);
    float d = float(-std::sin(angle) * 0.4089888213840046);
    // Points from the globe to the sun: at 12:00 on the reference day a is -pi and d is 0, giving
    // (0, 0, 1), the same as globe_point(0, 0).
    return {std::cos(d) * std::sin(a), -std::sin(d), -std::cos(d) * std::cos(a)};
}

} // namespace tarn3d
