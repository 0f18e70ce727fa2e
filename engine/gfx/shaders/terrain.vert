// Vertex stage of the terrain program: lighting values, eye position and ground texture coordinates.

varying vec3 viewer;

void main()
{
    light_pass(vec4(0.0));
    vec4 v = gl_ModelViewMatrix * gl_Vertex;
    viewer = v.xyz / v.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
