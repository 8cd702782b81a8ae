// Row-vector, left-handed matrices with depth from 0 to 1: a point transforms as p × M and products apply in
// the written order. Shaders get the matrices unchanged and compute M · v.
#pragma once

namespace tarn3d {

struct vec2 {
    float x = 0, y = 0;
};
struct vec3 {
    float x = 0, y = 0, z = 0;
};
struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};
// a·x + b·y + c·z + d
struct plane {
    float a = 0, b = 0, c = 0, d = 0;
};
struct mat4 {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    const float* data() const { return &m[0][0]; }
};

vec3 operator+(vec3 a, vec3 b);
vec3 operator-(vec3 a, vec3 b);
vec3 operator*(vec3 a, float s);
float dot(vec3 a, vec3 b);
vec3 cross(vec3 a, vec3 b);
float length(vec3 a);
vec3 normalize(vec3 a);

mat4 identity();
mat4 multiply(const mat4& a, const mat4& b); // a × b
mat4 scaling(float x, float y, float z);
mat4 translation(float x, float y, float z);
mat4 translation(vec3 p);
mat4 rotation_x(float angle);
mat4 rotation_y(float angle);
mat4 rotation_z(float angle);
// Rotation about a unit axis, as the left-handed rotation of the same angle.
mat4 rotation_axis(vec3 axis, float angle);
mat4 perspective_fov_lh(float fov_y, float aspect, float zn, float zf);
mat4 look_at_lh(vec3 eye, vec3 at, vec3 up);
// A view volume of width × height centred on the axis, depth zn..zf onto 0..1.
mat4 orthographic_lh(float width, float height, float zn, float zf);
// Scaled by s, turned by a rotation matrix, then moved by t.
mat4 affine(float s, const mat4& rotation, vec3 t);
// False (and m unchanged) when the matrix is singular.
bool inverse(const mat4& m, mat4& out);

vec3 transform_coord(vec3 p, const mat4& m); // p × m divided by w
vec3 transform_normal(vec3 v, const mat4& m);
vec4 transform(vec4 v, const mat4& m);
plane plane_from_points(vec3 p1, vec3 p2, vec3 p3);
float plane_dot_coord(const plane& p, vec3 v);

// The point of the unit globe at a latitude and longitude in radians (north and east positive): north pole
// +y, longitude 0 on the equator +z, 90° east −x. Double-precision sines rounded to float.
vec3 globe_point(float latitude, float longitude);

struct utc_time {
    int year = 2005, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
// Julian day number of a Gregorian date.
double julian_day(int month, int year, int day);
// The direction from the globe toward the sun at a UTC time.
vec3 sun_light_direction(const utc_time& t);

} // namespace tarn3d
