// Vertex-stage lighting values of light 0 shared by the lit model programs and the terrain.

varying vec3 light;     // direction towards light 0, eye space, unit length
varying vec4 diffuse;   // material diffuse times light diffuse
varying vec4 ambient;   // material ambient times light ambient, plus what the caller adds

// Light 0's position is taken as a direction (the track's sun).
void light_pass(vec4 extra_ambient)
{
    light = normalize(gl_LightSource[0].position.xyz);
    diffuse = gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse;
    ambient = gl_FrontMaterial.ambient * gl_LightSource[0].ambient + extra_ambient;
    ambient.a = min(ambient.a, 1.0);
}
