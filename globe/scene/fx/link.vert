uniform mat4 world_matrix;
uniform mat4 world_view_proj_matrix;
uniform float offset_scale;
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
out vec3 world_normal;
out vec3 world_position;
void main() {
    vec4 p = vec4(position + normal * offset_scale, 1.0);
    gl_Position = tarn3d_clip(world_view_proj_matrix * p);
    world_normal = (world_matrix * vec4(normal, 0.0)).xyz;
    world_position = (world_matrix * p).xyz;
}
