// The YUV to RGB conversion shared by the Lumo shaders. The matrix comes
// from the component (LumoColour.Matrix, from the picture's colour matrix
// and range); its default is studio-range BT.601:
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.813 (V - 128) - 0.391 (U - 128)
//   B = 1.164 (Y - 16) + 2.018 (U - 128)
// The planes hold row 0 at the top of the picture in the first texel row,
// which the engine samples at v = 0, hence the flip.
//
// Every material property lives in UnityPerMaterial, one layout for all the
// Lumo shaders, so that scriptable render pipelines batch them (SRP
// Batcher); the vertex stage carries the instance and stereo eye, so that
// single-pass instanced stereo draws both eyes.
#ifndef LUMO_YUV_CGINC
#define LUMO_YUV_CGINC

#include "UnityCG.cginc"

sampler2D _YTex;
sampler2D _UTex;
sampler2D _VTex;
sampler2D _ATex;

CBUFFER_START(UnityPerMaterial)
float4 _YTex_TexelSize;
float _FlipY;
float4 _RCoeff;
float4 _GCoeff;
float4 _BCoeff;
// Picture placement inside the target (RGB output): uv = (uv - zw) / xy.
float4 _Fit;
float _SrcBlend;
float _DstBlend;
CBUFFER_END

struct appdata
{
    float4 vertex : POSITION;
    float2 uv : TEXCOORD0;
    UNITY_VERTEX_INPUT_INSTANCE_ID
};

struct v2f
{
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
    UNITY_VERTEX_OUTPUT_STEREO
};

v2f vert(appdata v)
{
    v2f o;
    UNITY_SETUP_INSTANCE_ID(v);
    UNITY_INITIALIZE_OUTPUT(v2f, o);
    UNITY_INITIALIZE_VERTEX_OUTPUT_STEREO(o);
    o.pos = UnityObjectToClipPos(v.vertex);
    o.uv = float2(v.uv.x, lerp(v.uv.y, 1.0 - v.uv.y, _FlipY));
    return o;
}

// Gamma-encoded RGB of the picture at uv, as the matrix gives it.
float3 lumo_gamma_rgb(float2 uv)
{
    float4 yuv1 = float4(tex2Dlod(_YTex, float4(uv, 0, 0)).r, tex2Dlod(_UTex, float4(uv, 0, 0)).r,
                         tex2Dlod(_VTex, float4(uv, 0, 0)).r, 1.0);
    return saturate(float3(dot(_RCoeff, yuv1), dot(_GCoeff, yuv1), dot(_BCoeff, yuv1)));
}

// What the shader returns: linear values in a linear project.
float3 lumo_rgb(float2 uv)
{
    float3 rgb = lumo_gamma_rgb(uv);
#ifndef UNITY_COLORSPACE_GAMMA
    rgb = GammaToLinearSpace(rgb);
#endif
    return rgb;
}

float lumo_alpha(float2 uv)
{
    return tex2Dlod(_ATex, float4(uv, 0, 0)).r;
}

// Premultiplied colour and alpha at uv. Filtering the colour planes and the
// alpha plane apart would let the colour of clear texels bleed into the
// edges (dark or coloured halos); this filters premultiplied texels instead:
// the four around uv, each converted and premultiplied, then weighed.
float4 lumo_premultiplied(float2 uv)
{
    float2 texel = _YTex_TexelSize.xy;
    float2 p = uv * _YTex_TexelSize.zw - 0.5;
    float2 f = frac(p);
    float2 base = (floor(p) + 0.5) * texel;
    float4 c[4];
    [unroll] for (int i = 0; i < 4; i++)
    {
        float2 at = base + float2(i & 1, i >> 1) * texel;
        float a = lumo_alpha(at);
        c[i] = float4(lumo_rgb(at) * a, a);
    }
    return lerp(lerp(c[0], c[1], f.x), lerp(c[2], c[3], f.x), f.y);
}

#endif
