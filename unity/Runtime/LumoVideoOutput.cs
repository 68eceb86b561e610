using System;
using Unity.Collections;
using Unity.Collections.LowLevel.Unsafe;
using UnityEngine;
using UnityEngine.Rendering;

namespace Lumo
{
    // LumoVideo's textures and what shows them: the plane textures the view
    // binds, and either the Lumo/YUV(A) material on a renderer or the
    // Lumo/YUVToRGB blit into an RGB RenderTexture. It frees only what it
    // made, and gives a renderer back the material it had.
    sealed class LumoVideoOutput : ILumoPlaneTarget, IDisposable
    {
        static int[] planeIds;
        static int rCoeffId, gCoeffId, bCoeffId, fitId, srcBlendId, dstBlendId;
        const string PremultipliedKeyword = "LUMO_PREMULTIPLIED";

        readonly LumoVideo owner;
        readonly Texture2D[] planes = new Texture2D[4];
        int planeCount;
        Material material;
        Renderer shownOn;
        Material replaced;
        RenderTexture ownTexture;
        RenderTexture target;
        CommandBuffer blit;
        bool blitStale = true;
        // What the material was last set up for.
        int shownMatrix = -1, shownWidth, shownHeight, shownTargetWidth, shownTargetHeight;
        bool shownFullRange, shownPremultiplied, shownAny;
        LumoAspectRatio shownAspect;
        bool warnedNoRenderer;

        public LumoVideoOutput(LumoVideo owner)
        {
            this.owner = owner;
            if (planeIds == null)
            {
                planeIds = new[]
                {
                    Shader.PropertyToID("_YTex"), Shader.PropertyToID("_UTex"), Shader.PropertyToID("_VTex"),
                    Shader.PropertyToID("_ATex"),
                };
                rCoeffId = Shader.PropertyToID("_RCoeff");
                gCoeffId = Shader.PropertyToID("_GCoeff");
                bCoeffId = Shader.PropertyToID("_BCoeff");
                fitId = Shader.PropertyToID("_Fit");
                srcBlendId = Shader.PropertyToID("_SrcBlend");
                dstBlendId = Shader.PropertyToID("_DstBlend");
            }
        }

        // The RGB picture in the RenderTexture and APIOnly modes; null in
        // MaterialOverride and before the first picture.
        public RenderTexture Texture { get { return owner.renderMode == LumoRenderMode.MaterialOverride ? null : target; } }

        public Texture2D Plane(int plane) { return plane >= 0 && plane < planeCount ? planes[plane] : null; }

        public Material Material { get { return material; } }

        public int NativeBackend { get { return owner.nativeUpload ? BackendFor(SystemInfo.graphicsDeviceType) : 0; } }

        // The plug-in's renderer backend for the engine's graphics API, 0 for
        // none (Metal and the rest). The view still takes the engine's upload
        // while that backend is not mounted (the plug-in not loaded, or a
        // device it cannot use: no GL in the process, Direct3D 12 on Linux).
        public static int BackendFor(GraphicsDeviceType device)
        {
            switch (device)
            {
                case GraphicsDeviceType.Direct3D11: return LumoNative.BACKEND_D3D11;
                case GraphicsDeviceType.OpenGLCore:
                case GraphicsDeviceType.OpenGLES3: return LumoNative.BACKEND_OPENGL;
                case GraphicsDeviceType.Vulkan: return LumoNative.BACKEND_VULKAN;
                case GraphicsDeviceType.Direct3D12: return LumoNative.BACKEND_D3D12;
                default: return 0;
            }
        }

        public IntPtr CreatePlane(int plane, int width, int height, bool writable)
        {
            var texture = new Texture2D(width, height, TextureFormat.R8, false, true);
            texture.name = "lumo2 plane " + plane;
            texture.filterMode = FilterMode.Bilinear;
            texture.wrapMode = TextureWrapMode.Clamp;
            // Only the engine's own upload reads the texels kept in memory;
            // for the plug-in's upload the texture keeps no copy.
            texture.Apply(false, !writable);
            if (planes[plane] != null) UnityEngine.Object.Destroy(planes[plane]);
            planes[plane] = texture;
            planeCount = plane + 1;
            blitStale = true;
            shownAny = false;
            // Fetching the pointer waits until the render thread made the texture.
            return texture.GetNativeTexturePtr();
        }

