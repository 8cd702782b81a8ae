uniform sampler2D surface;
in vec2 tex;
out vec4 colour;
void main() {
    colour = vec4(texture(surface, tex).rgb, 1.0);
}
