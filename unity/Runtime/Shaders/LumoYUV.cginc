// The YUV to RGB conversion shared by Lumo/YUV and Lumo/YUVA. The matrix
// comes from the component (LumoColour.Matrix, from the picture's colour
// matrix and range); its default is studio-range BT.601:
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.813 (V - 128) - 0.391 (U - 128)
//   B = 1.164 (Y - 16) + 2.018 (U - 128)
// The planes hold row 0 at the top of the picture in the first texel row,
// which the engine samples at v = 0, hence the flip.
#ifndef LUMO_YUV_CGINC
#define LUMO_YUV_CGINC

#include "UnityCG.cginc"

sampler2D _YTex;
sampler2D _UTex;
sampler2D _VTex;
float _FlipY;
float4 _RCoeff;
float4 _GCoeff;
float4 _BCoeff;

struct appdata
{
    float4 vertex : POSITION;
    float2 uv : TEXCOORD0;
};

struct v2f
{
    float4 pos : SV_POSITION;
    float2 uv : TEXCOORD0;
};

v2f vert(appdata v)
{
    v2f o;
    o.pos = UnityObjectToClipPos(v.vertex);
    o.uv = float2(v.uv.x, lerp(v.uv.y, 1.0 - v.uv.y, _FlipY));
    return o;
}

float3 lumo_rgb(float2 uv)
{
    float4 yuv1 = float4(tex2D(_YTex, uv).r, tex2D(_UTex, uv).r, tex2D(_VTex, uv).r, 1.0);
    float3 rgb = saturate(float3(dot(_RCoeff, yuv1), dot(_GCoeff, yuv1), dot(_BCoeff, yuv1)));
#ifndef UNITY_COLORSPACE_GAMMA
    // The formula gives gamma-encoded values; a linear project expects
    // linear ones from the shader.
    rgb = GammaToLinearSpace(rgb);
#endif
    return rgb;
}

#endif