        public void DestroyPlanes()
        {
            for (int i = 0; i < planes.Length; i++)
            {
                if (planes[i] != null) UnityEngine.Object.Destroy(planes[i]);
                planes[i] = null;
            }
            planeCount = 0;
            blitStale = true;
        }

        public void IssuePluginEvent(IntPtr function, int eventId)
        {
            GL.IssuePluginEvent(function, eventId);
        }

        // The texture's own memory (no managed copy): R8 without mipmaps is
        // width x height bytes, row after row.
        public unsafe IntPtr PlaneMemory(int plane, out int size)
        {
            NativeArray<byte> texels = planes[plane].GetRawTextureData<byte>();
            size = texels.Length;
            return (IntPtr)NativeArrayUnsafeUtility.GetUnsafeBufferPointerWithoutChecks(texels);
        }

        public void ApplyPlane(int plane)
        {
            planes[plane].Apply(false, false);
        }

        public void PictureChanged(int frame)
        {
            if (!Attach()) return;
            SetUp();
            if (owner.renderMode != LumoRenderMode.MaterialOverride) Graphics.ExecuteCommandBuffer(blit);
        }

        // A mode, renderer, target or shader setting changed: let go of what
        // showed the picture, and show it again the new way.
        public void Reattach()
        {
            Detach();
            if (planeCount > 0 && Attach())
            {
                SetUp();
                if (owner.renderMode != LumoRenderMode.MaterialOverride) Graphics.ExecuteCommandBuffer(blit);
            }
        }

        public void Dispose()
        {
            DestroyPlanes();
            Detach();
        }

        // Makes what the mode needs: the material on its renderer, or the
        // target and the blit. False when nothing can show the picture.
        bool Attach()
        {
            if (planeCount == 0) return false;
            bool rgb = owner.renderMode != LumoRenderMode.MaterialOverride;
            LumoPlayer player = owner.Player;
            bool withAlpha = planeCount == 4;
            Shader shader = rgb ? LumoShaderSet.Rgb(owner.rgbShader)
                                : withAlpha ? LumoShaderSet.Yuva(owner.yuvaShader) : LumoShaderSet.Yuv(owner.yuvShader);
            if (shader == null) return false;
            if (material == null || material.shader != shader)
            {
                if (material != null) UnityEngine.Object.Destroy(material);
                material = new Material(shader);
                material.name = "lumo2 " + shader.name;
                shownAny = false;
                blitStale = true;
            }
            if (rgb) return AttachTarget(player);
            return AttachRenderer();
        }

        bool AttachRenderer()
        {
            Renderer renderer = owner.targetRenderer != null ? owner.targetRenderer : owner.GetComponent<Renderer>();
            if (renderer == null)
            {
                if (!warnedNoRenderer)
                    Debug.LogWarning("LumoVideo: MaterialOverride without a Renderer; the video is not shown.", owner);
                warnedNoRenderer = true;
                return false;
            }
            if (shownOn != renderer)
            {
                RestoreRenderer();
                shownOn = renderer;
                replaced = renderer.sharedMaterial;
            }
            if (renderer.sharedMaterial != material) renderer.sharedMaterial = material;
            return true;
        }

        bool AttachTarget(LumoPlayer player)
        {
            RenderTexture wanted = owner.renderMode == LumoRenderMode.RenderTexture ? owner.targetTexture : null;
            if (wanted == null)
            {
                int w = player.Width, h = player.Height;
                if (ownTexture == null || ownTexture.width != w || ownTexture.height != h)
                {
                    if (ownTexture != null) UnityEngine.Object.Destroy(ownTexture);
                    // Default: sRGB in a linear project, so that the linear
                    // values the shader writes are stored gamma-encoded.
                    ownTexture = new RenderTexture(w, h, 0, RenderTextureFormat.ARGB32, RenderTextureReadWrite.Default);
                    ownTexture.name = "lumo2 picture";
                    ownTexture.Create();
                }
                wanted = ownTexture;
            }
            else if (ownTexture != null)
            {
                UnityEngine.Object.Destroy(ownTexture);
                ownTexture = null;
            }
            if (target != wanted)
            {
                target = wanted;
                blitStale = true;
                shownAny = false;
            }
            if (blitStale)
            {
                if (blit == null) blit = new CommandBuffer { name = "lumo2 picture" };
                blit.Clear();
                blit.Blit(planes[0], target, material);
                blitStale = false;
            }
            return true;
        }

