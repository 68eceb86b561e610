// The alpha variant of Lumo/YUV: a fourth plane, A, drawn in the transparent
// queue. Straight alpha by default (Blend SrcAlpha OneMinusSrcAlpha);
// with LUMO_PREMULTIPLIED (the component's premultipliedAlpha) the texels
// are premultiplied before filtering and blended with One OneMinusSrcAlpha,
// which leaves no halo at the edges.
Shader "Lumo/YUVA"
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
        [HideInInspector] _SrcBlend ("Source blend", Float) = 5
        [HideInInspector] _DstBlend ("Destination blend", Float) = 10
    }
    SubShader
    {
        Tags { "RenderType" = "Transparent" "Queue" = "Transparent" "IgnoreProjector" = "True" }
        Blend [_SrcBlend] [_DstBlend]
        ZWrite Off
        Pass
        {
            CGPROGRAM
            #pragma vertex vert
            #pragma fragment frag
            #pragma multi_compile_instancing
            // multi_compile, not shader_feature: the material is made at run
            // time, so a build must keep both variants.
            #pragma multi_compile_local _ LUMO_PREMULTIPLIED
            #include "LumoYUV.cginc"

            float4 frag(v2f i) : SV_Target
            {
#ifdef LUMO_PREMULTIPLIED
                return lumo_premultiplied(i.uv);
#else
                return float4(lumo_rgb(i.uv), lumo_alpha(i.uv));
#endif
            }
            ENDCG
        }
    }
    Fallback Off
}
