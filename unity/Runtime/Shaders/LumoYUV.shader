// Turns the three 8-bit planes of an I420 picture into RGB. Studio-range
// BT.601, on 0..255 values:
//   R = 1.164 (Y - 16) + 1.596 (V - 128)
//   G = 1.164 (Y - 16) - 0.813 (V - 128) - 0.391 (U - 128)
//   B = 1.164 (Y - 16) + 2.018 (U - 128)
// The planes hold row 0 at the top of the picture in the first texel row,
// which the engine samples at v = 0, hence the flip.
Shader "Lumo/YUV"
{
    Properties
    {
        _YTex ("Y plane", 2D) = "black" {}
        _UTex ("U plane", 2D) = "gray" {}
        _VTex ("V plane", 2D) = "gray" {}
        [MaterialToggle] _FlipY ("Flip vertically", Float) = 1
    }
    SubShader
    {
        Tags { "RenderType" = "Opaque" "Queue" = "Geometry" }
        Pass
        {
            CGPROGRAM
            #pragma vertex vert
            #pragma fragment frag
            #include "UnityCG.cginc"

            sampler2D _YTex;
            sampler2D _UTex;
            sampler2D _VTex;
            float _FlipY;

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

            float4 frag(v2f i) : SV_Target
            {
                float y = tex2D(_YTex, i.uv).r * 255.0 - 16.0;
                float u = tex2D(_UTex, i.uv).r * 255.0 - 128.0;
                float v = tex2D(_VTex, i.uv).r * 255.0 - 128.0;
                float3 rgb = float3(1.164 * y + 1.596 * v,
                                    1.164 * y - 0.813 * v - 0.391 * u,
                                    1.164 * y + 2.018 * u) / 255.0;
                rgb = saturate(rgb);
            #ifndef UNITY_COLORSPACE_GAMMA
                // The formula gives gamma-encoded values; a linear project
                // expects linear ones from the shader.
                rgb = GammaToLinearSpace(rgb);
            #endif
                return float4(rgb, 1.0);
            }
            ENDCG
        }
    }
    Fallback Off
}
