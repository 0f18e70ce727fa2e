// Fragment stage of the terrain program: per-pixel light from the ground's normal and specular
// textures, scaled by the light factor the normal texture carries in green.

uniform sampler2D nmap;   // terrain normal texture, unit 1
uniform sampler2D smap;   // specular texture, unit 2: strength in red, exponent in green

void main()
{
    vec2 at = gl_TexCoord[0].st;
    vec4 t = texture2D(nmap, at);
    float len = t.g;
    vec3 n = normalize(gl_NormalMatrix * ground_normal(t));
    vec2 terms = light_terms(n);
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * terms.x * len;
    colour *= texture2D(tex, at);
    vec4 s = texture2D(smap, at);
    colour.rgb += s.r * gl_LightSource[0].specular.rgb * specular_power(terms.y, s.g * 128.0 + 0.125) * len;
    gl_FragColor = vec4(fog_apply(colour.rgb), colour.a);
}
