// The plug-in's load and unload entry points and the device events: the
// immediate context is held exactly while the engine runs Direct3D 11 with a
// live device.
#include <gtest/gtest.h>

#include "render_support.h"
#include "support/test_support.h"

namespace {

using render_test::LoadedEngine;
using render_test::render;
using render_test::Stage;

// The load test expects id 3 to be mounted on Direct3D 11 while its neighbours 2 and 4 are not, so
// this one answer stands for "a renderer can be opened now" in the tests below.
bool renderers_mountable() { return lumo_renderer_backend_is_mounted(3); }

TEST(Bridge, LoadOnDirect3D11HoldsOneContext) {
  LoadedEngine engine;
  EXPECT_TRUE(engine->callback_registered());
  EXPECT_EQ(engine->register_calls(), 1);
  EXPECT_EQ(engine->context_references(), 1);
  EXPECT_TRUE(renderers_mountable());
  // Id 1 is the software backend: players open on it, renderers do not. Id -3 would pass for 3 if
  // the lookup dropped the sign.
  for (int backend : {0, 1, 2, 4, -3}) {
    EXPECT_FALSE(lumo_renderer_backend_is_mounted(backend)) << backend;
  }
}

// The renderer outlives the device. Shutdown takes away the context and with it the uploads, but
// the handle, its bindings and the player's clock carry on, so Initialize needs no reopening and
// no rebinding.
TEST(Bridge, ShutdownStopsUploadsAndInitializeResumesThem) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  Stage s = render_test::open_stage(*engine, render_test::clip_640x360());
  render(s.renderer);
  ASSERT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);

  ASSERT_TRUE(engine->send_device_event(kUnityGfxDeviceEventShutdown));
  EXPECT_EQ(engine->context_references(), 0);
  EXPECT_FALSE(renderers_mountable());
  // The player is valid here, so the refusal comes from the lost device alone.
  EXPECT_EQ(lumo_renderer_open_advanced(s.player, 0, BACKEND_D3D11, 0),
            ERR_BACKEND_NOT_MOUNTED);
  // One step of 0.04 s moves the player from picture 0 to picture 1. With no new picture, a render
  // that uploads nothing would prove little.
  ASSERT_EQ(lumo_update(0.04), OK);
  // The first render already counted its uploads. Clearing them makes the zero below speak for the
  // render after the shutdown.
  engine->clear_uploads();
  render(s.renderer);
  EXPECT_EQ(engine->upload_count(), 0u);
  // The two frame queries drift apart here: the player stands at 1, while the textures still hold
  // picture 0 from before the shutdown.
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);
  EXPECT_EQ(lumo_renderer_get_frame(s.renderer), 1);
  EXPECT_TRUE(lumo_renderer_is_open(s.renderer));

  ASSERT_TRUE(engine->send_device_event(kUnityGfxDeviceEventInitialize));
  EXPECT_EQ(engine->context_references(), 1);
  EXPECT_TRUE(renderers_mountable());
  render(s.renderer);
  // One upload for each of the planes Y, U and V. The count was still 0 before this render, so the
  // three belong to picture 1.
  EXPECT_EQ(engine->upload_count(), 3u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 1);
}

TEST(Bridge, OtherDeviceEventsChangeNothing) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  Stage s = render_test::open_stage(*engine, render_test::clip_640x360());
  // The two reset events are real device events that the bridge has to pass over; 4, 100 and -1
  // stand for types it does not know.
  const int others[] = {kUnityGfxDeviceEventBeforeReset,
                        kUnityGfxDeviceEventAfterReset, 4, 100, -1};
  for (int type : others) {
    ASSERT_TRUE(engine->send_device_event(type));
    EXPECT_EQ(engine->context_references(), 1) << type;
    // The reference count alone would miss a context that was released and taken again, since it
    // would be back at 1. The number of acquisitions would then be 2.
    EXPECT_EQ(engine->context_acquisitions(), 1) << type;
  }
  // The stage has a picture that was not uploaded yet, so three uploads show that the context
  // still works after the foreign events.
  engine->clear_uploads();
  render(s.renderer);
  EXPECT_EQ(engine->upload_count(), 3u);

  // Nor do they bring a shut-down device back.
  ASSERT_TRUE(engine->send_device_event(kUnityGfxDeviceEventShutdown));
  for (int type : others) {
    ASSERT_TRUE(engine->send_device_event(type));
    EXPECT_EQ(engine->context_references(), 0) << type;
    EXPECT_FALSE(renderers_mountable()) << type;
  }
}

