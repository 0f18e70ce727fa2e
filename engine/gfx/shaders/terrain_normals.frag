// Fragment stage that writes terrain normal texels: a tile's normal map (unit 0), turned with the
// tile's on-screen orientation and bent onto the ground's base normal (unit 1). Output: x and z of
// the normal in red and blue, the base's light factor in green, the source alpha.

uniform sampler2D tex;    // source normal map: x, z, y in red, green, blue
uniform sampler2D base;   // the ground's base normal texture, unit 1

varying vec2 base_at;

void main()
{
    // Rotation from the screen direction of the texture's s axis; a mapping that does not vary
    // across the screen keeps the source unturned.
    vec2 slope = vec2(dFdx(gl_TexCoord[0].s), -dFdy(gl_TexCoord[0].s));
    float slope_length = length(slope);
    vec2 first = slope_length > 0.0 ? slope / slope_length : vec2(1.0, 0.0);
    vec2 second = vec2(-first.y, first.x);

    vec4 source = texture2D(tex, gl_TexCoord[0].st);
    vec3 n = vec3(2.0 * source.r - 1.0, 2.0 * source.b - 1.0, 2.0 * source.g - 1.0);
    n.x = -n.x;
    n.xz = vec2(dot(n.xz, first), dot(n.xz, second));

    vec4 b = texture2D(base, base_at);
    vec3 r1 = ground_normal(b);
    vec3 r2 = normalize(cross(vec3(1.0, 0.0, 0.0), r1));
    vec3 r0 = normalize(cross(r1, r2));
    n = normalize(n.x * r0 + n.y * r1 + n.z * r2);

    // A normal lying too flat is stored at 126/128 of unit length across, so the y that the
    // texel implies stays above 0.
    const float LIMIT = 126.0 / 128.0;
    if (n.x * n.x + n.z * n.z > LIMIT * LIMIT) {
        n.y = 0.0;
        n = normalize(n) * LIMIT;
    }
    gl_FragColor = vec4(n.x * 0.5 + 0.5, b.g, n.z * 0.5 + 0.5, source.a);
}
