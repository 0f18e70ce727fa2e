// Vertex stage of the model programs: bone skinning, then the lit or environment-mapped values.
// LIT or ENV selects the kind; NORMAL_MAP adds the tangent.

uniform int nbones;                // 0 = not skinned
uniform vec3 bone_c[MAX_BONE];     // pivots, model space
uniform vec3 bone_t[MAX_BONE];     // translations
uniform mat3 bone_r[MAX_BONE];     // rotations

varying vec3 normal;               // eye space
varying vec3 viewer;               // eye-space position of the vertex
#ifdef NORMAL_MAP
varying vec3 tangent;              // eye space
#endif

// The index of one bone influence: the texture coordinate truncated, kept inside the arrays so a
// bad index in a model cannot read past them.
int bone_index(float coordinate)
{
    return int(clamp(coordinate, 0.0, float(MAX_BONE - 1)));
}

void main()
{
    vec3 n = gl_Normal;
    vec3 t = gl_MultiTexCoord1.xyz;
    if (nbones == 0) {
        vec4 v = gl_ModelViewMatrix * gl_Vertex;
        viewer = v.xyz / v.w;
        gl_Position = ftransform();
    } else {
        // Weighted sum of the four bone influences; the weights are used as given.
        vec3 p = vec3(0.0);
        n = vec3(0.0);
        t = vec3(0.0);
        for (int i = 0; i < 4; i++) {
            float w = gl_MultiTexCoord2[i];
            int b = bone_index(gl_MultiTexCoord3[i]);
            mat3 r = bone_r[b];
            p += w * (r * (gl_Vertex.xyz - bone_c[b]) + bone_t[b]);
            n += w * (r * gl_Normal);
            t += w * (r * gl_MultiTexCoord1.xyz);
        }
        viewer = (gl_ModelViewMatrix * vec4(p, 1.0)).xyz;
        gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    }
    normal = normalize(gl_NormalMatrix * n);
#ifdef NORMAL_MAP
    tangent = normalize(gl_NormalMatrix * t);
#endif

#ifdef LIT
    light_pass(gl_LightModel.ambient * gl_FrontMaterial.ambient);
    gl_TexCoord[0] = gl_MultiTexCoord0;
#endif
#ifdef ENV
    gl_FrontColor = gl_Color;
#ifdef NORMAL_MAP
    gl_TexCoord[0] = gl_MultiTexCoord0;
#endif
#endif
}
