using System;

namespace Lumo
{
    // How the Lumo shaders turn a picture's Y, U and V texels into RGB: the
    // one table of matrix coefficients, the 3 x 4 matrix the component hands
    // the shader as material properties, and the shader's arithmetic on the
    // CPU (what the tests check against ffmpeg's conversion).
    public static class LumoColour
    {
        public const int Identity = 0, BT709 = 1, Unspecified = 2, BT601 = 6;

        // The matrix a picture is shown with. A stream that does not say
        // (2, and the reserved 3) is taken as BT.709 when it is HD (at least
        // 1280 wide or more than 576 high) and as BT.601 otherwise: what
        // encoders have written for such pictures, and what players assume.
        public static int Effective(int matrix, int width, int height)
        {
            if (matrix != Unspecified && matrix != 3) return matrix;
            return width >= 1280 || height > 576 ? BT709 : BT601;
        }

        // Kr and Kb of the matrices the shader shows, by ITU-T H.273 code.
        // Every code not listed shows as BT.601; 0 (identity) has none.
        public static void Coefficients(int matrix, out double kr, out double kb)
        {
            switch (matrix)
            {
                case 1: kr = 0.2126; kb = 0.0722; return;            // BT.709
                case 4: kr = 0.30; kb = 0.11; return;                // FCC
                case 7: kr = 0.212; kb = 0.087; return;              // SMPTE 240M
                case 9: case 10: kr = 0.2627; kb = 0.0593; return;   // BT.2020
                default: kr = 0.299; kb = 0.114; return;             // BT.601
            }
        }

        // Rows R, G, B of the matrix taking (Y, U, V, 1), each texel a value in
        // 0..1 as the shader samples it, to gamma-encoded RGB in 0..1: four
        // floats per row, the last the constant. `matrix` is the code the
        // picture is shown with (see Effective).
        public static float[] Matrix(int matrix, bool fullRange)
        {
            // Y' = ys * Y + yo; Pb = cs * U + co, Pr likewise (8-bit levels).
            double ys = fullRange ? 1.0 : 255.0 / 219.0;
            double yo = fullRange ? 0.0 : -16.0 / 219.0;
            if (matrix == Identity)
            {
                // GBR: the planes carry G, B and R, each quantised as luma is.
                return new[]
                {
                    0f, 0f, (float)ys, (float)yo,
                    (float)ys, 0f, 0f, (float)yo,
                    0f, (float)ys, 0f, (float)yo,
                };
            }
            double kr, kb;
            Coefficients(matrix, out kr, out kb);
            double kg = 1 - kr - kb;
            double cs = fullRange ? 1.0 : 255.0 / 224.0;
            double co = -128.0 / (fullRange ? 255.0 : 224.0);
            double rv = 2 * (1 - kr), bu = 2 * (1 - kb);
            double gu = -2 * kb * (1 - kb) / kg, gv = -2 * kr * (1 - kr) / kg;
            return new[]
            {
                (float)ys, 0f, (float)(rv * cs), (float)(yo + rv * co),
                (float)ys, (float)(gu * cs), (float)(gv * cs), (float)(yo + (gu + gv) * co),
                (float)ys, (float)(bu * cs), 0f, (float)(yo + bu * co),
            };
        }

        // The shader's fragment arithmetic: three dot products and a clamp.
        public static void Apply(float[] m, float y, float u, float v, out float r, out float g, out float b)
        {
            r = Saturate(m[0] * y + m[1] * u + m[2] * v + m[3]);
            g = Saturate(m[4] * y + m[5] * u + m[6] * v + m[7]);
            b = Saturate(m[8] * y + m[9] * u + m[10] * v + m[11]);
        }

        static float Saturate(float x) { return Math.Min(1f, Math.Max(0f, x)); }
    }
}
