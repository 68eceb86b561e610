// The alpha variant of Lumo/YUV: a fourth plane, A, as straight (not
// premultiplied) alpha, drawn in the transparent queue.
Shader "Lumo/YUVA"
{
    Properties
    {
        _YTex ("Y plane", 2D) = "black" {}
        _UTex ("U plane", 2D) = "gray" {}
        _VTex ("V plane", 2D) = "gray" {}
        _ATex ("A plane", 2D) = "white" {}
        [MaterialToggle] _FlipY ("Flip vertically", Float) = 1
        _RCoeff ("R from Y, U, V, 1", Vector) = (1.164384, 0, 1.596027, -0.874202)
        _GCoeff ("G from Y, U, V, 1", Vector) = (1.164384, -0.391762, -0.812968, 0.531668)
        _BCoeff ("B from Y, U, V, 1", Vector) = (1.164384, 2.017232, 0, -1.085631)
    }
    SubShader
    {
        Tags { "RenderType" = "Transparent" "Queue" = "Transparent" "IgnoreProjector" = "True" }
        Blend SrcAlpha OneMinusSrcAlpha
        ZWrite Off
        Pass
        {
            CGPROGRAM
            #pragma vertex vert
            #pragma fragment frag
            #include "LumoYUV.cginc"

            sampler2D _ATex;

            float4 frag(v2f i) : SV_Target
            {
                return float4(lumo_rgb(i.uv), tex2D(_ATex, i.uv).r);
            }
            ENDCG
        }
    }
    Fallback Off
}
