// Fragment stage of the model programs: lighting with optional normal and specular maps, or the
// environment reflection. LIT or ENV selects the kind; NORMAL_MAP and SPEC_MAP add the maps.

varying vec3 normal;
#ifdef NORMAL_MAP
varying vec3 tangent;
uniform sampler2D nmap;   // unit 1, same coordinates as the colour texture
#endif
#ifdef SPEC_MAP
uniform sampler2D smap;   // unit 2
#endif
#ifdef ENV
uniform mat3 envmat;      // camera rotation of the environment
#endif

void main()
{
    vec3 n = normalize(normal);
#ifdef NORMAL_MAP
    vec3 t = normalize(tangent - n * dot(n, tangent));
    vec3 b = cross(n, t);
    vec3 m = texture2D(nmap, gl_TexCoord[0].st).rgb * 2.0 - 1.0;
    n = normalize(m.x * t + m.y * b + m.z * n);
#endif

#ifdef ENV
    // Angular map: straight up at the centre, the horizon at radius 0.25, straight down on the rim.
    // A reflection with no horizontal part has no direction of its own and takes the centre.
    vec3 v = normalize(envmat * reflect(viewer, n));
    float across = length(v.xz);
    vec2 towards = across > 0.0 ? v.xz / across : vec2(0.0);
    vec2 at = 0.5 + towards * acos(clamp(v.y, -1.0, 1.0)) * 0.15915494309189535;
    gl_FragColor = texture2D(tex, at) * gl_Color;
#else
    vec2 terms = light_terms(n);
    vec4 colour = ambient;
    colour.rgb += diffuse.rgb * terms.x;
    colour *= texture2D(tex, gl_TexCoord[0].st);
#ifdef SPEC_MAP
    // The map's alpha gives the exponent; full alpha keeps the material's own shininess.
    vec4 s = texture2D(smap, gl_TexCoord[0].st);
    float exponent = s.a * 128.0 + 0.125;
    if (exponent >= 127.875)
        exponent = gl_FrontMaterial.shininess;
    colour.rgb += s.rgb * gl_LightSource[0].specular.rgb * specular_power(terms.y, exponent);
#else
    colour.rgb += gl_FrontMaterial.specular.rgb * gl_LightSource[0].specular.rgb
        * specular_power(terms.y, gl_FrontMaterial.shininess);
#endif
    gl_FragColor = vec4(fog_apply(colour.rgb), colour.a);
#endif
}
