using UnityEngine;

namespace Lumo
{
    // The package's shaders, reached through references that every build
    // keeps: they live in the package's Resources folder, and everything in
    // a Resources folder goes into a player build. Shader.Find alone finds
    // only what something in the build refers to, and a component added from
    // a script refers to nothing. A shader that cannot be had is one error,
    // once.
    static class LumoShaderSet
    {
        public const string YuvPath = "Lumo2/LumoYUV";
        public const string YuvaPath = "Lumo2/LumoYUVA";
        public const string RgbPath = "Lumo2/LumoYUVToRGB";

        static Shader yuv, yuva, rgb;
        static bool yuvMissing, yuvaMissing, rgbMissing;

        // The given shader, else the package's; null (and one error) when
        // neither exists.
        public static Shader Yuv(Shader given) { return given != null ? given : Load(YuvPath, ref yuv, ref yuvMissing); }
        public static Shader Yuva(Shader given) { return given != null ? given : Load(YuvaPath, ref yuva, ref yuvaMissing); }
        public static Shader Rgb(Shader given) { return given != null ? given : Load(RgbPath, ref rgb, ref rgbMissing); }

        static Shader Load(string path, ref Shader cached, ref bool missing)
        {
            if (cached != null || missing) return cached;
            cached = Resources.Load<Shader>(path);
            if (cached == null)
            {
                missing = true;
                Debug.LogError("lumo2: the shader Resources/" + path + ".shader of the package is missing; " +
                               "videos are decoded but not shown. Reinstall the package.");
            }
            return cached;
        }
    }
}
