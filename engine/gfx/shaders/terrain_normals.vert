// Vertex stage of the program that writes terrain normal texels: source and base coordinates.

varying vec2 base_at;   // where the ground's base normal texture is read (texture matrix 1)

void main()
{
    vec4 tc = gl_TextureMatrix[1] * gl_Vertex;
    base_at = tc.xy / tc.w;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = ftransform();
}
