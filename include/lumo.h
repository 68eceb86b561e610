/* lumo2: WebM (VP8/VP9) video playback for the Unity engine.
 *
 * The whole exported interface. Every function is a plain C function; results
 * are integers, doubles or one-byte booleans, and nothing is ever thrown.
 * Handles are slot indices (0 or more) in one of three fixed-size tables.
 * Usable from C99 and C++. */
#ifndef LUMO_H
#define LUMO_H

#include <stdint.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#if defined(LUMO_BUILDING)
#define LUMO_API __declspec(dllexport)
#else
#define LUMO_API __declspec(dllimport)
#endif
#else
#define LUMO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result codes. 0 is success (open functions return the new handle instead),
 * negative values are failures, positive values are notices: the call was
 * accepted and did nothing. */
enum {
  OK = 0,
  ERR_ALREADY_OPEN = -10001,
  ERR_NOT_OPEN = -10003,
  ERR_ALLOC_FAILED = -10004,
  ERR_SOURCE_TABLE_FULL = -10101,
  ERR_SOURCE_HANDLE = -10102,
  ERR_SOURCE_CLOSED = -10103,
  ERR_SOURCE_NULL_URI = -10104,
  ERR_SOURCE_OPEN_FAILED = -10106,
  ERR_SOURCE_REFUSED = -10107,
  ERR_SOURCE_SIZE = -10111,
  ERR_SOURCE_BAD_URI = -10113,
  ERR_PLAYER_TABLE_FULL = -10201,
  ERR_PLAYER_HANDLE = -10202,
  ERR_PLAYER_CLOSED = -10203,
  ERR_PLAYER_TIME = -10205,
  ERR_PLAYER_BACKEND = -10208,
  ERR_PLAYER_NORMALIZE = -10221,
  ERR_PLAYER_VALUE = -10230,
  ERR_PLAYER_NO_AUDIO = -10231,
  ERR_PLAYER_NO_ALPHA = -10232,
  ERR_PLAYER_AUDIO_OFF = -10233,
  ERR_PLAYER_BUFFER = -10234,
  ERR_PLAYER_SETUP = -10299,
  NOTE_ALREADY_PLAYING = 10211,
  NOTE_NOT_PLAYING = 10212,
  ERR_RENDERER_TABLE_FULL = -10301,
  ERR_RENDERER_HANDLE = -10302,
  ERR_RENDERER_PLAYER = -10303,
  ERR_RENDERER_CLOSED = -10304,
  ERR_BACKEND_NOT_MOUNTED = -10307,
  NOTE_UPDATE_LOCKED = 10401,
  NOTE_UPDATE_BUSY = 10402
};

/* Player states, as lumo_player_state returns them. */
enum {
  PLAYER_STOPPED = 101,
  PLAYER_PLAYING = 102,
  PLAYER_PAUSED = 103,
  PLAYER_ENDED = 104
};

/* Backend codes: sources and players run on the CPU, renderers on D3D11
 * (the default) or, opened with BACKEND_OPENGL, on OpenGL Core 3.2+ and
 * OpenGL ES 3.x, with BACKEND_VULKAN on Vulkan, with BACKEND_D3D12 on
 * Direct3D 12. */
enum {
  BACKEND_SOFTWARE = 1,
  BACKEND_D3D11 = 3,
  BACKEND_OPENGL = 5,
  BACKEND_VULKAN = 6,
  BACKEND_D3D12 = 7
};

/* The only picture layout: three 8-bit planes Y, U, V, chroma halved; with
 * alpha on, a fourth plane A of the luma's size. */
enum { PIXEL_FORMAT_I420 = 2 };

/* Render event id of renderer slot s (0..255): RENDER_EVENT_BASE + s. */
#define RENDER_EVENT_BASE 0x719C0A00

/* Table sizes given to lumo_open and lumo_reset lie in 1..4096. */
#define LUMO_MAX_TABLE_SIZE 4096

/* The version of this header; lumo_version answers the library's, as
 * major * 10000 + minor * 100 + patch. */
#define LUMO_VERSION_MAJOR 0
#define LUMO_VERSION_MINOR 2
#define LUMO_VERSION_PATCH 0
#define LUMO_VERSION \
  (LUMO_VERSION_MAJOR * 10000 + LUMO_VERSION_MINOR * 100 + LUMO_VERSION_PATCH)

/* Context */
LUMO_API int lumo_version(void);
LUMO_API int lumo_open(int source_count, int player_count, int renderer_count);
LUMO_API int lumo_reset(int source_count, int player_count, int renderer_count);
LUMO_API void lumo_close(void);
LUMO_API bool lumo_is_open(void);

/* Update tick: call once per engine frame with the elapsed seconds. */
LUMO_API int lumo_update(double dt);
LUMO_API void lumo_update_lock(bool locked);
LUMO_API bool lumo_is_updating(void);

