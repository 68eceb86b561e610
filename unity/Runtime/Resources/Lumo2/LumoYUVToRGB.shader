// Fills an RGB target (a RenderTexture) from the planes: the component's
// blit after each new picture's upload. The picture is placed by _Fit (the
// aspect-ratio mode); the rest of the target is clear. Alpha is the A plane
// (1 without one), straight, or premultiplied with LUMO_PREMULTIPLIED.
// Written values are linear in a linear project, for an sRGB target.
Shader "Lumo/YUVToRGB"
{
    Properties
    {
        [NoScaleOffset] _YTex ("Y plane", 2D) = "black" {}
        [NoScaleOffset] _UTex ("U plane", 2D) = "gray" {}
        [NoScaleOffset] _VTex ("V plane", 2D) = "gray" {}
        [NoScaleOffset] _ATex ("A plane", 2D) = "white" {}
        [MaterialToggle] _FlipY ("Flip vertically", Float) = 1
        _RCoeff ("R from Y, U, V, 1", Vector) = (1.164384, 0, 1.596027, -0.874202)
        _GCoeff ("G from Y, U, V, 1", Vector) = (1.164384, -0.391762, -0.812968, 0.531668)
        _BCoeff ("B from Y, U, V, 1", Vector) = (1.164384, 2.017232, 0, -1.085631)
        _Fit ("Scale xy, offset zw", Vector) = (1, 1, 0, 0)
    }
    SubShader
    {
        Tags { "RenderType" = "Opaque" }
        Cull Off ZWrite Off ZTest Always
        Pass
        {
            CGPROGRAM
            #pragma vertex vert
            #pragma fragment frag
            #pragma multi_compile_local _ LUMO_PREMULTIPLIED
            #include "LumoYUV.cginc"

            float4 frag(v2f i) : SV_Target
            {
                float2 uv = (i.uv - _Fit.zw) / _Fit.xy;
                if (any(uv < 0.0) || any(uv > 1.0)) return float4(0, 0, 0, 0);
#ifdef LUMO_PREMULTIPLIED
                return lumo_premultiplied(uv);
#else
                return float4(lumo_rgb(uv), lumo_alpha(uv));
#endif
            }
            ENDCG
        }
    }
    Fallback Off
}
