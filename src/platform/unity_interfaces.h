// The engine's native plug-in interface, declared from its public
// documentation: plain tables of function pointers, binary-compatible with
// what the engine hands to UnityPluginLoad. Only what the library (and the
// hosts in this repository) touch is named; the layout is the engine's.
#ifndef LUMO_PLATFORM_UNITY_INTERFACES_H
#define LUMO_PLATFORM_UNITY_INTERFACES_H

#include <stdint.h>

#if defined(_WIN32)
#define UNITY_INTERFACE_API __stdcall
#else
#define UNITY_INTERFACE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct UnityInterfaceGUID {
  unsigned long long m_GUIDHigh;
  unsigned long long m_GUIDLow;
} UnityInterfaceGUID;

typedef struct IUnityInterface IUnityInterface;

typedef struct IUnityInterfaces {
  IUnityInterface*(UNITY_INTERFACE_API* GetInterface)(UnityInterfaceGUID guid);
  void(UNITY_INTERFACE_API* RegisterInterface)(UnityInterfaceGUID guid,
                                               IUnityInterface* ptr);
  IUnityInterface*(UNITY_INTERFACE_API* GetInterfaceSplit)(
      unsigned long long guid_high, unsigned long long guid_low);
  void(UNITY_INTERFACE_API* RegisterInterfaceSplit)(
      unsigned long long guid_high, unsigned long long guid_low,
      IUnityInterface* ptr);
} IUnityInterfaces;

typedef enum UnityGfxRenderer {
  kUnityGfxRendererD3D11 = 2,
  kUnityGfxRendererNull = 4,
  kUnityGfxRendererOpenGLES30 = 11,
  kUnityGfxRendererMetal = 16,
  kUnityGfxRendererOpenGLCore = 17,
  kUnityGfxRendererD3D12 = 18,
  kUnityGfxRendererVulkan = 21
} UnityGfxRenderer;

typedef enum UnityGfxDeviceEventType {
  kUnityGfxDeviceEventInitialize = 0,
  kUnityGfxDeviceEventShutdown = 1,
  kUnityGfxDeviceEventBeforeReset = 2,
  kUnityGfxDeviceEventAfterReset = 3
} UnityGfxDeviceEventType;

typedef void(UNITY_INTERFACE_API* IUnityGraphicsDeviceEventCallback)(
    UnityGfxDeviceEventType event_type);

typedef struct IUnityGraphics {
  UnityGfxRenderer(UNITY_INTERFACE_API* GetRenderer)(void);
  void(UNITY_INTERFACE_API* RegisterDeviceEventCallback)(
      IUnityGraphicsDeviceEventCallback callback);
  void(UNITY_INTERFACE_API* UnregisterDeviceEventCallback)(
      IUnityGraphicsDeviceEventCallback callback);
  int(UNITY_INTERFACE_API* ReserveEventIDRange)(int count);
} IUnityGraphics;

// GetDevice returns the engine's ID3D11Device (on Windows) or, where Direct3D
// 11 does not exist, a lumo_standin_device. The engine's table goes on with
// further entries that the library never calls.
typedef struct IUnityGraphicsD3D11 {
  void*(UNITY_INTERFACE_API* GetDevice)(void);
  void*(UNITY_INTERFACE_API* TextureFromRenderBuffer)(void* buffer);
  void*(UNITY_INTERFACE_API* TextureFromNativeTexture)(void* texture);
  void*(UNITY_INTERFACE_API* RTVFromRenderBuffer)(void* surface);
  void*(UNITY_INTERFACE_API* SRVFromNativeTexture)(void* texture);
  void*(UNITY_INTERFACE_API* GetSwapChain)(void);
  uint32_t(UNITY_INTERFACE_API* GetSyncInterval)(void);
  uint32_t(UNITY_INTERFACE_API* GetPresentFlags)(void);
} IUnityGraphicsD3D11;

#define LUMO_GUID_UNITY_GRAPHICS_HIGH 0x7CBA0A9CA4DDB544ULL
#define LUMO_GUID_UNITY_GRAPHICS_LOW 0x8C5AD4926EB17B11ULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D11_HIGH 0xAAB37EF87A87D748ULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D11_LOW 0xBF76967F07EFB177ULL

#ifdef __cplusplus
}
#endif

#endif