/* Sources. uri: UTF-8, "file://" URI or a plain path. The second argument is
 * ignored. length 0 means up to the end of the file. */
LUMO_API int lumo_source_open_from_uri(const char* uri, int unused, int offset,
                                       int length);
LUMO_API int lumo_source_close(int source);
LUMO_API bool lumo_source_is_open(int source);
LUMO_API bool lumo_source_backend_is_mounted(int backend);

/* Players */
LUMO_API int lumo_player_open_advanced(int source, int backend, bool autoplay,
                                       bool loop, double start_time);
LUMO_API bool lumo_player_backend_is_mounted(int backend);
LUMO_API int lumo_player_play(int player);
LUMO_API int lumo_player_pause(int player);
LUMO_API int lumo_player_stop(int player);
LUMO_API int lumo_player_set_loop(int player, bool loop);
LUMO_API int lumo_player_time(int player, double seconds);
LUMO_API int lumo_player_normalize_time(int player, double normalized_time);
LUMO_API int lumo_player_close(int player);
LUMO_API int lumo_player_pause_all(void);
LUMO_API int lumo_player_resume_all(void);
LUMO_API int lumo_player_stop_all(void);
LUMO_API int lumo_player_close_all(void);
LUMO_API bool lumo_player_is_open(int player);
LUMO_API bool lumo_player_is_prepare(int player);
LUMO_API int lumo_player_state(int player);
LUMO_API double lumo_player_get_time(int player);
LUMO_API double lumo_player_get_time_length(int player);
LUMO_API double lumo_player_get_normalize_time(int player);
LUMO_API double lumo_player_get_frame_per_second(int player);
LUMO_API int lumo_player_get_width(int player);
LUMO_API int lumo_player_get_height(int player);
LUMO_API int lumo_player_get_buffer_width(int player, int plane);
LUMO_API int lumo_player_get_buffer_height(int player, int plane);
LUMO_API int lumo_player_get_pixel_format(int player);
LUMO_API int lumo_player_debug_get_io_buffer_in_count(int player);
LUMO_API int lumo_player_debug_get_io_buffer_out_count(int player);
/* Copies plane 0, 1 or 2 (3, the alpha plane, with alpha on) of the newest
 * picture into dst, rows of the plane's
 * width dst_row_pitch bytes apart; dst_size must be at least
 * dst_row_pitch * (height - 1) + width. Answers the picture's frame number,
 * -1 when there is none (nothing written), ERR_PLAYER_BUFFER for a null dst,
 * a plane out of range, a pitch below the width or a dst too small (nothing
 * written), ERR_PLAYER_HANDLE for a bad handle. */
LUMO_API int lumo_player_copy_plane(int player, int plane, void* dst,
                                    int dst_row_pitch, int dst_size);
/* The frame number lumo_player_copy_plane would answer now, copying nothing:
 * -1 when there is no picture to copy, ERR_PLAYER_HANDLE for a bad handle. */
LUMO_API int lumo_player_get_picture_frame(int player);

/* Extensions, each off when a player opens. */
/* Fast seeking: decoding starts again at the nearest keyframe at or before the
 * target instead of at the first frame, with the same pictures. */
LUMO_API int lumo_player_set_fast_seek(int player, bool enabled);
LUMO_API bool lumo_player_get_fast_seek(int player);
/* libvpx threads inside one decode, 1..16 (1 when a player opens); from the
 * next decoder the player makes. ERR_PLAYER_VALUE outside the range. */
LUMO_API int lumo_player_set_decode_threads(int player, int threads);
/* Decode-ahead: up to `frames` (1..64) pictures decoded ahead of the clock by
 * the library's worker threads, taken by the calls exactly when decoding in
 * the call would have made them; 0 (when a player opens) decodes in the
 * call. ERR_PLAYER_VALUE outside 0..64. */
LUMO_API int lumo_player_set_decode_ahead(int player, int frames);
/* Calls that had to wait for a worker since the player opened. */
LUMO_API int lumo_player_get_decode_waits(int player);
/* From the first call that switches decode-ahead on, the player's pictures
 * live in frame buffers of its own pool (VP9: the decoder's own frames,
 * never copied; VP8 and converted pictures: one copy each), with the same
 * pictures, queries and uploads. The buffers in the pool (0 before);
 * ERR_PLAYER_HANDLE for a bad handle. */
LUMO_API int lumo_player_debug_get_frame_buffer_count(int player);
/* Asynchronous seeks (with decode-ahead 1 or more): lumo_player_time,
 * lumo_player_normalize_time, lumo_player_stop and a play from the end
 * record the target and return; the workers decode up to it. While
 * lumo_player_is_seeking answers true, lumo_player_get_time answers the
 * target, and the picture (its frame number and time, the planes and their
 * sizes, copy_plane, lumo_renderer_get_frame, the textures) stays the old
 * one; a playing player's clock waits at the target. Once it answers false
 * (it, or the next lumo_update, takes the new picture), the player is what
 * the seek in the call would have made it. lumo_player_normalize_time then
 * seeks to the fraction's time as lumo_player_time does (the picture of
 * the new position and its real frame number, no nominal one). Render
 * events for such a player never take the library's lock. */
