uniform vec4 diffuse_color;
out vec4 colour;
void main() {
    colour = diffuse_color;
}
