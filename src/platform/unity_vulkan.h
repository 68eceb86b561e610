// The engine's Vulkan interface for native plug-ins, declared here from its
// documented layout: a table of function pointers in the engine's order, and
// the plain structs it fills in. Only the Khronos headers are used, without
// prototypes: every Vulkan entry point is found at run time.
#ifndef LUMO_PLATFORM_UNITY_VULKAN_H
#define LUMO_PLATFORM_UNITY_VULKAN_H

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>
#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "platform/unity_interfaces.h"

#ifdef __cplusplus
extern "C" {
#endif

// The two halves of one 128-bit id: they go to IUnityInterfaces::GetInterfaceSplit high half
// first, or together in a UnityInterfaceGUID to GetInterface.
#define LUMO_GUID_UNITY_GRAPHICS_VULKAN_HIGH 0x95355348D4EF4E11ULL
#define LUMO_GUID_UNITY_GRAPHICS_VULKAN_LOW 0x9789313DFCFFCC87ULL

// How AccessTexture treats the resource.
typedef enum UnityVulkanResourceAccessMode {
  kUnityVulkanResourceAccess_ObserveOnly = 0,
  kUnityVulkanResourceAccess_PipelineBarrier = 1,
  kUnityVulkanResourceAccess_Recreate = 2
} UnityVulkanResourceAccessMode;

// Vulkan allows draws only inside a render pass and copies such as vkCmdCopyBufferToImage only
// outside one, so the right value follows from the commands an event records.
typedef enum UnityVulkanRenderPassPrecondition {
  kUnityVulkanRenderPass_DontCare = 0,
  kUnityVulkanRenderPass_EnsureInside = 1,
  kUnityVulkanRenderPass_EnsureOutside = 2
} UnityVulkanRenderPassPrecondition;

typedef enum UnityVulkanGraphicsQueueAccess {
  kUnityVulkanGraphicsQueueAccess_DontCare = 0,
  kUnityVulkanGraphicsQueueAccess_Allow = 1
} UnityVulkanGraphicsQueueAccess;

// Flags of an event's configuration; Direct3D 12 uses the same values.
enum {
  // Single bits, to be combined with a bitwise or: 1 and 4 together make 5.
  kUnityVulkanEventConfigFlag_EnsurePreviousFrameSubmission = 1,
  kUnityVulkanEventConfigFlag_FlushCommandBuffers = 2,
  kUnityVulkanEventConfigFlag_SyncWorkerThreads = 4,
  kUnityVulkanEventConfigFlag_ModifiesCommandBuffersState = 8
};

typedef enum UnityVulkanSwapchainMode {
  kUnityVulkanSwapchainMode_Default = 0,
  kUnityVulkanSwapchainMode_Offscreen = 1
} UnityVulkanSwapchainMode;

// With VK_NO_PROTOTYPES set, getInstanceProcAddr is the way to the other Vulkan functions: called
// with instance, it gives vkGetDeviceProcAddr and the instance's functions.
typedef struct UnityVulkanInstance {
  VkPipelineCache pipelineCache;
  VkInstance instance;
  VkPhysicalDevice physicalDevice;
  VkDevice device;
  VkQueue graphicsQueue;
  PFN_vkGetInstanceProcAddr getInstanceProcAddr;
  unsigned int queueFamilyIndex;
  // Part of the binary layout although never read by name: Instance returns this struct by value,
  // so a shorter one would give the engine too little room to write into.
  void* reserved[8];
} UnityVulkanInstance;

typedef struct UnityVulkanMemory {
  VkDeviceMemory memory;
  // Counted from the start of the VkDeviceMemory, which a resource may share with others; a
  // position within the resource is added to it.
  VkDeviceSize offset;
  VkDeviceSize size;
  void* mapped;
  VkMemoryPropertyFlags flags;
  unsigned int memoryTypeIndex;
  void* reserved[4];
} UnityVulkanMemory;

typedef struct UnityVulkanImage {
  UnityVulkanMemory memory;
  VkImage image;
  // An image barrier's oldLayout has to name the layout the image is really in, or
  // VK_IMAGE_LAYOUT_UNDEFINED, which lets the contents be lost.
  VkImageLayout layout;
  VkImageAspectFlags aspect;
  VkImageUsageFlags usage;
  VkFormat format;
  VkExtent3D extent;
  VkImageTiling tiling;
  VkImageType type;
  VkSampleCountFlagBits samples;
  // Signed here, while Vulkan's own layer and mip counts are uint32_t, so both need a conversion
  // when they fill a subresource range.
  int layers;
  int mipCount;
  void* reserved[4];
} UnityVulkanImage;

typedef struct UnityVulkanBuffer {
  UnityVulkanMemory memory;
  VkBuffer buffer;
  size_t sizeInBytes;
  VkBufferUsageFlags usage;
  void* reserved[4];
} UnityVulkanBuffer;

// safeFrameNumber: every frame up to it has finished on the GPU.
typedef struct UnityVulkanRecordingState {
  VkCommandBuffer commandBuffer;
  VkCommandBufferLevel commandBufferLevel;
  // A pipeline used in this command buffer must be compatible with this render pass and made for
  // subPassIndex.
  VkRenderPass renderPass;
  VkFramebuffer framebuffer;
  int subPassIndex;
  unsigned long long currentFrameNumber;
  // Decides when a resource can be destroyed: one last used in frame 12 has to be kept while this
  // is 11, and can go once it reaches 12.
  unsigned long long safeFrameNumber;
  void* reserved[4];
} UnityVulkanRecordingState;

typedef struct UnityVulkanPluginEventConfig {
  UnityVulkanRenderPassPrecondition renderPassPrecondition;
  UnityVulkanGraphicsQueueAccess graphicsQueueAccess;
  // An or of the kUnityVulkanEventConfigFlag_ values, held as a plain integer because a
  // combination is no single enumerator.
  uint32_t flags;
} UnityVulkanPluginEventConfig;

typedef struct UnityVulkanSwapchainConfiguration {
  UnityVulkanSwapchainMode mode;
} UnityVulkanSwapchainConfiguration;

// Takes one vkGetInstanceProcAddr and returns another, so a callback that wants to change nothing
// returns its argument.
typedef PFN_vkGetInstanceProcAddr(UNITY_INTERFACE_API* UnityVulkanInitCallback)(
    PFN_vkGetInstanceProcAddr get_instance_proc_addr, void* user_data);
typedef void(UNITY_INTERFACE_API* UnityRenderingEventAndData)(int event_id,
                                                              void* data);
// The engine's render buffer handle; the library never makes one.
typedef void* UnityRenderBuffer;

// The engine's functions are reached by their position in this table, not by name: removing,
// reordering or inserting an entry makes every later call land in the wrong function. Entries that
// go unused stay for that reason.
typedef struct IUnityGraphicsVulkan {
  bool(UNITY_INTERFACE_API* InterceptInitialization)(
      UnityVulkanInitCallback callback, void* user_data);
  PFN_vkVoidFunction(UNITY_INTERFACE_API* InterceptVulkanAPI)(
      const char* name, PFN_vkVoidFunction function);
  // Settings belong to an event id, so each id that needs its own gets its own call;
  // IUnityGraphics::ReserveEventIDRange hands out ids that do not collide with other plug-ins.
  void(UNITY_INTERFACE_API* ConfigureEvent)(
      int event_id, const UnityVulkanPluginEventConfig* config);
  UnityVulkanInstance(UNITY_INTERFACE_API* Instance)(void);
  bool(UNITY_INTERFACE_API* CommandRecordingState)(
      UnityVulkanRecordingState* out, UnityVulkanGraphicsQueueAccess access);
  // The texture pointer is what the engine gives for a texture: the address
  // of its VkImage handle. A null subresource means the whole image.
  bool(UNITY_INTERFACE_API* AccessTexture)(
      void* native_texture, const VkImageSubresource* subresource,
      VkImageLayout layout, VkPipelineStageFlags stages, VkAccessFlags access,
      UnityVulkanResourceAccessMode mode, UnityVulkanImage* out);
  // As AccessTexture, but starting from the engine's render buffer handle instead of the address
  // of a VkImage.
  bool(UNITY_INTERFACE_API* AccessRenderBufferTexture)(
      UnityRenderBuffer buffer, const VkImageSubresource* subresource,
      VkImageLayout layout, VkPipelineStageFlags stages, VkAccessFlags access,
      UnityVulkanResourceAccessMode mode, UnityVulkanImage* out);
  bool(UNITY_INTERFACE_API* AccessRenderBufferResolveTexture)(
      UnityRenderBuffer buffer, const VkImageSubresource* subresource,
      VkImageLayout layout, VkPipelineStageFlags stages, VkAccessFlags access,
      UnityVulkanResourceAccessMode mode, UnityVulkanImage* out);
  // Vulkan requires the access flags to be ones the given stages can perform:
  // VK_ACCESS_TRANSFER_WRITE_BIT, for example, goes with VK_PIPELINE_STAGE_TRANSFER_BIT.
  bool(UNITY_INTERFACE_API* AccessBuffer)(void* native_buffer,
                                          VkPipelineStageFlags stages,
                                          VkAccessFlags access,
                                          UnityVulkanResourceAccessMode mode,
                                          UnityVulkanBuffer* out);
  // A recording state fetched before the render pass is ended or begun still describes the old
  // situation, so it has to be fetched again afterwards.
  void(UNITY_INTERFACE_API* EnsureOutsideRenderPass)(void);
  void(UNITY_INTERFACE_API* EnsureInsideRenderPass)(void);
  // Vulkan wants a VkQueue used by one thread at a time, so queue work goes into the callback,
  // which receives event_id and user_data as its two arguments.
  void(UNITY_INTERFACE_API* AccessQueue)(UnityRenderingEventAndData callback,
                                         int event_id, void* user_data,
                                         bool flush);
  bool(UNITY_INTERFACE_API* ConfigureSwapchain)(
      const UnityVulkanSwapchainConfiguration* config);
} IUnityGraphicsVulkan;

#ifdef __cplusplus
}
#endif

#endif
