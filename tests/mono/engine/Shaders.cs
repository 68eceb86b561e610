// The project's shaders as the stand-in engine knows them: every .shader
// file under the package, its name and its Properties block. In the editor
// Shader.Find finds any of them; in a player build only those the build
// includes: the ones in a Resources folder (everything there is built in)
// and the ones a scene refers to. The GPU cannot run HLSL here:
// ShaderModels holds a transcription of what each of the package's RGB
// shaders computes, run for blits.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Text.RegularExpressions;
using UnityEngine;

namespace UnityStandin
{
    public enum ShaderPropertyKind { Texture, Float, Vector, Color }

    public sealed class ShaderProperty
    {
        public string Name;
        public int Id;
        public ShaderPropertyKind Kind;
        public string[] Attributes;
        public Vector4 DefaultVector;
        public float DefaultFloat;
        public string DefaultTexture;

        internal void Default(Material m)
        {
            if (Kind == ShaderPropertyKind.Float) m.floats[Id] = DefaultFloat;
            else if (Kind == ShaderPropertyKind.Vector || Kind == ShaderPropertyKind.Color) m.vectors[Id] = DefaultVector;
        }
    }

    public sealed class ShaderAsset
    {
        public string Name, Path, ResourcePath, Source;
        public readonly List<ShaderProperty> Properties = new List<ShaderProperty>();
        public Shader Object;

        public ShaderProperty Find(int id)
        {
            foreach (ShaderProperty p in Properties)
                if (p.Id == id) return p;
            return null;
        }
    }

    public sealed class ShaderProject
    {
        readonly List<ShaderAsset> shaders = new List<ShaderAsset>();
        readonly HashSet<Shader> referenced = new HashSet<Shader>();
        readonly bool playerBuild;

        public ShaderProject(string root, bool playerBuild)
        {
            this.playerBuild = playerBuild;
            if (string.IsNullOrEmpty(root) || !Directory.Exists(root)) return;
            foreach (string file in Directory.GetFiles(root, "*.shader", SearchOption.AllDirectories).OrderBy(f => f))
                shaders.Add(Parse(file, root));
        }

        public IEnumerable<ShaderAsset> Assets { get { return shaders; } }

        // The shader of an asset file, as an inspector field would hold it
        // (the editor's asset database).
        public Shader At(string fileName)
        {
            ShaderAsset a = shaders.FirstOrDefault(s => System.IO.Path.GetFileName(s.Path) == fileName);
            return a == null ? null : a.Object;
        }

        // A scene of the build refers to this shader (an inspector field).
        public void Reference(Shader shader) { referenced.Add(shader); }

        public Shader FindShader(string name)
        {
            foreach (ShaderAsset a in shaders)
            {
                if (a.Name != name) continue;
                if (!playerBuild || a.ResourcePath != null || referenced.Contains(a.Object)) return a.Object;
            }
            return null;
        }

        public UnityEngine.Object LoadResource(string path, Type type)
        {
            if (!type.IsAssignableFrom(typeof(Shader))) return null;
            foreach (ShaderAsset a in shaders)
                if (a.ResourcePath == path) return a.Object;
            return null;
        }

