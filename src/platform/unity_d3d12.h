// The engine's Direct3D 12 interfaces for native plug-ins (versions 7, 6 and
// 5), declared here from their documented layout: tables of function
// pointers in the engine's order, and the plain structs they take. Windows
// only: the types are mingw-w64's Direct3D 12 headers.
#ifndef LUMO_PLATFORM_UNITY_D3D12_H
#define LUMO_PLATFORM_UNITY_D3D12_H

#include <d3d12.h>
#include <dxgi.h>

#include "platform/unity_interfaces.h"

#ifdef __cplusplus
extern "C" {
#endif

#define LUMO_GUID_UNITY_GRAPHICS_D3D12_V7_HIGH 0x4624B0DA41B64AACULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D12_V7_LOW 0x915AABCB9BC3F0D3ULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D12_V6_HIGH 0xA396DCE58CAC4D78ULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D12_V6_LOW 0xAFDD9B281F20B840ULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D12_V5_HIGH 0xF5C8D8A37D37BC42ULL
#define LUMO_GUID_UNITY_GRAPHICS_D3D12_V5_LOW 0xB02DFE93B5064A27ULL

// A resource a plug-in's own command list uses: the state the list expects
// it in when it starts, and the state the list leaves it in.
typedef struct UnityGraphicsD3D12ResourceState {
  ID3D12Resource* resource;
  D3D12_RESOURCE_STATES expected;
  D3D12_RESOURCE_STATES current;
} UnityGraphicsD3D12ResourceState;

typedef struct UnityGraphicsD3D12RecordingState {
  ID3D12GraphicsCommandList* commandList;
} UnityGraphicsD3D12RecordingState;

typedef enum UnityD3D12GraphicsQueueAccess {
  kUnityD3D12GraphicsQueueAccess_DontCare = 0,
  kUnityD3D12GraphicsQueueAccess_Allow = 1
} UnityD3D12GraphicsQueueAccess;

// flags: the same values as the Vulkan event configuration's.
typedef struct UnityD3D12PluginEventConfig {
  UnityD3D12GraphicsQueueAccess graphicsQueueAccess;
  UINT32 flags;
  bool ensureActiveRenderTextureIsBound;
} UnityD3D12PluginEventConfig;

typedef struct UnityGraphicsD3D12PhysicalVideoMemoryControlValues {
  unsigned long long reservation;
  unsigned long long systemMemoryThreshold;
  unsigned long long residencyHysteresisThreshold;
  float nonEvictableRelativeThreshold;
} UnityGraphicsD3D12PhysicalVideoMemoryControlValues;

// Entries the library never calls keep their place with a plain signature.
typedef ID3D12Resource*(UNITY_INTERFACE_API* UnityD3D12TextureLookup)(
    void* handle);

typedef struct IUnityGraphicsD3D12v7 {
  ID3D12Device*(UNITY_INTERFACE_API* GetDevice)(void);
  IDXGISwapChain*(UNITY_INTERFACE_API* GetSwapChain)(void);
  UINT32(UNITY_INTERFACE_API* GetSyncInterval)(void);
  UINT(UNITY_INTERFACE_API* GetPresentFlags)(void);
  ID3D12Fence*(UNITY_INTERFACE_API* GetFrameFence)(void);
  // The value the frame fence takes when the current frame has completed.
  UINT64(UNITY_INTERFACE_API* GetNextFrameFenceValue)(void);
  UINT64(UNITY_INTERFACE_API* ExecuteCommandList)
  (ID3D12GraphicsCommandList* list, int state_count,
   UnityGraphicsD3D12ResourceState* states);
  void(UNITY_INTERFACE_API* SetPhysicalVideoMemoryControlValues)(
      const UnityGraphicsD3D12PhysicalVideoMemoryControlValues* values);
  ID3D12CommandQueue*(UNITY_INTERFACE_API* GetCommandQueue)(void);
  UnityD3D12TextureLookup TextureFromRenderBuffer;
  UnityD3D12TextureLookup TextureFromNativeTexture;
  void(UNITY_INTERFACE_API* ConfigureEvent)(
      int event_id, const UnityD3D12PluginEventConfig* config);
  bool(UNITY_INTERFACE_API* CommandRecordingState)(
      UnityGraphicsD3D12RecordingState* out);
} IUnityGraphicsD3D12v7;

// Version 7 without the swap chain's three entries.
typedef struct IUnityGraphicsD3D12v6 {
  ID3D12Device*(UNITY_INTERFACE_API* GetDevice)(void);
  ID3D12Fence*(UNITY_INTERFACE_API* GetFrameFence)(void);
  UINT64(UNITY_INTERFACE_API* GetNextFrameFenceValue)(void);
  UINT64(UNITY_INTERFACE_API* ExecuteCommandList)
  (ID3D12GraphicsCommandList* list, int state_count,
   UnityGraphicsD3D12ResourceState* states);
  void(UNITY_INTERFACE_API* SetPhysicalVideoMemoryControlValues)(
      const UnityGraphicsD3D12PhysicalVideoMemoryControlValues* values);
  ID3D12CommandQueue*(UNITY_INTERFACE_API* GetCommandQueue)(void);
  UnityD3D12TextureLookup TextureFromRenderBuffer;
  UnityD3D12TextureLookup TextureFromNativeTexture;
  void(UNITY_INTERFACE_API* ConfigureEvent)(
      int event_id, const UnityD3D12PluginEventConfig* config);
  bool(UNITY_INTERFACE_API* CommandRecordingState)(
      UnityGraphicsD3D12RecordingState* out);
} IUnityGraphicsD3D12v6;

// No event configuration and no recording state: a plug-in records a
// command list of its own and hands it to ExecuteCommandList.
typedef struct IUnityGraphicsD3D12v5 {
  ID3D12Device*(UNITY_INTERFACE_API* GetDevice)(void);
  ID3D12Fence*(UNITY_INTERFACE_API* GetFrameFence)(void);
  UINT64(UNITY_INTERFACE_API* GetNextFrameFenceValue)(void);
  UINT64(UNITY_INTERFACE_API* ExecuteCommandList)
  (ID3D12GraphicsCommandList* list, int state_count,
   UnityGraphicsD3D12ResourceState* states);
  void(UNITY_INTERFACE_API* SetPhysicalVideoMemoryControlValues)(
      const UnityGraphicsD3D12PhysicalVideoMemoryControlValues* values);
  ID3D12CommandQueue*(UNITY_INTERFACE_API* GetCommandQueue)(void);
  UnityD3D12TextureLookup TextureFromRenderBuffer;
} IUnityGraphicsD3D12v5;

#ifdef __cplusplus
}
#endif

#endif
