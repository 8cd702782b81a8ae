uniform vec4 view_point;
uniform float ambient_level;
uniform vec4 diffuse_color;
uniform vec4 specular_color;
uniform float specular_power;
uniform vec4 light_dir;
in vec3 world_normal;
in vec3 world_position;
out vec4 colour;
void main() {
    vec3 n = normalize(world_normal);
    vec3 l = light_dir.xyz;
    vec3 e = normalize(view_point.xyz - world_position);
    vec4 c = specular_color * pow(clamp(dot(n, normalize(e + l)), 0.0, 1.0), specular_power) +
             diffuse_color * clamp(dot(l, n), 0.0, 1.0) + diffuse_color * ambient_level;
    colour = clamp(c, 0.0, 1.0);
}