        static ShaderAsset Parse(string file, string root)
        {
            string text = File.ReadAllText(file);
            var asset = new ShaderAsset { Path = file, Source = text };
            Match name = Regex.Match(text, @"^\s*Shader\s+""([^""]+)""", RegexOptions.Multiline);
            asset.Name = name.Success ? name.Groups[1].Value : System.IO.Path.GetFileNameWithoutExtension(file);
            string rel = file.Substring(root.Length).Replace('\\', '/');
            int at = rel.IndexOf("/Resources/", StringComparison.Ordinal);
            if (at >= 0)
            {
                string r = rel.Substring(at + "/Resources/".Length);
                asset.ResourcePath = r.Substring(0, r.Length - ".shader".Length);
            }
            Match block = Regex.Match(text, @"Properties\s*\{(.*?)\n\s*\}", RegexOptions.Singleline);
            if (block.Success)
            {
                foreach (string line in block.Groups[1].Value.Split('\n'))
                {
                    Match p = Regex.Match(line,
                        @"^\s*((?:\[[^\]]*\]\s*)*)(_\w+)\s*\(\s*""[^""]*""\s*,\s*(\w+)(?:\s*\([^)]*\))?\s*\)\s*=\s*(.+?)\s*$");
                    if (!p.Success) continue;
                    var prop = new ShaderProperty
                    {
                        Name = p.Groups[2].Value,
                        Id = Shader.PropertyToID(p.Groups[2].Value),
                        Attributes = Regex.Matches(p.Groups[1].Value, @"\[([^\]]*)\]").Cast<Match>()
                            .Select(m => m.Groups[1].Value).ToArray(),
                    };
                    string type = p.Groups[3].Value, value = p.Groups[4].Value;
                    switch (type)
                    {
                        case "2D": case "3D": case "Cube":
                            prop.Kind = ShaderPropertyKind.Texture;
                            prop.DefaultTexture = Regex.Match(value, @"""(\w*)""").Groups[1].Value;
                            break;
                        case "Vector": case "Color":
                            prop.Kind = type == "Color" ? ShaderPropertyKind.Color : ShaderPropertyKind.Vector;
                            float[] v = Regex.Matches(value, @"-?[0-9.]+").Cast<Match>()
                                .Select(m => float.Parse(m.Value, CultureInfo.InvariantCulture)).ToArray();
                            prop.DefaultVector = new Vector4(v[0], v[1], v[2], v[3]);
                            break;
                        default:
                            prop.Kind = ShaderPropertyKind.Float;
                            prop.DefaultFloat = float.Parse(value, CultureInfo.InvariantCulture);
                            break;
                    }
                    asset.Properties.Add(prop);
                }
            }
            asset.Object = new Shader(asset);
            return asset;
        }
    }

    // What the package's RGB shader computes for each pixel of a blit's
    // target (Lumo/YUVToRGB with LumoYUV.cginc): the target's rows from the
    // bottom as the engine stores them, the planes sampled with each
    // texture's own filter mode and clamped at the edges, the matrix from
    // the material, linear output in a linear project, and the sRGB encoding
    // of an sRGB target. GammaToLinearSpace is taken as the exact sRGB curve.
    static class ShaderModels
    {
        static readonly int Y = Shader.PropertyToID("_YTex"), U = Shader.PropertyToID("_UTex"),
            V = Shader.PropertyToID("_VTex"), A = Shader.PropertyToID("_ATex"),
            R = Shader.PropertyToID("_RCoeff"), G = Shader.PropertyToID("_GCoeff"), B = Shader.PropertyToID("_BCoeff"),
            Flip = Shader.PropertyToID("_FlipY"), Fit = Shader.PropertyToID("_Fit");

        sealed class Plane
        {
            public byte[] Texels;
            public int W, H;
            public bool Point;
            public float Fallback;

            public float Sample(double u, double v)
            {
                if (Texels == null) return Fallback;
                if (Point)
                {
                    int px = Clamp((int)Math.Floor(u * W), W), py = Clamp((int)Math.Floor(v * H), H);
                    return Texels[py * W + px] / 255f;
                }
                double x = u * W - 0.5, y = v * H - 0.5;
                int x0 = (int)Math.Floor(x), y0 = (int)Math.Floor(y);
                double fx = x - x0, fy = y - y0;
                double a = At(x0, y0), b = At(x0 + 1, y0), c = At(x0, y0 + 1), d = At(x0 + 1, y0 + 1);
                return (float)((a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy) / 255f;
            }

            double At(int x, int y) { return Texels[Clamp(y, H) * W + Clamp(x, W)]; }
            static int Clamp(int i, int n) { return i < 0 ? 0 : i >= n ? n - 1 : i; }
        }

