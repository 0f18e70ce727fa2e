// Decoding of a terrain normal texel: x and z of the normal in red and blue, y implied.

// A texel outside the unit circle (not every source texture is capped) gives a normal lying flat
// rather than the square root of a negative number.
vec3 ground_normal(vec4 texel)
{
    float x = 2.0 * texel.r - 1.0;
    float z = 2.0 * texel.b - 1.0;
    return vec3(x, sqrt(max(0.0, 1.0 - x * x - z * z)), z);
}
