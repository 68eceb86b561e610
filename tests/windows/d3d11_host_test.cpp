// Plays clips through lumo2.dll the way the engine does: a real Direct3D 11
// device, three R8 textures per renderer, the engine's interface tables built
// here, the DLL loaded at run time, render events through GetRenderEventFunc.
// Every uploaded picture is read back from the GPU and compared with the
// pictures of ffmpeg's own decoder.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <d3d11.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "host/md5.h"
#include "lumo.h"
#include "oracle/corpus_files.h"
#include "platform/unity_interfaces.h"

namespace {

// --- The DLL, loaded like the engine loads a plug-in -----------------------

// clang-format off
#define LUMO_HOST_FUNCTIONS(X) \
  X(lumo_open) X(lumo_close) X(lumo_is_open) X(lumo_update) \
  X(lumo_source_open_from_uri) X(lumo_source_close) X(lumo_source_is_open) \
  X(lumo_player_open_advanced) X(lumo_player_close) X(lumo_player_is_open) X(lumo_player_state) X(lumo_player_time) \
  X(lumo_player_get_width) X(lumo_player_get_height) X(lumo_player_get_buffer_width) X(lumo_player_get_buffer_height) \
  X(lumo_renderer_open_advanced) X(lumo_renderer_is_open) X(lumo_renderer_get_frame) X(lumo_renderer_get_uploaded_frame) \
  X(lumo_renderer_backend_is_mounted) X(LumoRendererUnity_SetUnityTexture) \
  X(lumo_player_has_alpha) X(lumo_player_set_alpha) \
  X(lumo_player_set_fast_seek) X(lumo_player_set_decode_ahead) X(lumo_player_set_async_seek) \
  X(lumo_player_is_seeking) \
  X(UnityPluginLoad) X(UnityPluginUnload) X(GetRenderEventFunc)
// clang-format on

struct Lumo {
  // Stays null when the library cannot be loaded. In that case `missing` is empty too, so the
  // module has to be tested first, as SetUp does.
  HMODULE module = nullptr;
  std::string missing;
// decltype takes the pointer's type from the headers' own declaration, so a changed signature
// needs no edit here.
#define LUMO_HOST_DECLARE(name) decltype(&::name) name = nullptr;
  LUMO_HOST_FUNCTIONS(LUMO_HOST_DECLARE)
#undef LUMO_HOST_DECLARE
};

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Resolves the listed exports by name and goes on past one that is absent, so a single run reports
// all the missing names together.
Lumo load_lumo() {
  Lumo api;
  const std::string path = env("LUMO_DLL");
  api.module = LoadLibraryA(path.c_str());
  if (!api.module) return api;
#define LUMO_HOST_LOAD(name)                                       \
  api.name = reinterpret_cast<decltype(api.name)>(                 \
      reinterpret_cast<void*>(GetProcAddress(api.module, #name))); \
  if (!api.name) api.missing += " " #name;
  LUMO_HOST_FUNCTIONS(LUMO_HOST_LOAD)
#undef LUMO_HOST_LOAD
  return api;
}

// The static local loads the DLL once per process, on first use, and does not free it. The tests
// therefore share one copy of the library's global state, which is why the fixture unloads the
// plug-in after each of them.
const Lumo& lumo() {
  static const Lumo api = load_lumo();
  return api;
}

// --- COM references --------------------------------------------------------

template <typename T>
struct Com {
  // Public so that creation calls can write through &p. They overwrite the pointer without
  // releasing it, so it must be null at that moment.
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  Com(Com&& other) noexcept : p(other.p) { other.p = nullptr; }
  Com& operator=(Com&& other) noexcept {
    reset();
    p = other.p;
    other.p = nullptr;
    return *this;
  }
  ~Com() { reset(); }
  void reset() {
    if (p) p->Release();
    p = nullptr;
  }
  T* operator->() const { return p; }
};

// --- A GPU, hardware first, WARP when there is none ------------------------

struct Gpu {
  Com<ID3D11Device> device;
  Com<ID3D11DeviceContext> context;
  HRESULT result = E_FAIL;
};

// Stops at the first driver type that works. When both fail, `result` holds the HRESULT of the
// WARP attempt, because the loop overwrites the earlier one.
Gpu create_gpu() {
  Gpu gpu;
  for (D3D_DRIVER_TYPE type :
       {D3D_DRIVER_TYPE_HARDWARE, D3D_DRIVER_TYPE_WARP}) {
    gpu.result = D3D11CreateDevice(nullptr, type, nullptr, 0, nullptr, 0,
                                   D3D11_SDK_VERSION, &gpu.device.p, nullptr,
                                   &gpu.context.p);
    if (SUCCEEDED(gpu.result)) break;
  }
  return gpu;
}

// Drops the test's own references and answers what is left on the device.
// The immediate context keeps its device alive, so a context reference that
// someone else failed to release shows here.
ULONG release_gpu(Gpu& gpu) {
  gpu.context.reset();
  // The raw pointer is taken out of the Com first, so the destructor does not repeat the explicit
  // Release below. That Release returns the count that remains: 0 means the device is gone.
  ID3D11Device* device = gpu.device.p;
  gpu.device.p = nullptr;
  return device ? device->Release() : 0;
}

std::string hresult_text(HRESULT hr) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

constexpr uint8_t kUntouched = 0x5A;  // what a texture holds before uploads

// Makes a one-mip R8 texture filled with kUntouched, so that texels no upload has written can be
// recognised. On failure the returned pointer is null, and bind_new_textures checks for it.
Com<ID3D11Texture2D> create_plane_texture(ID3D11Device* device, int width,
                                          int height) {
  D3D11_TEXTURE2D_DESC desc = {};
  desc.Width = static_cast<UINT>(width);
  desc.Height = static_cast<UINT>(height);
  desc.MipLevels = 1;
  desc.ArraySize = 1;
  desc.Format = DXGI_FORMAT_R8_UNORM;
  desc.SampleDesc.Count = 1;
  desc.Usage = D3D11_USAGE_DEFAULT;
  desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
  std::vector<uint8_t> fill(static_cast<size_t>(width) * height, kUntouched);
  D3D11_SUBRESOURCE_DATA initial = {fill.data(), static_cast<UINT>(width), 0};
  Com<ID3D11Texture2D> texture;
  device->CreateTexture2D(&desc, &initial, &texture.p);
  return texture;
}

// The texture's texels as tight rows. The mapped rows are padded to the
// driver's pitch, so they are walked by RowPitch, not by width.
std::vector<uint8_t> read_texture(Gpu& gpu, ID3D11Texture2D* texture,
                                  UINT* row_pitch = nullptr) {
  // The staging texture starts from the source's own description, because CopyResource needs the
  // same size and format on both sides. Just usage, binding and CPU access are changed.
  D3D11_TEXTURE2D_DESC desc;
  texture->GetDesc(&desc);
  desc.Usage = D3D11_USAGE_STAGING;
  desc.BindFlags = 0;
  desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  Com<ID3D11Texture2D> staging;
  if (FAILED(gpu.device->CreateTexture2D(&desc, nullptr, &staging.p))) {
    ADD_FAILURE() << "cannot create a staging texture";
    return {};
  }
  // The copy is merely queued here. Map without the do-not-wait flag blocks until the GPU has done
  // it, so the rows read below come from the finished copy.
  gpu.context->CopyResource(staging.p, texture);
  D3D11_MAPPED_SUBRESOURCE mapped;
  if (FAILED(gpu.context->Map(staging.p, 0, D3D11_MAP_READ, 0, &mapped))) {
    ADD_FAILURE() << "cannot map a staging texture";
    return {};
  }
  if (row_pitch) *row_pitch = mapped.RowPitch;
  std::vector<uint8_t> texels(static_cast<size_t>(desc.Width) * desc.Height);
  for (UINT y = 0; y < desc.Height; ++y) {
    // Source and destination advance by different steps: with a width of 321 and a pitch of, say,
    // 512, row 2 is read from byte 1024 and stored at byte 642.
    std::memcpy(&texels[static_cast<size_t>(y) * desc.Width],
                static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                desc.Width);
  }
  gpu.context->Unmap(staging.p, 0);
  return texels;
}

// --- The engine's side of the plug-in interface ----------------------------

struct Engine {
  // Borrowed from the fixture's Gpu without a reference of its own. It must be set again when the
  // device is replaced, and it does not affect the count that release_gpu reports.
  ID3D11Device* device = nullptr;
  UnityGfxRenderer renderer = kUnityGfxRendererD3D11;
  IUnityGraphicsDeviceEventCallback callback = nullptr;
  IUnityGraphicsDeviceEventCallback unregistered = nullptr;
  IUnityInterfaces interfaces = {};
  IUnityGraphics graphics = {};
  IUnityGraphicsD3D11 d3d11 = {};
};

// The table entries are plain functions with no context argument, so the state they work on has to
// be a global.
Engine engine;

// Serves both lookup forms of the interface table, the GUID struct and the two halves. A GUID
// other than these two gets null, which tells the plug-in that the interface is not available.
IUnityInterface* find_interface(unsigned long long high,
                                unsigned long long low) {
  if (high == LUMO_GUID_UNITY_GRAPHICS_HIGH &&
      low == LUMO_GUID_UNITY_GRAPHICS_LOW) {
    return reinterpret_cast<IUnityInterface*>(&engine.graphics);
  }
  if (high == LUMO_GUID_UNITY_GRAPHICS_D3D11_HIGH &&
      low == LUMO_GUID_UNITY_GRAPHICS_D3D11_LOW) {
    return reinterpret_cast<IUnityInterface*>(&engine.d3d11);
  }
  return nullptr;
}

IUnityInterface* UNITY_INTERFACE_API get_interface(UnityInterfaceGUID guid) {
  return find_interface(guid.m_GUIDHigh, guid.m_GUIDLow);
}
IUnityInterface* UNITY_INTERFACE_API
get_interface_split(unsigned long long high, unsigned long long low) {
  return find_interface(high, low);
}
UnityGfxRenderer UNITY_INTERFACE_API get_renderer() { return engine.renderer; }
void UNITY_INTERFACE_API
register_callback(IUnityGraphicsDeviceEventCallback callback) {
  engine.callback = callback;
}
void UNITY_INTERFACE_API
unregister_callback(IUnityGraphicsDeviceEventCallback callback) {
  engine.unregistered = callback;
}
void* UNITY_INTERFACE_API get_device() { return engine.device; }

// Replaces the whole struct, so no callback or device of an earlier test is left behind; table
// entries not set below stay null. Must come before UnityPluginLoad, which is handed the address
// of the interface table filled here.
void reset_engine(ID3D11Device* device, UnityGfxRenderer renderer) {
  engine = Engine{};
  engine.device = device;
  engine.renderer = renderer;
  engine.interfaces.GetInterface = get_interface;
  engine.interfaces.GetInterfaceSplit = get_interface_split;
  engine.graphics.GetRenderer = get_renderer;
  engine.graphics.RegisterDeviceEventCallback = register_callback;
  engine.graphics.UnregisterDeviceEventCallback = unregister_callback;
  engine.d3d11.GetDevice = get_device;
}

// --- Clips and the oracle --------------------------------------------------

struct Clip {
  const char* name;
  int width;
  int height;
};

// The first clip is odd in both directions, so its chroma planes round up to 161x121; the second
// halves evenly to 100x60.
const Clip kClips[] = {{"vp8_321x241", 321, 241}, {"vp9_200x120", 200, 120}};

struct Oracle {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> yuv;  // ffmpeg's pictures, tight I420, one after one

  // Chroma is halved with rounding up. For 321x241 the luma plane has 77361 bytes and a chroma
  // plane 161 * 121 = 19481, so a picture takes 116323 bytes.
  size_t plane_size(int plane) const {
    if (plane == 0) return static_cast<size_t>(width) * height;
    return static_cast<size_t>((width + 1) / 2) * ((height + 1) / 2);
  }
  size_t frame_size() const { return plane_size(0) + 2 * plane_size(1); }
  // Counts whole pictures and ignores a partial one at the end; empty data gives 0. Width and
  // height must be set first, or this divides by zero.
  int frames() const { return static_cast<int>(yuv.size() / frame_size()); }
  // In a 321x241 picture plane 2 starts at 77361 + 19481 = 96842. Nothing is checked here, so
  // callers must keep `frame` below frames().
  const uint8_t* plane(int frame, int p) const {
    const uint8_t* at = yuv.data() + frame * frame_size();
    for (int i = 0; i < p; ++i) at += plane_size(i);
    return at;
  }
};

std::string clip_path(const Clip& clip, const char* extension) {
  return env("LUMO_CLIP_DIR") + "/" + clip.name + extension;
}

Oracle load_oracle(const Clip& clip) {
  Oracle oracle;
  oracle.width = clip.width;
  oracle.height = clip.height;
  // A file that cannot be opened leaves `yuv` empty and frames() at 0, so the tests assert a
  // minimum number of frames before relying on it. Binary mode keeps Windows from translating
  // line-end bytes inside the pictures.
  std::ifstream in(clip_path(clip, ".yuv"), std::ios::binary);
  oracle.yuv.assign(std::istreambuf_iterator<char>(in),
                    std::istreambuf_iterator<char>());
  return oracle;
}

std::string corpus_dir() { return env("LUMO_CORPUS_DIR") + "/"; }

// Every I420 file whose every picture must match its oracle.
std::vector<oracle::CorpusEntry> playable_corpus() {
  std::vector<oracle::CorpusEntry> out;
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (e.i420 && e.expect == "play") out.push_back(e);
  }
  return out;
}

// --- One playing renderer ----------------------------------------------------

struct Playback {
  // -1 means not opened; a handle from the library is checked to be 0 or more. Destroying a
  // Playback releases its textures but closes none of these handles, which is left to explicit
  // close calls or to UnityPluginUnload.
  int source = -1;
  int player = -1;
  int renderer = -1;
  int planes = 3;  // 4 with alpha on: plane 3 is the alpha plane
  int plane_width[4] = {};
  int plane_height[4] = {};
  Com<ID3D11Texture2D> textures[4];
};

// Reads the buffer sizes of the player's planes; true when they changed.
bool refresh_plane_sizes(Playback& playback) {
  bool changed = false;
  for (int plane = 0; plane < playback.planes; ++plane) {
    const int w = lumo().lumo_player_get_buffer_width(playback.player, plane);
    const int h = lumo().lumo_player_get_buffer_height(playback.player, plane);
    // The sizes start at 0, so the first call reports a change, and play_by_seeking relies on that
    // to get its first textures. The |= keeps a change seen on one plane when a later plane is the
    // same.
    changed |=
        w != playback.plane_width[plane] || h != playback.plane_height[plane];
    playback.plane_width[plane] = w;
    playback.plane_height[plane] = h;
  }
  return changed;
}

// Needs current plane sizes, so refresh_plane_sizes must have run. A failed ASSERT leaves just
// this function, so a caller that goes on afterwards wraps the call in ASSERT_NO_FATAL_FAILURE.
void bind_new_textures(Playback& playback, ID3D11Device* device) {
  for (int plane = 0; plane < playback.planes; ++plane) {
    playback.textures[plane] = create_plane_texture(
        device, playback.plane_width[plane], playback.plane_height[plane]);
    ASSERT_NE(playback.textures[plane].p, nullptr);
    lumo().LumoRendererUnity_SetUnityTexture(
        playback.renderer, plane, playback.textures[plane].p,
        playback.plane_width[plane], playback.plane_height[plane]);
  }
}

// Opens source, player and renderer in that order, because each later one takes the handle of the
// one before. Textures are bound last, since that needs the renderer's handle and the plane sizes.
// The handles stay open until the plug-in is unloaded.
void start_playback(const Clip& clip, ID3D11Device* device,
                    Playback& playback) {
  const Lumo& api = lumo();
  const std::string uri = "file:///" + clip_path(clip, ".webm");
  playback.source = api.lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
  ASSERT_GE(playback.source, 0) << uri;
  playback.player = api.lumo_player_open_advanced(
      playback.source, BACKEND_SOFTWARE, true, false, 0.0);
  ASSERT_GE(playback.player, 0);
  ASSERT_EQ(api.lumo_player_get_width(playback.player), clip.width);
  ASSERT_EQ(api.lumo_player_get_height(playback.player), clip.height);
  const int chroma_w = (clip.width + 1) / 2;
  const int chroma_h = (clip.height + 1) / 2;
  // Worked out from the clip's size and not asked of the library, so a wrong plane size is caught:
  // 321x241 must give 161x121 for planes 1 and 2.
  const int expected_w[3] = {clip.width, chroma_w, chroma_w};
  const int expected_h[3] = {clip.height, chroma_h, chroma_h};
  refresh_plane_sizes(playback);
  for (int plane = 0; plane < 3; ++plane) {
    EXPECT_EQ(playback.plane_width[plane], expected_w[plane]) << plane;
    EXPECT_EQ(playback.plane_height[plane], expected_h[plane]) << plane;
  }
  playback.renderer =
      api.lumo_renderer_open_advanced(playback.player, 0, BACKEND_D3D11, 0);
  ASSERT_GE(playback.renderer, 0);
  bind_new_textures(playback, device);
}

void render_event(int event_id) { lumo().GetRenderEventFunc()(event_id); }

// Compares the three textures with the oracle's picture `frame`; on a
// mismatch names the plane and the first texel that differs.
void expect_textures_hold(Gpu& gpu, const Playback& playback,
                          const Oracle& oracle, int frame) {
  // A frame of -1, the value before any upload, is stopped here before it can be used as an index.
  ASSERT_GE(frame, 0);
  ASSERT_LT(frame, oracle.frames());
  for (int plane = 0; plane < 3; ++plane) {
    const std::vector<uint8_t> texels =
        read_texture(gpu, playback.textures[plane].p);
    ASSERT_EQ(texels.size(), oracle.plane_size(plane));
    const uint8_t* want = oracle.plane(frame, plane);
    size_t i = 0;
    while (i < texels.size() && texels[i] == want[i]) ++i;
    // The streamed text is evaluated only on failure, when i is below the size and texels[i] is in
    // range. In a 321-wide plane, i = 1000 is reported as (37, 3), since 1000 = 3 * 321 + 37.
    EXPECT_EQ(i, texels.size())
        << "frame " << frame << " plane " << plane << " differs at texel ("
        << i % playback.plane_width[plane] << ", "
        << i / playback.plane_width[plane] << "): got " << int(texels[i])
        << ", want " << int(want[i]);
  }
}

// MD5 of the bound textures' texels, Y, U, V (then A), as framemd5 hashes a
// tight I420 (or yuva420p) picture; the byte count goes to *size.
std::string textures_md5(Gpu& gpu, const Playback& playback, size_t* size) {
  lumo_host::Md5 md5;
  *size = 0;
  for (int plane = 0; plane < playback.planes; ++plane) {
    const std::vector<uint8_t> texels =
        read_texture(gpu, playback.textures[plane].p);
    // The planes run into one hash with nothing between them, so the order of the loop matters. A
    // failed readback adds no bytes and shows up as a short byte count.
    md5.update(texels.data(), texels.size());
    *size += texels.size();
  }
  return md5.hex();
}

// Seeks to every picture of a corpus file, uploads it with a render event
// and compares what the GPU holds with the framemd5 `sums_file`. With
// `async`, the player's seeks are asynchronous (its events take no lock of
// the library's), and each picture is uploaded once its seek is over.
void play_by_seeking(Gpu& gpu, const std::string& file,
                     const std::string& sums_file, bool alpha,
                     bool async = false) {
  const Lumo& api = lumo();
  const std::vector<oracle::OracleFrame> sums =
      oracle::read_framemd5(corpus_dir() + sums_file);
  // With an empty list the loop below would run zero times and the test would pass without
  // comparing anything.
  ASSERT_FALSE(sums.empty()) << sums_file;
  Playback playback;
  const std::string uri = "file:///" + corpus_dir() + file;
  playback.source = api.lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
  ASSERT_GE(playback.source, 0) << uri;
  playback.player = api.lumo_player_open_advanced(
      playback.source, BACKEND_SOFTWARE, false, false, 0.0);
  ASSERT_GE(playback.player, 0);
  if (alpha) {
    ASSERT_TRUE(api.lumo_player_has_alpha(playback.player));
    ASSERT_EQ(api.lumo_player_set_alpha(playback.player, true), OK);
    playback.planes = 4;
  }
  if (async) {
    ASSERT_EQ(api.lumo_player_set_fast_seek(playback.player, true), OK);
    ASSERT_EQ(api.lumo_player_set_decode_ahead(playback.player, 3), OK);
    ASSERT_EQ(api.lumo_player_set_async_seek(playback.player, true), OK);
  }
  playback.renderer =
      api.lumo_renderer_open_advanced(playback.player, 0, BACKEND_D3D11, 0);
  ASSERT_GE(playback.renderer, 0);
  for (size_t i = 0; i < sums.size(); ++i) {
    ASSERT_EQ(api.lumo_player_time(playback.player, sums[i].time), OK);
    while (api.lumo_player_is_seeking(playback.player)) Sleep(0);
    // Asked after the seek has ended, because the picture it lands on may have another size. The
    // textures must be replaced before the render event, which uploads into the ones that are
    // bound.
    if (refresh_plane_sizes(playback)) {
      ASSERT_NO_FATAL_FAILURE(bind_new_textures(playback, gpu.device.p));
    }
    render_event(RENDER_EVENT_BASE + playback.renderer);
    // Entry i of the list must be picture i of the stream, so a seek that lands on a neighbouring
    // picture fails here, before any hash is compared.
    ASSERT_EQ(api.lumo_renderer_get_uploaded_frame(playback.renderer),
              static_cast<int>(i))
        << "picture at " << sums[i].time << " s";
    size_t size = 0;
    const std::string md5 = textures_md5(gpu, playback, &size);
    EXPECT_EQ(size, sums[i].size) << "picture " << i;
    ASSERT_EQ(md5, sums[i].md5)
        << "picture " << i << " at " << sums[i].time << " s";
  }
  // Closed explicitly because the corpus tests play many files within one lumo_open session. The
  // player goes before the source it was opened on.
  EXPECT_EQ(api.lumo_player_close(playback.player), OK);
  EXPECT_EQ(api.lumo_source_close(playback.source), OK);
}

// Gives each test a fresh device while the DLL itself stays loaded. gpu_ is destroyed after
// TearDown has run, so the plug-in is unloaded before the fixture lets go of the device it holds.
class D3D11Host : public ::testing::Test {
 protected:
  void SetUp() override {
    const Lumo& api = lumo();
    ASSERT_NE(api.module, nullptr)
        << "LoadLibrary failed for LUMO_DLL='" << env("LUMO_DLL") << "', error "
        << GetLastError();
    ASSERT_EQ(api.missing, "") << "not exported:" << api.missing;
    gpu_ = create_gpu();
    // No skip: without a device nothing here is tested, so say so loudly.
    ASSERT_TRUE(SUCCEEDED(gpu_.result))
        << "D3D11CreateDevice failed (hardware and WARP), HRESULT "
        << hresult_text(gpu_.result)
        << "; under wine this needs an X server (run inside xvfb-run)";
  }

  void TearDown() override {
    // SetUp may have failed before the pointer was filled, hence the null test.
    // UnloadClosesEverything has unloaded already by now, so the plug-in must accept a second
    // unload.
    if (lumo().UnityPluginUnload) lumo().UnityPluginUnload();
  }

  void load_plugin(UnityGfxRenderer renderer = kUnityGfxRendererD3D11) {
    reset_engine(gpu_.device.p, renderer);
    lumo().UnityPluginLoad(&engine.interfaces);
  }

  Gpu gpu_;
};

// Each clip gets its own plug-in load, library session and unload. An early return skips the
// unload at the end of the loop, and TearDown then makes up for it.
TEST_F(D3D11Host, EveryPictureOfEveryClipReachesTheTextures) {
  const Lumo& api = lumo();
  for (const Clip& clip : kClips) {
    SCOPED_TRACE(clip.name);
    const Oracle oracle = load_oracle(clip);
    ASSERT_GT(oracle.frames(), 1) << clip_path(clip, ".yuv");
    load_plugin();
    ASSERT_TRUE(api.lumo_renderer_backend_is_mounted(BACKEND_D3D11));
    ASSERT_EQ(api.lumo_open(4, 4, 4), OK);
    Playback playback;
    ASSERT_NO_FATAL_FAILURE(start_playback(clip, gpu_.device.p, playback));
    const int event = RENDER_EVENT_BASE + playback.renderer;

    // An id that is not the library's leaves the textures alone.
    render_event(event + 0x0100);
    EXPECT_EQ(api.lumo_renderer_get_uploaded_frame(playback.renderer), -1);
    EXPECT_EQ(read_texture(gpu_, playback.textures[0].p),
              std::vector<uint8_t>(oracle.plane_size(0), kUntouched));

    UINT row_pitch = 0;
    read_texture(gpu_, playback.textures[0].p, &row_pitch);
    RecordProperty(std::string("luma_row_pitch_") + clip.name,
                   static_cast<int>(row_pitch));

    // Half a frame per tick, so no picture is skipped.
    std::vector<bool> seen(static_cast<size_t>(oracle.frames()), false);
    // Two ticks per picture plus ten to spare, so 30 pictures get 70 ticks. The limit ends the
    // loop if the player does not reach its end, and the state check after the loop then fails.
    const int max_ticks = 2 * oracle.frames() + 10;
    for (int tick = 0; tick < max_ticks; ++tick) {
      render_event(event);
      const int uploaded =
          api.lumo_renderer_get_uploaded_frame(playback.renderer);
      ASSERT_EQ(uploaded, api.lumo_renderer_get_frame(playback.renderer));
      expect_textures_hold(gpu_, playback, oracle, uploaded);
      // Leaves at the first bad picture instead of repeating the report on later ticks. It also
      // keeps an `uploaded` of -1, or one beyond the oracle, from indexing `seen`.
      if (HasFailure()) return;
      seen[static_cast<size_t>(uploaded)] = true;
      if (api.lumo_player_state(playback.player) == PLAYER_ENDED) break;
      api.lumo_update(0.02);
    }
    EXPECT_EQ(api.lumo_player_state(playback.player), PLAYER_ENDED);
    for (int frame = 0; frame < oracle.frames(); ++frame) {
      EXPECT_TRUE(seen[static_cast<size_t>(frame)])
          << "picture " << frame << " never uploaded";
    }
    api.UnityPluginUnload();
  }
}

// The whole shared corpus: each picture is reached by seeking to its time,
// uploaded by a render event and read back from the GPU. When the picture
// size changes mid-stream the host makes new textures, as an engine script
// does. Under the library's lock, and without it (asynchronous seeks).
TEST_F(D3D11Host, EveryCorpusPictureReachesTheTextures) {
  const Lumo& api = lumo();
  const std::vector<oracle::CorpusEntry> files = playable_corpus();
  ASSERT_FALSE(files.empty())
      << "no playable file in " << corpus_dir() << "manifest.txt";
  load_plugin();
  ASSERT_EQ(api.lumo_open(4, 4, 4), OK);
  for (const bool async : {false, true}) {
    for (const oracle::CorpusEntry& file : files) {
      SCOPED_TRACE(file.file + (async ? ", asynchronous seeks" : ""));
      play_by_seeking(gpu_, file.file, file.oracle, false, async);
      if (HasFatalFailure()) return;
    }
  }
}

// Alpha on, four R8 textures: every picture of every alpha file, Y, U, V
// and A, as ffmpeg's libvpx wrappers decode it.
TEST_F(D3D11Host, EveryAlphaPictureReachesFourTextures) {
  const Lumo& api = lumo();
  const std::vector<oracle::ExtensionEntry> files =
      oracle::read_extensions(corpus_dir(), "alpha");
  ASSERT_GE(files.size(), 5u) << "no alpha file in " << corpus_dir();
  load_plugin();
  ASSERT_EQ(api.lumo_open(4, 4, 4), OK);
  int played = 0;
  for (const oracle::ExtensionEntry& file : files) {
    if (file.detail != "-") continue;  // alpha planes that ffmpeg has too
    SCOPED_TRACE(file.file);
    play_by_seeking(gpu_, file.file, file.reference, true);
    if (HasFatalFailure()) return;
    ++played;
  }
  // The earlier check counts the files listed, this one the files really played, since entries
  // skipped for their detail could leave too few.
  EXPECT_GE(played, 5);
}

// Goes through the loss of a device in the engine's order: shutdown event, release of the old
// device, new device and textures, initialize event.
TEST_F(D3D11Host, ShutdownStopsUploadsAndANewDeviceResumesThem) {
  const Lumo& api = lumo();
  const Clip& clip = kClips[1];
  const Oracle oracle = load_oracle(clip);
  // The test moves on by 3 + 3 + 1 = 7 steps of 0.04 s, so the clip must be long enough for each
  // phase to reach new pictures.
  ASSERT_GT(oracle.frames(), 8);
  load_plugin();
  ASSERT_NE(engine.callback, nullptr) << "no device event callback registered";
  ASSERT_EQ(api.lumo_open(4, 4, 4), OK);
  Playback playback;
  ASSERT_NO_FATAL_FAILURE(start_playback(clip, gpu_.device.p, playback));
  const int event = RENDER_EVENT_BASE + playback.renderer;
  for (int tick = 0; tick < 3; ++tick) {
    api.lumo_update(0.04);
    render_event(event);
  }
  const int before = api.lumo_renderer_get_uploaded_frame(playback.renderer);
  ASSERT_EQ(before, api.lumo_renderer_get_frame(playback.renderer));
  ASSERT_GT(before, 0);

  engine.callback(kUnityGfxDeviceEventShutdown);
  EXPECT_FALSE(api.lumo_renderer_backend_is_mounted(BACKEND_D3D11));
  for (int tick = 0; tick < 3; ++tick) {
    api.lumo_update(0.04);
    render_event(event);
    EXPECT_EQ(api.lumo_renderer_get_uploaded_frame(playback.renderer), before);
  }
  ASSERT_GT(api.lumo_renderer_get_frame(playback.renderer), before)
      << "the player must go on decoding while uploads are stopped";
  expect_textures_hold(gpu_, playback, oracle, before);

  // The engine drops the old device before it makes the new one; the
  // library must hold nothing of it by now.
  for (auto& texture : playback.textures) texture.reset();
  EXPECT_EQ(release_gpu(gpu_), 0u)
      << "the old device is still referenced: its immediate context was "
         "not released at the shutdown event";
  gpu_ = create_gpu();
  ASSERT_TRUE(SUCCEEDED(gpu_.result)) << hresult_text(gpu_.result);
  // The plug-in gets its device through get_device, so the new pointer must be in place before the
  // initialize event. The renderer also needs new textures before the next render event, as the
  // old ones have been released.
  engine.device = gpu_.device.p;
  ASSERT_NO_FATAL_FAILURE(bind_new_textures(playback, gpu_.device.p));
  engine.callback(kUnityGfxDeviceEventInitialize);
  EXPECT_TRUE(api.lumo_renderer_backend_is_mounted(BACKEND_D3D11));

  api.lumo_update(0.04);
  render_event(event);
  const int after = api.lumo_renderer_get_uploaded_frame(playback.renderer);
  EXPECT_EQ(after, api.lumo_renderer_get_frame(playback.renderer));
  EXPECT_GT(after, before);
  expect_textures_hold(gpu_, playback, oracle, after);
}

TEST_F(D3D11Host, UnloadClosesEverything) {
  const Lumo& api = lumo();
  load_plugin();
  ASSERT_EQ(api.lumo_open(4, 4, 4), OK);
  Playback playback;
  ASSERT_NO_FATAL_FAILURE(start_playback(kClips[0], gpu_.device.p, playback));
  render_event(RENDER_EVENT_BASE + playback.renderer);
  // Playback has not been advanced by lumo_update, so the first event must upload picture 0.
  ASSERT_EQ(api.lumo_renderer_get_uploaded_frame(playback.renderer), 0);

  const IUnityGraphicsDeviceEventCallback registered = engine.callback;
  api.UnityPluginUnload();
  EXPECT_FALSE(api.lumo_is_open());
  EXPECT_FALSE(api.lumo_source_is_open(playback.source));
  EXPECT_FALSE(api.lumo_player_is_open(playback.player));
  EXPECT_FALSE(api.lumo_renderer_is_open(playback.renderer));
  EXPECT_FALSE(api.lumo_renderer_backend_is_mounted(BACKEND_D3D11));
  EXPECT_EQ(engine.unregistered, registered);
  for (auto& texture : playback.textures) texture.reset();
  EXPECT_EQ(release_gpu(gpu_), 0u)
      << "the device is still referenced after unload";
  // A render event after unload finds nothing to upload and must not crash.
  render_event(RENDER_EVENT_BASE + playback.renderer);
}

TEST_F(D3D11Host, AnotherRendererTypeMountsNoBackend) {
  const Lumo& api = lumo();
  // Just the reported renderer type differs. find_interface still offers the Direct3D 11 table, so
  // the plug-in has to decide by what GetRenderer answers.
  load_plugin(kUnityGfxRendererNull);
  EXPECT_FALSE(api.lumo_renderer_backend_is_mounted(BACKEND_D3D11));
  ASSERT_EQ(api.lumo_open(4, 4, 4), OK);
  const std::string uri = "file:///" + clip_path(kClips[0], ".webm");
  const int source = api.lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
  ASSERT_GE(source, 0);
  const int player =
      api.lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0);
  ASSERT_GE(player, 0);
  EXPECT_EQ(api.lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0),
            ERR_BACKEND_NOT_MOUNTED);
}

}  // namespace