        public static void Blit(Material m, RenderTexture target, ColorSpace space)
        {
            if (m.shader.name != "Lumo/YUVToRGB")
                throw new InvalidOperationException("the stand-in GPU has no model of shader " + m.shader.name);
            Plane y, u, v, a;
            Vector4 r, g, b, fit;
            float flip;
            bool premultiplied;
            lock (m.sync)
            {
                y = PlaneOf(m, Y, 0f);
                u = PlaneOf(m, U, 0.5f);
                v = PlaneOf(m, V, 0.5f);
                a = PlaneOf(m, A, 1f);
                r = m.vectors[R];
                g = m.vectors[G];
                b = m.vectors[B];
                fit = m.vectors[Fit];
                flip = m.floats[Flip];
                premultiplied = m.keywords.Contains("LUMO_PREMULTIPLIED");
            }
            byte[] pixels = target.Pixels();
            bool linear = space == ColorSpace.Linear;
            int tw = target.width, th = target.height;
            double texelX = y.W > 0 ? 1.0 / y.W : 0, texelY = y.H > 0 ? 1.0 / y.H : 0;
            var rgba = new float[4];
            for (int row = 0; row < th; row++)
            {
                for (int col = 0; col < tw; col++)
                {
                    double su = (col + 0.5) / tw, sv = (row + 0.5) / th;
                    sv = sv + ((1 - sv) - sv) * flip;
                    double pu = (su - fit.z) / fit.x, pv = (sv - fit.w) / fit.y;
                    if (pu < 0 || pu > 1 || pv < 0 || pv > 1)
                    {
                        rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
                    }
                    else if (premultiplied)
                    {
                        double px = pu * y.W - 0.5, py = pv * y.H - 0.5;
                        double fx = px - Math.Floor(px), fy = py - Math.Floor(py);
                        double bu = (Math.Floor(px) + 0.5) * texelX, bv = (Math.Floor(py) + 0.5) * texelY;
                        var c = new float[4][];
                        for (int i = 0; i < 4; i++)
                        {
                            double au = bu + (i & 1) * texelX, av = bv + (i >> 1) * texelY;
                            float alpha = a.Sample(au, av);
                            float[] rgb = Rgb(y, u, v, r, g, b, au, av, linear);
                            c[i] = new[] { rgb[0] * alpha, rgb[1] * alpha, rgb[2] * alpha, alpha };
                        }
                        for (int k = 0; k < 4; k++)
                        {
                            double top = c[0][k] + (c[1][k] - c[0][k]) * fx, bottom = c[2][k] + (c[3][k] - c[2][k]) * fx;
                            rgba[k] = (float)(top + (bottom - top) * fy);
                        }
                    }
                    else
                    {
                        float[] rgb = Rgb(y, u, v, r, g, b, pu, pv, linear);
                        rgba[0] = rgb[0];
                        rgba[1] = rgb[1];
                        rgba[2] = rgb[2];
                        rgba[3] = a.Sample(pu, pv);
                    }
                    int o = (row * tw + col) * 4;
                    for (int k = 0; k < 4; k++)
                    {
                        float value = k < 3 && target.sRGB ? LinearToSrgb(rgba[k]) : rgba[k];
                        pixels[o + k] = (byte)Math.Round(Math.Min(1f, Math.Max(0f, value)) * 255);
                    }
                }
            }
        }

        static float[] Rgb(Plane y, Plane u, Plane v, Vector4 r, Vector4 g, Vector4 b, double pu, double pv, bool linear)
        {
            float ys = y.Sample(pu, pv), us = u.Sample(pu, pv), vs = v.Sample(pu, pv);
            var rgb = new[]
            {
                Saturate(r.x * ys + r.y * us + r.z * vs + r.w),
                Saturate(g.x * ys + g.y * us + g.z * vs + g.w),
                Saturate(b.x * ys + b.y * us + b.z * vs + b.w),
            };
            if (linear)
                for (int k = 0; k < 3; k++) rgb[k] = SrgbToLinear(rgb[k]);
            return rgb;
        }

        static Plane PlaneOf(Material m, int id, float fallback)
        {
            Texture t;
            var plane = new Plane { Fallback = fallback };
            if (!m.textures.TryGetValue(id, out t) || t == null || t.destroyed) return plane;
            var t2 = t as Texture2D;
            if (t2 == null) throw new InvalidOperationException("a plane that is not a Texture2D");
            plane.W = t2.width;
            plane.H = t2.height;
            plane.Point = t2.filterMode == FilterMode.Point;
            plane.Texels = new byte[plane.W * plane.H];
            Native.Read(t2.native, plane.Texels);
            return plane;
        }

        static float Saturate(float x) { return Math.Min(1f, Math.Max(0f, x)); }

        public static float SrgbToLinear(float c)
        {
            return c <= 0.04045f ? c / 12.92f : (float)Math.Pow((c + 0.055) / 1.055, 2.4);
        }

        public static float LinearToSrgb(float c)
        {
            return c <= 0.0031308f ? c * 12.92f : (float)(1.055 * Math.Pow(c, 1 / 2.4) - 0.055);
        }
    }
}