TEST(Bridge, LoadWithoutInterfacesRegistersNothing) {
  // With load set to false the constructor leaves the plug-in alone, and the call with a null
  // pointer below is the only load in this test.
  LoadedEngine engine(lumo_host::EngineOptions(), false);
  UnityPluginLoad(nullptr);
  EXPECT_EQ(engine->register_calls(), 0);
  EXPECT_FALSE(renderers_mountable());
  // Opened by hand and not through OpenContext, because the unload further down is what has to
  // close it.
  ASSERT_EQ(lumo_open(2, 2, 2), OK);
  int source =
      lumo_source_open_from_uri(render_test::clip_640x360().c_str(), 0, 0, 0);
  // Sources and software players need nothing from the engine. They open as usual, and only the
  // renderer is refused.
  int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0);
  ASSERT_GE(player, 0);
  EXPECT_EQ(lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0),
            ERR_BACKEND_NOT_MOUNTED);
  // Unload closes the context even though the load registered nothing, and it must not unregister
  // a callback that was never registered. The destructor of LoadedEngine unloads once more at the
  // end, so a second unload has to be harmless.
  UnityPluginUnload();
  EXPECT_FALSE(lumo_is_open());
  EXPECT_FALSE(lumo_player_is_open(player));
  EXPECT_EQ(engine->unregister_calls(), 0);
}

// The engine's offer decides whether a context is taken; in every case the
// device-event callback is registered once the graphics interface exists.
struct Offer {
  const char* name;
  lumo_host::EngineOptions options;
  // Whether the device-event callback is expected to be registered after the load.
  bool registers;
  // Whether one context reference is expected; the Direct3D 11 backend must be mounted in exactly
  // the same cases.
  bool holds_context;
};

lumo_host::EngineOptions offer(int renderer, bool graphics, bool d3d11,
                               bool device) {
  lumo_host::EngineOptions o;
  o.renderer_type = renderer;
  o.offer_graphics = graphics;
  o.offer_d3d11 = d3d11;
  o.offer_device = device;
  return o;
}

TEST(Bridge, LoadTakesAContextOnlyFromADirect3D11Device) {
  // The first row meets each condition and the others take away one at a time: the renderer type,
  // the graphics interface, the Direct3D 11 interface or the device. Without the graphics
  // interface there is not even a callback, although the other two are offered.
  const Offer cases[] = {
      {"Direct3D 11", offer(kUnityGfxRendererD3D11, true, true, true), true,
       true},
      {"null renderer", offer(kUnityGfxRendererNull, true, true, true), true,
       false},
      {"renderer type 0", offer(0, true, true, true), true, false},
      {"renderer type 17", offer(17, true, true, true), true, false},
      {"no graphics interface",
       offer(kUnityGfxRendererD3D11, false, true, true), false, false},
      {"no Direct3D 11 interface",
       offer(kUnityGfxRendererD3D11, true, false, true), true, false},
      {"no device", offer(kUnityGfxRendererD3D11, true, true, false), true,
       false},
  };
  for (const Offer& c : cases) {
    SCOPED_TRACE(c.name);
    // A new engine for each row. Its destructor unloads the plug-in and closes the context at the
    // end of the pass, so the next row can open its own context.
    LoadedEngine engine(c.options);
    EXPECT_EQ(engine->callback_registered(), c.registers);
    EXPECT_EQ(engine->context_references(), c.holds_context ? 1 : 0);
    EXPECT_EQ(renderers_mountable(), c.holds_context);
    ASSERT_EQ(lumo_open(1, 1, 1), OK);
    int source =
        lumo_source_open_from_uri(render_test::clip_640x360().c_str(), 0, 0, 0);
    int player =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0);
    int renderer = lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0);
    if (c.holds_context) {
      // The context was opened just above with one renderer slot, so the first handle is 0.
      EXPECT_EQ(renderer, 0);
    } else {
      EXPECT_EQ(renderer, ERR_BACKEND_NOT_MOUNTED);
    }
  }
}

TEST(Bridge, AnEngineThatSwitchesToDirect3D11IsFollowed) {
  // The null renderer gets no context at load but does get the callback, and through that callback
  // the later switch is noticed.
  LoadedEngine engine(offer(kUnityGfxRendererNull, true, true, true));
  EXPECT_FALSE(renderers_mountable());
  engine->set_renderer_type(kUnityGfxRendererD3D11);
  // The renderer type has to be asked for again when Initialize arrives. An answer remembered from
  // the load would still be the null renderer, and no context would be taken.
  ASSERT_TRUE(engine->send_device_event(kUnityGfxDeviceEventInitialize));
  EXPECT_EQ(engine->context_references(), 1);
  EXPECT_TRUE(renderers_mountable());
}

