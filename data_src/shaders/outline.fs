#version 120
// Outline of one body-part group: the group's image is copied unchanged, and
// transparent pixels next to opaque ones become a dark rim. The copy maps one
// texel to one pixel, so a pixel's size in texture coordinates is the change
// of the coordinates from one pixel to the next.

uniform sampler2D texture;

const vec4 rim = vec4(0.06, 0.05, 0.08, 1.0);

void main()
{
    vec2 uv = gl_TexCoord[0].xy;
    vec4 colour = texture2D(texture, uv);
    vec2 px = vec2(abs(dFdx(uv.x)) + abs(dFdy(uv.x)), abs(dFdx(uv.y)) + abs(dFdy(uv.y)));

    // The strongest cover within two pixels, in eight directions.
    float near = 0.0;
    for (int r = 1; r <= 2; ++r) {
        float d = float(r);
        float e = d * 0.7071;
        near = max(near, texture2D(texture, uv + vec2( d, 0.0) * px).a);
        near = max(near, texture2D(texture, uv + vec2(-d, 0.0) * px).a);
        near = max(near, texture2D(texture, uv + vec2(0.0,  d) * px).a);
        near = max(near, texture2D(texture, uv + vec2(0.0, -d) * px).a);
        near = max(near, texture2D(texture, uv + vec2( e,  e) * px).a);
        near = max(near, texture2D(texture, uv + vec2(-e,  e) * px).a);
        near = max(near, texture2D(texture, uv + vec2( e, -e) * px).a);
        near = max(near, texture2D(texture, uv + vec2(-e, -e) * px).a);
    }

    // The image lies over its rim: where it is opaque the rim does not show.
    float a = max(colour.a, near);
    vec3 rgb = a > 0.0 ? mix(rim.rgb, colour.rgb, colour.a / a) : colour.rgb;
    gl_FragColor = vec4(rgb, a) * gl_Color;
}
