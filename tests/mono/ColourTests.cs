// The shaders' colour conversion, as LumoColour hands it to them and as its
// CPU transcription computes it, against ffmpeg's own YUV to RGB conversion
// of the same picture, for every matrix and range the shader knows.
using System;
using System.IO;
using Lumo;

namespace LumoTests
{
    static class ColourTests
    {
        // ffmpeg's name of each matrix, and the H.273 code a player reports.
        static readonly Tuple<string, int>[] Matrices =
        {
            Tuple.Create("bt601", 2),      // unspecified shows as BT.601
            Tuple.Create("bt470", 5),
            Tuple.Create("smpte170m", 6),
            Tuple.Create("bt709", 1),
            Tuple.Create("fcc", 4),
            Tuple.Create("smpte240m", 7),
            Tuple.Create("bt2020", 9),
        };

        [Test]
        public static void TheShaderFormulaIsFfmpegsForEveryMatrixAndRange()
        {
            byte[] yuv = File.ReadAllBytes(Path.Combine(Fixtures.FixtureDir, "colour.yuv"));
            const int n = 64 * 64;
            Check.Equal(3 * n, yuv.Length, "colour.yuv size");
            foreach (var matrix in Matrices)
            {
                foreach (bool full in new[] { false, true })
                {
                    string name = "colour_" + matrix.Item1 + "_" + (full ? "pc" : "tv") + ".rgb";
                    byte[] rgb = File.ReadAllBytes(Path.Combine(Fixtures.FixtureDir, name));
                    Check.Equal(3 * n, rgb.Length, name + " size");
                    float[] m = LumoColour.Matrix(matrix.Item2, full);
                    int worst = 0;
                    for (int i = 0; i < n; i++)
                    {
                        float r, g, b;
                        LumoColour.Apply(m, yuv[i] / 255f, yuv[n + i] / 255f, yuv[2 * n + i] / 255f,
                            out r, out g, out b);
                        worst = Math.Max(worst, Math.Abs((int)Math.Round(r * 255) - rgb[3 * i]));
                        worst = Math.Max(worst, Math.Abs((int)Math.Round(g * 255) - rgb[3 * i + 1]));
                        worst = Math.Max(worst, Math.Abs((int)Math.Round(b * 255) - rgb[3 * i + 2]));
                    }
                    Console.WriteLine("     " + name + ": largest difference " + worst);
                    Check.True(worst <= 1, name + ": a difference of " + worst + " levels");
                }
            }
        }

        // Identity (GBR, H.273 code 0): the planes are G, B and R; against
        // ffmpeg reading the same three planes as gbrp. And the matrix a
        // stream that says nothing is shown with, by its size.
        [Test]
        public static void IdentityIsGbrAndUnspecifiedFollowsThePictureSize()
        {
            byte[] yuv = File.ReadAllBytes(Path.Combine(Fixtures.FixtureDir, "colour.yuv"));
            byte[] rgb = File.ReadAllBytes(Path.Combine(Fixtures.FixtureDir, "colour_gbr_pc.rgb"));
            const int n = 64 * 64;
            float[] m = LumoColour.Matrix(LumoColour.Effective(0, 64, 64), true);
            for (int i = 0; i < n; i++)
            {
                float r, g, b;
                LumoColour.Apply(m, yuv[i] / 255f, yuv[n + i] / 255f, yuv[2 * n + i] / 255f, out r, out g, out b);
                Check.Equal((int)rgb[3 * i], (int)Math.Round(r * 255), "R of texel " + i);
                Check.Equal((int)rgb[3 * i + 1], (int)Math.Round(g * 255), "G of texel " + i);
                Check.Equal((int)rgb[3 * i + 2], (int)Math.Round(b * 255), "B of texel " + i);
            }
            var rows = new[]
            {
                Tuple.Create(2, 640, 360, 6), Tuple.Create(2, 720, 576, 6), Tuple.Create(2, 1024, 576, 6),
                Tuple.Create(2, 1280, 720, 1), Tuple.Create(2, 720, 578, 1), Tuple.Create(2, 1920, 1080, 1),
                Tuple.Create(3, 1920, 1080, 1), Tuple.Create(5, 1920, 1080, 5), Tuple.Create(1, 320, 240, 1),
                Tuple.Create(0, 1920, 1080, 0), Tuple.Create(9, 64, 64, 9),
            };
            foreach (var row in rows)
                Check.Equal(row.Item4, LumoColour.Effective(row.Item1, row.Item2, row.Item3),
                    "matrix " + row.Item1 + " at " + row.Item2 + "x" + row.Item3);
        }

        // The shaders' property defaults are the matrix of a stream that says
        // nothing, so a material that was never set up shows BT.601 studio
        // range, as the library's default did.
        [Test]
        public static void TheShaderDefaultsAreUnspecifiedStudioRange()
        {
            float[] m = LumoColour.Matrix(2, false);
            string[] shaders = { "LumoYUV.shader", "LumoYUVA.shader", "LumoYUVToRGB.shader" };
            foreach (string shader in shaders)
            {
                string text = File.ReadAllText(Path.Combine(Fixtures.ShaderDir, shader));
                string[] rows = { "_RCoeff", "_GCoeff", "_BCoeff" };
                for (int r = 0; r < 3; r++)
                {
                    string want = string.Format(System.Globalization.CultureInfo.InvariantCulture,
                        "= ({0:0.000000}, {1:0.######}, {2:0.######}, {3:0.000000})",
                        m[4 * r], m[4 * r + 1], m[4 * r + 2], m[4 * r + 3]);
                    int at = text.IndexOf(rows[r] + " (");
                    Check.True(at >= 0, shader + " has no " + rows[r]);
                    string line = text.Substring(at, text.IndexOf('\n', at) - at);
                    Check.True(line.Contains(want), shader + ": " + line.Trim() + " is not " + want);
                }
            }
        }
    }
}
