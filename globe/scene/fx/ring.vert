uniform mat4 world_view_proj_matrix;
layout(location = 0) in vec3 position;
void main() {
    gl_Position = tarn3d_clip(world_view_proj_matrix * vec4(position, 1.0));
}
