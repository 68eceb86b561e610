// Turns the three 8-bit planes of an I420 picture into RGB, opaque. The
// conversion is in LumoYUV.cginc; the component sets its matrix.
Shader "Lumo/YUV"
{
    Properties
    {
        [NoScaleOffset] _YTex ("Y plane", 2D) = "black" {}
        [NoScaleOffset] _UTex ("U plane", 2D) = "gray" {}
        [NoScaleOffset] _VTex ("V plane", 2D) = "gray" {}
        [MaterialToggle] _FlipY ("Flip vertically", Float) = 1
        // Studio-range BT.601 until the component says otherwise.
        _RCoeff ("R from Y, U, V, 1", Vector) = (1.164384, 0, 1.596027, -0.874202)
        _GCoeff ("G from Y, U, V, 1", Vector) = (1.164384, -0.391762, -0.812968, 0.531668)
        _BCoeff ("B from Y, U, V, 1", Vector) = (1.164384, 2.017232, 0, -1.085631)
    }
    SubShader
    {
        Tags { "RenderType" = "Opaque" "Queue" = "Geometry" }
        Pass
        {
            CGPROGRAM
            #pragma vertex vert
            #pragma fragment frag
            #pragma multi_compile_instancing
            #include "LumoYUV.cginc"

            float4 frag(v2f i) : SV_Target
            {
                return float4(lumo_rgb(i.uv), 1.0);
            }
            ENDCG
        }
    }
    Fallback Off
}
