uniform mat4 view_proj_matrix;
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
out vec2 tex;
void main() {
    gl_Position = tarn3d_clip(view_proj_matrix * vec4(position, 1.0));
    tex = uv;
}
