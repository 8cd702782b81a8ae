uniform vec4 light_dir;
uniform sampler2D DayTexture;
uniform sampler2D NightTexture;
uniform sampler2D SpecTexture;
uniform vec3 view_point;
uniform vec4 specular_bias;
uniform vec4 specular_color;
uniform float specular_power;
in vec3 world_normal;
in vec3 world_position;
in vec2 tex;
out vec4 colour;
void main() {
    vec3 l = normalize(light_dir.xyz);
    vec3 n = normalize(world_normal);
    vec3 e = normalize(view_point - world_position);
    float lit = 1.0 - clamp(dot(n, l), 0.0, 1.0);
    float w = 1.0 - lit * lit * lit;
    vec4 ground = texture(DayTexture, tex) * w + texture(NightTexture, tex) * (1.0 - w);
    vec4 specular = w * clamp(texture(SpecTexture, tex) + specular_bias, 0.0, 1.0) * specular_color *
                    pow(clamp(dot(n, normalize(e + l)), 0.0, 1.0), specular_power);
    colour = vec4(clamp(ground + specular, 0.0, 1.0).rgb, 0.0);
}
