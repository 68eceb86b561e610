// Uploads into the engine's GL textures on its render thread, through entry
// points looked up at run time. The engine's GL state is its own: whatever
// an upload changes is put back before it returns.
#include <cstddef>
#include <cstdint>

#include "platform/gfx.h"

#if defined(_WIN32)
#define LUMO_GL_CALL __stdcall
#else
#define LUMO_GL_CALL
#endif

namespace lumo::gfx {
namespace {

using GLenum = unsigned int;
using GLuint = unsigned int;
using GLint = int;
using GLsizei = int;

constexpr GLenum kNoError = 0;
constexpr GLenum kTexture2D = 0x0DE1;
constexpr GLenum kTextureBinding2D = 0x8069;
constexpr GLenum kUnpackRowLength = 0x0CF2;
constexpr GLenum kUnpackSkipRows = 0x0CF3;
constexpr GLenum kUnpackSkipPixels = 0x0CF4;
constexpr GLenum kUnpackAlignment = 0x0CF5;
constexpr GLenum kPixelUnpackBuffer = 0x88EC;
constexpr GLenum kPixelUnpackBufferBinding = 0x88EF;
constexpr GLenum kRed = 0x1903;
constexpr GLenum kUnsignedByte = 0x1401;
// Errors the engine left behind are not ours to report; a driver that
// keeps answering one is given up on after this many.
constexpr int kMaxStaleErrors = 16;

}  // namespace

struct GlApi {
  GLenum(LUMO_GL_CALL* GetError)();
  void(LUMO_GL_CALL* GetIntegerv)(GLenum, GLint*);
  void(LUMO_GL_CALL* BindTexture)(GLenum, GLuint);
  void(LUMO_GL_CALL* PixelStorei)(GLenum, GLint);
  void(LUMO_GL_CALL* TexSubImage2D)(GLenum, GLint, GLint, GLint, GLsizei,
                                    GLsizei, GLenum, GLenum, const void*);
  // Not a GL 1.1 entry point: on some systems only found with a context.
  void(LUMO_GL_CALL* BindBuffer)(GLenum, GLuint);
};

namespace {

GlApi api_instance;
bool api_loaded = false;

template <typename F>
bool find(F& entry, const char* name) {
  entry = reinterpret_cast<F>(gl_loader_lookup(name));
  return entry != nullptr;
}

// The unpack state an upload sets, saved to be put back.
struct UnpackState {
  GLint texture = 0;
  GLint alignment = 4;
  GLint row_length = 0;
  GLint skip_rows = 0;
  GLint skip_pixels = 0;
  GLint buffer = 0;
};

UnpackState save_state(const GlApi& gl) {
  UnpackState s;
  gl.GetIntegerv(kTextureBinding2D, &s.texture);
  gl.GetIntegerv(kUnpackAlignment, &s.alignment);
  gl.GetIntegerv(kUnpackRowLength, &s.row_length);
  gl.GetIntegerv(kUnpackSkipRows, &s.skip_rows);
  gl.GetIntegerv(kUnpackSkipPixels, &s.skip_pixels);
  gl.GetIntegerv(kPixelUnpackBufferBinding, &s.buffer);
  return s;
}

void set_state(const GlApi& gl, const UnpackState& s) {
  gl.PixelStorei(kUnpackAlignment, s.alignment);
  gl.PixelStorei(kUnpackRowLength, s.row_length);
  gl.PixelStorei(kUnpackSkipRows, s.skip_rows);
  gl.PixelStorei(kUnpackSkipPixels, s.skip_pixels);
  if (gl.BindBuffer) gl.BindBuffer(kPixelUnpackBuffer, GLuint(s.buffer));
  gl.BindTexture(kTexture2D, GLuint(s.texture));
}

bool drain_errors(const GlApi& gl) {
  for (int i = 0; i < kMaxStaleErrors; ++i) {
    if (gl.GetError() == kNoError) return true;
  }
  return false;
}

// Rows `pitch` apart: GL_UNPACK_ROW_LENGTH says so (0, tight, otherwise).
bool upload_one(const GlApi& gl, const PlaneUpload& plane) {
  const uintptr_t name = reinterpret_cast<uintptr_t>(plane.texture);
  if (name == 0 || name > 0xFFFFFFFFu || plane.pitch < plane.width ||
      plane.pitch > 0x7FFFFFFFu) {
    return false;
  }
  gl.BindTexture(kTexture2D, GLuint(name));
  if (gl.GetError() != kNoError) return false;
  const bool strided = plane.pitch != plane.width;
  if (strided) gl.PixelStorei(kUnpackRowLength, GLint(plane.pitch));
  gl.TexSubImage2D(kTexture2D, 0, 0, 0, GLsizei(plane.width),
                   GLsizei(plane.height), kRed, kUnsignedByte, plane.data);
  if (strided) gl.PixelStorei(kUnpackRowLength, 0);
  return gl.GetError() == kNoError;
}

}  // namespace

GlApi* gl_load() {
  if (api_loaded) return &api_instance;
  if (!gl_loader_open()) return nullptr;
  GlApi& gl = api_instance;
  const bool found = find(gl.GetError, "glGetError") &&
                     find(gl.GetIntegerv, "glGetIntegerv") &&
                     find(gl.BindTexture, "glBindTexture") &&
                     find(gl.PixelStorei, "glPixelStorei") &&
                     find(gl.TexSubImage2D, "glTexSubImage2D");
  if (!found) {
    gl_loader_close();
    return nullptr;
  }
  find(gl.BindBuffer, "glBindBuffer");
  api_loaded = true;
  return &gl;
}

void gl_unload(GlApi* api) {
  if (!api || !api_loaded) return;
  api_loaded = false;
  api_instance = GlApi{};
  gl_loader_close();
}

void gl_upload(GlApi& gl, PlaneUpload* planes, int count) {
  for (int i = 0; i < count; ++i) planes[i].done = false;
  if (!gl.BindBuffer) find(gl.BindBuffer, "glBindBuffer");
  if (!drain_errors(gl)) return;
  const UnpackState saved = save_state(gl);
  // A bound unpack buffer would turn the plane pointers into offsets.
  if (saved.buffer != 0 && !gl.BindBuffer) return;
  if (gl.GetError() != kNoError) return;
  UnpackState tight = saved;
  tight.alignment = 1;
  tight.row_length = 0;
  tight.skip_rows = 0;
  tight.skip_pixels = 0;
  tight.buffer = 0;
  set_state(gl, tight);
  for (int i = 0; i < count; ++i) {
    if (planes[i].texture) planes[i].done = upload_one(gl, planes[i]);
  }
  set_state(gl, saved);
  drain_errors(gl);
}

}  // namespace lumo::gfx
