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

/* Boolean arguments are one byte. The library takes any byte other than 0
 * as true (a caller in another language may pass one), and every boolean it
 * answers is exactly 0 or 1. Inside the library an argument is read as the
 * byte it is. */
#if defined(LUMO_BUILDING)
typedef uint8_t lumo_bool_arg;
#else
typedef bool lumo_bool_arg;
#endif

/* Result codes. 0 is success (open functions return the new handle instead),
 * negative values are failures, positive values are notices: the call was
 * accepted and did nothing. Every call answers them as an int. */
enum lumo_result {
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
#define LUMO_VERSION_MINOR 3
#define LUMO_VERSION_PATCH 0
#define LUMO_VERSION \
  (LUMO_VERSION_MAJOR * 10000 + LUMO_VERSION_MINOR * 100 + LUMO_VERSION_PATCH)

/* Threads. Every call takes the library's one lock for its whole length
 * and may come from any thread; the engine's script (main) thread is the
 * one they are made for. The exceptions say so: lumo_player_audio_read is
 * for the engine's audio thread and takes no lock of the library's; the
 * render-event callback (GetRenderEventFunc) runs on the render thread;
 * UnityPluginLoad and UnityPluginUnload come from the engine. Calls that
 * only take a handle need no open context: while it is closed every handle
 * is bad, and such a call answers what it answers for a bad handle (given
 * below as "bad handle") and changes nothing. */

/* ---- The library ------------------------------------------------------- */

/* The library's version: LUMO_VERSION of the header it was built with. */
LUMO_API int lumo_version(void);
/* Opens the library with tables of that many sources, players and renderers
 * (each 1..LUMO_MAX_TABLE_SIZE). OK; ERR_ALREADY_OPEN when open (nothing
 * changes); ERR_NOT_OPEN for a size outside the range (stays closed);
 * ERR_ALLOC_FAILED without memory for the tables (stays closed). */
LUMO_API int lumo_open(int source_count, int player_count, int renderer_count);
/* Closes everything (renderers, players, sources, the worker threads), then
 * opens with the new sizes. OK; ERR_NOT_OPEN for a size outside the range
 * and ERR_ALLOC_FAILED without memory (both leave the library closed). */
LUMO_API int lumo_reset(int source_count, int player_count, int renderer_count);
/* Closes every record and joins the worker threads; harmless when closed. */
LUMO_API void lumo_close(void);
/* Whether the library is open. */
LUMO_API bool lumo_is_open(void);

/* ---- The update tick --------------------------------------------------- */

/* Once per engine frame, with the seconds since the last (negative, NaN and
 * infinite count as 0): every playing player's clock advances by dt x its
 * rate, loops or ends, and takes (or decodes) the picture at its clock.
 * OK; ERR_NOT_OPEN; NOTE_UPDATE_LOCKED while suspended; NOTE_UPDATE_BUSY
 * inside a tick (nothing done). */
LUMO_API int lumo_update(double dt);
/* Suspends (true) or resumes the tick; kept across lumo_open, cleared by
 * lumo_close and lumo_reset. */
LUMO_API void lumo_update_lock(lumo_bool_arg locked);
/* Whether a tick is running (true only from inside one). */
LUMO_API bool lumo_is_updating(void);

/* ---- Sources ----------------------------------------------------------- */

/* Opens the stretch [offset, offset + length) of a file (length 0: to the
 * end). uri: UTF-8, a "file://" URI (with an optional "localhost/",
 * percent-decoded) or a plain path; the second argument is ignored. The new
 * handle (0 or more); ERR_NOT_OPEN; ERR_SOURCE_NULL_URI; ERR_SOURCE_REFUSED
 * (a negative offset or length, or a range beyond the file);
 * ERR_SOURCE_TABLE_FULL; ERR_SOURCE_BAD_URI (another scheme, an empty
 * path); ERR_SOURCE_OPEN_FAILED (not UTF-8, not a readable regular file);
 * ERR_SOURCE_SIZE. */
LUMO_API int lumo_source_open_from_uri(const char* uri, int unused, int offset,
                                       int length);
/* OK; ERR_SOURCE_HANDLE (out of range); ERR_SOURCE_CLOSED (an empty slot);
 * ERR_SOURCE_REFUSED while a player reads it. */
LUMO_API int lumo_source_close(int source);
/* Whether the slot holds a source; false for a bad handle. */
LUMO_API bool lumo_source_is_open(int source);
/* Whether sources of that backend can be opened: BACKEND_SOFTWARE only. */
LUMO_API bool lumo_source_backend_is_mounted(int backend);

/* ---- Players: opening and transport ----------------------------------- */

/* Opens a player on the first VP8/VP9 video track of a source (backend
 * BACKEND_SOFTWARE), its clock at start_time (limited to 0..duration),
 * playing with autoplay (its first picture decoded at once), stopped
 * otherwise. The new handle (0 or more); ERR_NOT_OPEN; ERR_PLAYER_BACKEND;
 * ERR_SOURCE_HANDLE / ERR_SOURCE_CLOSED; ERR_PLAYER_TABLE_FULL;
 * ERR_PLAYER_SETUP (not such a WebM file). */
LUMO_API int lumo_player_open_advanced(int source, int backend,
                                       lumo_bool_arg autoplay,
                                       lumo_bool_arg loop, double start_time);
/* Whether players of that backend can be opened: BACKEND_SOFTWARE only. */
LUMO_API bool lumo_player_backend_is_mounted(int backend);
/* Plays from the clock (from 0 when ended). OK; NOTE_ALREADY_PLAYING;
 * bad handle ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_play(int player);
/* OK; NOTE_NOT_PLAYING when not playing; bad handle ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_pause(int player);
/* Clock 0, stopped, no picture until the next decode. OK; bad handle
 * ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_stop(int player);
/* Whether the tick loops at the end. OK; bad handle ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_set_loop(int player, lumo_bool_arg loop);
/* Seeks to `seconds` (limited to 0..duration) and shows the picture there
 * (an ended player below its duration becomes paused). OK; ERR_PLAYER_TIME
 * for NaN or infinity; bad handle ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_time(int player, double seconds);
/* Moves the clock to a fraction (limited to 0..1) of the duration and
 * gives frame_number the nominal number floor(frame rate x time), keeping
 * the old planes until the next decode (with asynchronous seeks: a seek as
 * lumo_player_time). OK; ERR_PLAYER_NORMALIZE for NaN, infinity or a
 * stream without a duration; bad handle ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_normalize_time(int player, double normalized_time);
/* Closes the player and every renderer that shows it; the source stays.
 * OK; ERR_PLAYER_CLOSED (an empty slot); ERR_PLAYER_HANDLE (out of range). */
LUMO_API int lumo_player_close(int player);
/* Every playing player paused; every paused one playing; every player
 * stopped; every renderer then every player closed. Always OK. */
LUMO_API int lumo_player_pause_all(void);
LUMO_API int lumo_player_resume_all(void);
LUMO_API int lumo_player_stop_all(void);
LUMO_API int lumo_player_close_all(void);

/* ---- Players: queries -------------------------------------------------- */

/* Whether the slot holds a player; whether its set-up finished (always, for
 * an open player). Bad handle: false. */
LUMO_API bool lumo_player_is_open(int player);
LUMO_API bool lumo_player_is_prepare(int player);
/* PLAYER_STOPPED, _PLAYING, _PAUSED or _ENDED; bad handle
 * ERR_PLAYER_HANDLE. */
LUMO_API int lumo_player_state(int player);
/* The clock in seconds; bad handle -1.0. */
LUMO_API double lumo_player_get_time(int player);
/* The stream's duration in seconds, 0 when it gives none; bad handle 0.0. */
LUMO_API double lumo_player_get_time_length(int player);
/* The clock over the duration; -1.0 without a duration and for a bad
 * handle. */
LUMO_API double lumo_player_get_normalize_time(int player);
/* The track's frame rate (30 when it gives none); bad handle 0.0. */
LUMO_API double lumo_player_get_frame_per_second(int player);
/* The picture's size (the track header's before the first picture); bad
 * handle 0. */
LUMO_API int lumo_player_get_width(int player);
LUMO_API int lumo_player_get_height(int player);
/* A plane's size: plane 0 the picture's, 1 and 2 half of it rounded up, 3
 * (with alpha on) the picture's; 0 for any other plane and a bad handle. */
LUMO_API int lumo_player_get_buffer_width(int player, int plane);
LUMO_API int lumo_player_get_buffer_height(int player, int plane);
/* PIXEL_FORMAT_I420 for an open player; bad handle 0. */
LUMO_API int lumo_player_get_pixel_format(int player);
/* The player keeps no queue of I/O buffers: both answer 0 for an open
 * player, and ERR_PLAYER_HANDLE for a bad handle. */
LUMO_API int lumo_player_debug_get_io_buffer_in_count(int player);
LUMO_API int lumo_player_debug_get_io_buffer_out_count(int player);
/* Copies plane 0, 1 or 2 (3, the alpha plane, with alpha on) of the newest
 * picture into dst, rows of the plane's width dst_row_pitch bytes apart;
 * dst_size must be at least dst_row_pitch * (height - 1) + width. Answers
 * the picture's frame number, -1 when there is none (nothing written),
 * ERR_PLAYER_BUFFER for a null dst, a plane out of range, a pitch below the
 * width or a dst too small (nothing written), ERR_PLAYER_HANDLE for a bad
 * handle. */
LUMO_API int lumo_player_copy_plane(int player, int plane, void* dst,
                                    int dst_row_pitch, int dst_size);
/* The frame number lumo_player_copy_plane would answer now, copying nothing:
 * -1 when there is no picture to copy, ERR_PLAYER_HANDLE for a bad handle. */
LUMO_API int lumo_player_get_picture_frame(int player);

/* ---- Extensions, each off when a player opens -------------------------- */
/* Each setter answers OK, or ERR_PLAYER_HANDLE for a bad handle, unless it
 * says more. */

/* Fast seeking: decoding starts again at the nearest keyframe at or before
 * the target instead of at the first frame, with the same pictures. The
 * getter answers false for a bad handle. */
LUMO_API int lumo_player_set_fast_seek(int player, lumo_bool_arg enabled);
LUMO_API bool lumo_player_get_fast_seek(int player);
/* libvpx threads inside one decode, 1..16 (1 when a player opens); from the
 * next decoder the player makes. ERR_PLAYER_VALUE outside the range. */
LUMO_API int lumo_player_set_decode_threads(int player, int threads);
/* Decode-ahead: up to `frames` (1..64) pictures decoded ahead of the clock by
 * the library's worker threads, taken by the calls exactly when decoding in
 * the call would have made them; 0 (when a player opens) decodes in the
 * call. ERR_PLAYER_VALUE outside 0..64. */
LUMO_API int lumo_player_set_decode_ahead(int player, int frames);
/* Calls that had to wait for a worker since the player opened; bad handle
 * ERR_PLAYER_HANDLE. */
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
 * events for such a player never take the library's lock. Both getters
 * answer false for a bad handle. */
LUMO_API int lumo_player_set_async_seek(int player, lumo_bool_arg enabled);
LUMO_API bool lumo_player_get_async_seek(int player);
LUMO_API bool lumo_player_is_seeking(int player);
/* Sound: the first Opus or Vorbis track, decoded, mixed to `channels` (1..8)
 * and resampled to `sample_rate` (8000..192000; 0 for either: the track's
 * own), interleaved 32-bit float in WAVE channel order, following the
 * player's clock. ERR_PLAYER_VALUE for a rate or channel count outside
 * those; ERR_PLAYER_NO_AUDIO without a usable track (nothing changed). */
LUMO_API int lumo_player_set_audio(int player, lumo_bool_arg enabled,
                                   int sample_rate, int channels);
/* The track's own channels and rate (Opus: 48000); 0 without a track and
 * for a bad handle. */
LUMO_API int lumo_player_get_audio_channels(int player);
LUMO_API int lumo_player_get_audio_sample_rate(int player);
/* For the engine's audio thread, at any time: takes no lock of the
 * library's, never waits for decoding, never allocates. Fills `frames`
 * frames and answers how many of them are sound (the rest is silence);
 * ERR_PLAYER_AUDIO_OFF with the sound off (out untouched); ERR_PLAYER_VALUE
 * for a negative count or a null buffer; ERR_PLAYER_HANDLE for a bad
 * handle. */
LUMO_API int lumo_player_audio_read(int player, float* out, int frames);
/* Frames of silence handed out while playing since the player opened; bad
 * handle ERR_PLAYER_HANDLE. */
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
 * a stream without alpha gives ERR_PLAYER_NO_ALPHA. has_alpha answers
 * whether the track declares one (false for a bad handle).
 * Convert: VP9 pictures in 4:2:2, 4:4:0, 4:4:4 or at 10/12 bits become the
 * same 8-bit I420 planes instead of no picture. */
LUMO_API bool lumo_player_has_alpha(int player);
LUMO_API int lumo_player_set_alpha(int player, lumo_bool_arg enabled);
LUMO_API int lumo_player_set_convert(int player, lumo_bool_arg enabled);
/* The newest picture's colours: the matrix as an ITU-T H.273
 * MatrixCoefficients code (0 identity, 1 BT.709, 5/6 BT.601, 9 BT.2020, 2
 * unspecified) and whether it uses the full sample range. The track's
 * Colour element wins over the VP9 header. Bad handle: ERR_PLAYER_HANDLE
 * and false. */
LUMO_API int lumo_player_get_color_matrix(int player);
LUMO_API bool lumo_player_get_full_range(int player);

/* ---- Renderers --------------------------------------------------------- */

/* A renderer uploads its player's planes into the textures bound to it, on
 * the render thread, at each render event RENDER_EVENT_BASE + its slot.
 * Opens one on a player for a mounted backend (BACKEND_D3D11,
 * BACKEND_OPENGL, BACKEND_VULKAN, BACKEND_D3D12); user_data and user_option
 * are kept, unused. The new handle (0 or more); ERR_NOT_OPEN;
 * ERR_BACKEND_NOT_MOUNTED; ERR_RENDERER_PLAYER (a bad player handle);
 * ERR_RENDERER_TABLE_FULL. */
LUMO_API int lumo_renderer_open_advanced(int player, int64_t user_data,
                                         int backend, int user_option);
/* OK; ERR_RENDERER_CLOSED (an empty slot); ERR_RENDERER_HANDLE (out of
 * range). */
LUMO_API int lumo_renderer_close(int renderer);
/* Whether the slot holds a renderer; false for a bad handle. */
LUMO_API bool lumo_renderer_is_open(int renderer);
/* The frame number of its player's picture; ERR_RENDERER_PLAYER when its
 * player is gone; bad handle ERR_RENDERER_HANDLE. */
LUMO_API int lumo_renderer_get_frame(int renderer);
/* The frame number of the last picture all its bound planes received (-1
 * none); bad handle ERR_RENDERER_HANDLE. */
LUMO_API int lumo_renderer_get_uploaded_frame(int renderer);
/* Whether the engine renders with that backend's API now and its device is
 * there. */
LUMO_API bool lumo_renderer_backend_is_mounted(int backend);
/* Binds the engine's texture (its native pointer; a GL texture name on
 * OpenGL) for plane 0..3, one byte a texel, width x height the plane's
 * buffer size; anything else is ignored, as is a bad handle. Once this has
 * returned, no render event writes into the texture bound before. */
LUMO_API void LumoRendererUnity_SetUnityTexture(int renderer, int plane,
                                                void* texture, int width,
                                                int height);

/* ---- Engine entry points ----------------------------------------------- */

/* The engine calls these: at load (with its IUnityInterfaces registry) and
 * at unload, which closes every record and joins the worker threads. A host
 * must let it run before the library leaves the process. */
struct IUnityInterfaces;
typedef void (*LumoRenderEventFunc)(int event_id);
LUMO_API void UnityPluginLoad(struct IUnityInterfaces* interfaces);
LUMO_API void UnityPluginUnload(void);
/* The render-event callback, for GL.IssuePluginEvent and
 * CommandBuffer.IssuePluginEvent: run on the render thread, it uploads
 * renderer slot event_id - RENDER_EVENT_BASE (0..255) and leaves every other
 * id alone. */
LUMO_API LumoRenderEventFunc GetRenderEventFunc(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMO_H */
