uniform mat4 world_matrix;
uniform mat4 world_view_proj_matrix;
uniform vec4 light_dir;
uniform vec4 diffuse_color;
uniform float ambient_saturation;
uniform vec4 selection_color;
uniform int selected;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
out vec4 lit;
void main() {
    gl_Position = tarn3d_clip(world_view_proj_matrix * vec4(position, 1.0));
    vec3 n = normalize((world_matrix * vec4(normal, 0.0)).xyz);
    vec4 c = diffuse_color * dot(light_dir.xyz, n) + diffuse_color * ambient_saturation;
    if (selected != 0)
        c += selection_color;
    lit = clamp(c, 0.0, 1.0);
}
