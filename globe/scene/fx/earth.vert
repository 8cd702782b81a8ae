uniform mat4 world_matrix;
uniform mat4 world_view_proj_matrix;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 tangent;
layout(location = 3) in vec2 uv;
out vec3 world_normal;
out vec3 world_position;
out vec2 tex;
void main() {
    gl_Position = tarn3d_clip(world_view_proj_matrix * vec4(position, 1.0));
    world_normal = (world_matrix * vec4(normal, 0.0)).xyz;
    world_position = (world_matrix * vec4(position, 1.0)).xyz;
    tex = uv;
}
