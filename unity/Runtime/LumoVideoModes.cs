namespace Lumo
{
    // Where LumoVideo puts the picture (as the engine's VideoPlayer modes).
    public enum LumoRenderMode
    {
        // The Lumo/YUV (Lumo/YUVA) material on the target renderer, which
        // converts the planes as it draws; the renderer's own material comes
        // back when the component goes.
        MaterialOverride,
        // RGB in targetTexture (one of the component's own at the picture's
        // size when none is given), converted on the GPU after each upload;
        // usable from a RawImage or any material.
        RenderTexture,
        // As RenderTexture into a texture of the component's own, touching
        // no renderer: read it from LumoVideo.texture.
        APIOnly,
    }

    // How the picture fills targetTexture when their shapes differ.
    public enum LumoAspectRatio
    {
        NoScaling,      // pixel for pixel, centred
        FitVertically,  // the height fills the target
        FitHorizontally,// the width fills the target
        FitInside,      // the whole picture, bars where needed
        FitOutside,     // the whole target, the picture cropped
        Stretch,        // the whole target, the picture stretched
    }

    public enum LumoAudioOutput
    {
        None,           // the picture only
        // Mixed into what the AudioSource on this GameObject plays (its clip,
        // if any, goes on), through OnAudioFilterRead.
        AudioSource,
        // The sound is switched on, and a script reads it with
        // LumoPlayer.ReadAudio itself.
        APIOnly,
    }

    // The clock that moves the video.
    public enum LumoTimeSource
    {
        GameTime,          // Time.deltaTime: follows Time.timeScale
        UnscaledGameTime,  // Time.unscaledDeltaTime
    }
}