LUMO_API int lumo_player_set_async_seek(int player, bool enabled);
LUMO_API bool lumo_player_get_async_seek(int player);
LUMO_API bool lumo_player_is_seeking(int player);
/* Sound: the first Opus or Vorbis track, decoded,
 * mixed to `channels` and resampled to `sample_rate` (0: the track's own),
 * interleaved 32-bit float in WAVE channel order, following the player's
 * clock. lumo_player_audio_read may be called from the engine's audio
 * thread at any time: it never waits for decoding and never allocates; it
 * fills `frames` frames and answers how many of them are sound. */
LUMO_API int lumo_player_set_audio(int player, bool enabled, int sample_rate,
                                   int channels);
LUMO_API int lumo_player_get_audio_channels(int player);
LUMO_API int lumo_player_get_audio_sample_rate(int player);
LUMO_API int lumo_player_audio_read(int player, float* out, int frames);
LUMO_API int lumo_player_get_audio_underruns(int player);
/* With sound and decode-ahead on, the library's workers keep the sound
 * decoded ahead (a ring of 2 s, kept at least half full), and a read hands
 * out the sound at the player's clock as it stands now: the clock the last
 * tick left, run on by the steady time since that tick (times the rate) for
 * up to 0.25 s, put ahead by the engine's own output latency given here:
 * 0..0.5 s, 0 when a player opens (ERR_PLAYER_VALUE outside, and for NaN).
 * A reader up to 2 % faster or slower than the clock is followed by moving
 * a resampler's ratio (by up to 2.5 %), with no gap and no sound dropped;
 * an offset beyond 10 ms is padded or dropped at once. The getter answers
 * -1.0 for a bad handle. */
LUMO_API int lumo_player_set_audio_latency(int player, double seconds);
LUMO_API double lumo_player_get_audio_latency(int player);
/* Playback rate: the tick advances the player's clock by dt x rate;
 * 0.0625..16, 1 when a player opens (ERR_PLAYER_VALUE outside, and for NaN).
 * The sound follows from 0.25 to 4, resampled (its pitch with the rate, as
 * a tape's) and starting again at the clock when the rate changes; it is
 * silent outside. The getter answers -1.0 for a bad handle. */
LUMO_API int lumo_player_set_rate(int player, double rate);
LUMO_API double lumo_player_get_rate(int player);
/* Alpha and conversion: changing one while a picture is shown decodes that
 * picture again under the new setting.
 * Alpha: for a stream that declares one (VP8/VP9 with AlphaMode 1), a second
 * decoder fills plane 3, width x height bytes (255 = opaque). Enabling it on
 * a stream without alpha gives ERR_PLAYER_NO_ALPHA.
 * Convert: VP9 pictures in 4:2:2, 4:4:0, 4:4:4 or at 10/12 bits become the
 * same 8-bit I420 planes instead of no picture. */
LUMO_API bool lumo_player_has_alpha(int player);
LUMO_API int lumo_player_set_alpha(int player, bool enabled);
LUMO_API int lumo_player_set_convert(int player, bool enabled);
/* The newest picture's colours: the matrix as an ITU-T H.273
 * MatrixCoefficients code (1 BT.709, 5/6 BT.601, 9 BT.2020, 2 unspecified,
 * which shows as BT.601) and whether it uses the full sample range. The
 * track's Colour element wins over the VP9 header. */
LUMO_API int lumo_player_get_color_matrix(int player);
LUMO_API bool lumo_player_get_full_range(int player);

/* Renderers */
LUMO_API int lumo_renderer_open_advanced(int player, int64_t user_data,
                                         int backend, int user_option);
LUMO_API int lumo_renderer_close(int renderer);
LUMO_API bool lumo_renderer_is_open(int renderer);
LUMO_API int lumo_renderer_get_frame(int renderer);
LUMO_API int lumo_renderer_get_uploaded_frame(int renderer);
LUMO_API bool lumo_renderer_backend_is_mounted(int backend);
LUMO_API void LumoRendererUnity_SetUnityTexture(int renderer, int plane,
                                                void* texture, int width,
                                                int height);

/* Engine entry points. The engine passes its IUnityInterfaces registry. */
struct IUnityInterfaces;
typedef void (*LumoRenderEventFunc)(int event_id);
LUMO_API void UnityPluginLoad(struct IUnityInterfaces* interfaces);
LUMO_API void UnityPluginUnload(void);
LUMO_API LumoRenderEventFunc GetRenderEventFunc(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMO_H */
