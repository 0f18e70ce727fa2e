// Fragment-stage lighting terms and fog shared by the lit model programs and the terrain.

uniform sampler2D tex;   // colour texture (the environment map in the env programs), unit 0

varying vec3 viewer;     // eye-space position of the fragment
varying vec3 light;      // direction towards light 0, eye space
varying vec4 diffuse;
varying vec4 ambient;

// rdl raised to the exponent; 0 where the reflection misses the light, so a zero exponent (a
// matte material) does not meet pow(0, 0), whose result is undefined.
float specular_power(float rdl, float exponent)
{
    return rdl > 0.0 ? pow(rdl, exponent) : 0.0;
}

// (n . light, reflected view ray . light), both 0 on a surface facing away from the light.
vec2 light_terms(vec3 n)
{
    float ndl = dot(n, light);
    float rdl = max(dot(reflect(normalize(viewer), n), light), 0.0);
    if (ndl < 0.0)
        return vec2(0.0);
    return vec2(ndl, rdl);
}

// Exponential fog over the fragment's depth divided by its w.
vec3 fog_apply(vec3 colour)
{
    float z = gl_FragCoord.z / gl_FragCoord.w;
    float f = clamp(exp2(-1.4426950408889634 * gl_Fog.density * z), 0.0, 1.0);
    return f * colour + (1.0 - f) * gl_Fog.color.rgb;
}