        // The material follows the planes, the picture's colours and the
        // alpha and fit settings; set only when one of them changed.
        void SetUp()
        {
            LumoPlayer player = owner.Player;
            int width = player.Width, height = player.Height;
            int matrix = LumoColour.Effective(player.ColorMatrix, width, height);
            bool fullRange = player.FullRange;
            bool premultiplied = owner.premultipliedAlpha && (planeCount == 4 || target != null);
            int tw = target != null ? target.width : 0, th = target != null ? target.height : 0;
            if (shownAny && matrix == shownMatrix && fullRange == shownFullRange && width == shownWidth &&
                height == shownHeight && premultiplied == shownPremultiplied && owner.aspectRatio == shownAspect &&
                tw == shownTargetWidth && th == shownTargetHeight)
                return;
            for (int p = 0; p < planeCount; p++) material.SetTexture(planeIds[p], planes[p]);
            float[] m = LumoColour.Matrix(matrix, fullRange);
            material.SetVector(rCoeffId, new Vector4(m[0], m[1], m[2], m[3]));
            material.SetVector(gCoeffId, new Vector4(m[4], m[5], m[6], m[7]));
            material.SetVector(bCoeffId, new Vector4(m[8], m[9], m[10], m[11]));
            if (premultiplied) material.EnableKeyword(PremultipliedKeyword);
            else material.DisableKeyword(PremultipliedKeyword);
            if (material.HasProperty(srcBlendId))
            {
                material.SetFloat(srcBlendId, premultiplied ? (float)BlendMode.One : (float)BlendMode.SrcAlpha);
                material.SetFloat(dstBlendId, (float)BlendMode.OneMinusSrcAlpha);
            }
            if (target != null) material.SetVector(fitId, Fit(owner.aspectRatio, width, height, tw, th));
            shownMatrix = matrix;
            shownFullRange = fullRange;
            shownWidth = width;
            shownHeight = height;
            shownPremultiplied = premultiplied;
            shownAspect = owner.aspectRatio;
            shownTargetWidth = tw;
            shownTargetHeight = th;
            shownAny = true;
        }

        // Scale (xy) and offset (zw) of the picture inside the target, in the
        // target's texture coordinates.
        public static Vector4 Fit(LumoAspectRatio mode, int pictureWidth, int pictureHeight, int targetWidth,
            int targetHeight)
        {
            if (pictureWidth <= 0 || pictureHeight <= 0 || targetWidth <= 0 || targetHeight <= 0 ||
                mode == LumoAspectRatio.Stretch)
                return new Vector4(1, 1, 0, 0);
            double kx = (double)targetWidth / pictureWidth, ky = (double)targetHeight / pictureHeight, k;
            switch (mode)
            {
                case LumoAspectRatio.NoScaling: k = 1; break;
                case LumoAspectRatio.FitVertically: k = ky; break;
                case LumoAspectRatio.FitHorizontally: k = kx; break;
                case LumoAspectRatio.FitOutside: k = Math.Max(kx, ky); break;
                default: k = Math.Min(kx, ky); break;
            }
            double sx = pictureWidth * k / targetWidth, sy = pictureHeight * k / targetHeight;
            return new Vector4((float)sx, (float)sy, (float)((1 - sx) / 2), (float)((1 - sy) / 2));
        }

        void Detach()
        {
            RestoreRenderer();
            if (material != null) UnityEngine.Object.Destroy(material);
            material = null;
            if (ownTexture != null) UnityEngine.Object.Destroy(ownTexture);
            ownTexture = null;
            target = null;
            if (blit != null) blit.Release();
            blit = null;
            blitStale = true;
            shownAny = false;
        }

        // The renderer gets back the material it had, if it still exists and
        // still shows ours.
        void RestoreRenderer()
        {
            if (shownOn != null && material != null && shownOn.sharedMaterial == material)
                shownOn.sharedMaterial = replaced;
            shownOn = null;
            replaced = null;
        }
    }
}