// This test program links no GL: an engine that says it renders OpenGL
// finds no GL entry points, and no other graphics API mounts a backend.
TEST(Bridge, WithoutDirect3D11OrAGlInTheProcessNoBackendIsMounted) {
  const int renderers[] = {kUnityGfxRendererOpenGLCore,
                           kUnityGfxRendererOpenGLES30, kUnityGfxRendererVulkan,
                           kUnityGfxRendererMetal, kUnityGfxRendererD3D12};
  for (int type : renderers) {
    SCOPED_TRACE(type);
    // The Direct3D 11 interface and a device are on offer here too, so the renderer type alone
    // must keep the plug-in from taking a context.
    LoadedEngine engine(offer(type, true, true, true));
    EXPECT_EQ(engine->context_references(), 0);
    ASSERT_EQ(lumo_open(1, 1, 1), OK);
    const int source =
        lumo_source_open_from_uri(render_test::clip_640x360().c_str(), 0, 0, 0);
    const int player =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0);
    for (int backend : {1, 2, 3, 4, 5, 6, 7}) {
      EXPECT_FALSE(lumo_renderer_backend_is_mounted(backend)) << backend;
      EXPECT_EQ(lumo_renderer_open_advanced(player, 0, backend, 0),
                ERR_BACKEND_NOT_MOUNTED)
          << backend;
    }
    // Initialize makes the bridge look at the engine again; the second look must not mount OpenGL
    // either.
    ASSERT_TRUE(engine->send_device_event(kUnityGfxDeviceEventInitialize));
    EXPECT_FALSE(lumo_renderer_backend_is_mounted(BACKEND_OPENGL));
  }
}

TEST(Bridge, OnDirect3D11OnlyItsBackendIsMounted) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  Stage s = render_test::open_stage(*engine, render_test::clip_640x360());
  // A held Direct3D 11 context must not open the door to the other graphics backends, even for a
  // player that already has a working renderer.
  for (int backend : {BACKEND_OPENGL, BACKEND_VULKAN, BACKEND_D3D12}) {
    EXPECT_FALSE(lumo_renderer_backend_is_mounted(backend)) << backend;
    EXPECT_EQ(lumo_renderer_open_advanced(s.player, 0, backend, 0),
              ERR_BACKEND_NOT_MOUNTED)
        << backend;
  }
}

TEST(Bridge, UnloadClosesEverythingAndLetsGoOfTheEngine) {
  // Held by pointer so that the last line can end the engine at a chosen moment. The double star
  // goes through the pointer and then through LoadedEngine to the fake engine.
  auto engine = std::make_unique<LoadedEngine>();
  // No OpenContext here either: the unload closes the context with both stages still open in it.
  ASSERT_EQ(lumo_open(4, 4, 4), OK);
  Stage a = render_test::open_stage(**engine, render_test::clip_640x360());
  Stage b = render_test::open_stage(**engine, render_test::clip_640x360());
  UnityPluginUnload();
  EXPECT_FALSE(lumo_is_open());
  for (const Stage& s : {a, b}) {
    EXPECT_FALSE(lumo_renderer_is_open(s.renderer));
    EXPECT_FALSE(lumo_player_is_open(s.player));
    EXPECT_FALSE(lumo_source_is_open(s.source));
    // With the context gone the old handle is no longer a handle at all, so the query answers an
    // error and not the last uploaded frame.
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer),
              ERR_RENDERER_HANDLE);
  }
  EXPECT_EQ((*engine)->context_references(), 0);
  // References back at 0 with no release too many: the plug-in gave back exactly what it took.
  EXPECT_EQ((*engine)->over_releases(), 0);
  EXPECT_EQ((*engine)->unregister_calls(), 1);
  EXPECT_EQ((*engine)->mismatched_unregisters(), 0);
  EXPECT_FALSE((*engine)->callback_registered());
  EXPECT_FALSE(renderers_mountable());
  // The engine may load the plug-in again.
  UnityPluginLoad((*engine)->interfaces());
  // One reference again and not two, so nothing of the first load was left behind.
  EXPECT_EQ((*engine)->context_references(), 1);
  EXPECT_TRUE(renderers_mountable());
  engine.reset();  // unloads
}

}  // namespace
