// An engine that renders with Vulkan, on a real device (Mesa's lavapipe
// where there is no GPU): its own instance, device and queue, one command
// buffer per frame with a fence and a frame number, and the engine's
// plug-in interface tables, AccessTexture recording real barriers and
// tracking each texture's layout. Textures are R8 images; what they hold is
// read back by commands recorded in the same frame, after the plug-in's.
//
// A frame may be held back from submission for a number of frames, as an
// engine with a deep queue does, so that a plug-in that writes staging
// memory a pending frame still reads shows wrong pictures.
//
// The plug-in's entry points into Vulkan (the instance's
// getInstanceProcAddr and, through it, vkGetDeviceProcAddr) are wrapped,
// so that what it creates, frees and waits for is counted. The tables carry
// no "self": one engine exists at a time.
#ifndef LUMO_HOST_VULKAN_ENGINE_H
#define LUMO_HOST_VULKAN_ENGINE_H

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/unity_interfaces.h"
#include "platform/unity_vulkan.h"

namespace lumo_host {

struct VulkanOptions {
  int frames_in_flight = 2;  // command buffers the GPU may work on at once
  int submit_delay = 0;      // frames an ended command buffer waits
  // The validation layer with synchronisation checks; every message it
  // gives is kept (see messages()).
  bool validation = true;
  // The plug-in is shown no coherent memory, so that it must flush.
  bool hide_coherent_memory = false;
  // The engine hands out its Vulkan interface (else only IUnityGraphics).
  bool offer_vulkan = true;
};

// What the plug-in did through the entry points it was given.
struct PluginVulkanCalls {
  int buffers_created = 0;
  int buffers_destroyed = 0;
  int memory_allocated = 0;
  int memory_freed = 0;
  int memory_flushes = 0;
  int waits = 0;   // vkDeviceWaitIdle, vkQueueWaitIdle, vkWaitForFences
  int copies = 0;  // vkCmdCopyBufferToImage
};

// An engine texture: the native pointer the plug-in gets is &image.
struct VulkanTexture {
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkFormat format = VK_FORMAT_R8_UNORM;
  VkImageUsageFlags usage = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // What the engine knows of the image, as the last barrier left it.
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
  VkPipelineStageFlags stages = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
  VkAccessFlags access = 0;
  void* native() { return &image; }
};

// Texels read back in some frame; ready once that frame has finished.
struct Readback {
  uint64_t frame = 0;
  bool ready = false;
  std::vector<std::vector<uint8_t>> planes;  // tight rows, one per texture
};

class VulkanEngine {
 public:
  explicit VulkanEngine(const VulkanOptions& options = VulkanOptions());
  ~VulkanEngine();
  VulkanEngine(const VulkanEngine&) = delete;
  VulkanEngine& operator=(const VulkanEngine&) = delete;

  // Empty when the device is up; otherwise what failed.
  const std::string& error() const { return error_; }
  std::string device_name() const;
  IUnityInterfaces* interfaces() { return &interfaces_; }

  // Sends a device event to the plug-in's callback; false when none.
  bool device_event(int type);
  void set_renderer(int renderer) { renderer_ = renderer; }

  // A texture of the given size, every texel `fill`, in the layout a
  // sampled texture has; made outside any frame.
  VulkanTexture* create_texture(uint32_t width, uint32_t height, uint8_t fill,
                                VkFormat format = VK_FORMAT_R8_UNORM,
                                VkImageUsageFlags usage = kTextureUsage);
  static constexpr VkImageUsageFlags kTextureUsage =
      VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
      VK_IMAGE_USAGE_TRANSFER_SRC_BIT;

  // A frame: begin, plug-in events and readbacks, end. Beginning a frame
  // waits for the GPU where the engine has run out of command buffers.
  void begin_frame();
  void render_event(void (*event)(int), int id);
  // Records copies of the textures (one byte per texel) into host memory.
  std::shared_ptr<Readback> read_back(
      const std::vector<VulkanTexture*>& textures);
  // Ends the frame: every texture is left as sampled, as a draw leaves it;
  // held-back command buffers that are due are submitted.
  void end_frame();
  // Submits every held-back command buffer, without waiting.
  void flush();
  // Submits everything and waits for the GPU.
  void finish();

  uint64_t frame_number() const { return frame_; }
  uint64_t safe_frame_number() const { return safe_; }

  // The configuration each event id was given, and the events run without
  // one that keeps them outside a render pass.
  const std::map<int, UnityVulkanPluginEventConfig>& event_configs() const {
    return configs_;
  }
  int unconfigured_events() const { return unconfigured_events_; }
  const PluginVulkanCalls& plugin_calls() const { return plugin_calls_; }
  // The validation layer's messages, and whether it is loaded at all.
  const std::vector<std::string>& messages() const { return messages_; }
  bool validating() const { return validating_; }

 private:
  struct Frame;
  struct Calls;
  friend struct VulkanEngineHooks;

  bool start();
  void stop();
  bool make_instance();
  bool make_device();
  uint32_t memory_type(uint32_t allowed, VkMemoryPropertyFlags wanted) const;
  void barrier(VkCommandBuffer commands, VulkanTexture& t, VkImageLayout layout,
               VkPipelineStageFlags stages, VkAccessFlags access);
  void submit(Frame& frame);
  void complete(Frame& frame);
  void update_safe();
  VkCommandBuffer one_off_begin();
  void one_off_end(VkCommandBuffer commands);

  VulkanOptions options_;
  std::string error_;
  std::unique_ptr<Calls> vk_;
  void* loader_ = nullptr;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory_{};
  VkDevice device_ = VK_NULL_HANDLE;
  uint32_t queue_family_ = 0;
  VkQueue queue_ = VK_NULL_HANDLE;
  VkCommandPool pool_ = VK_NULL_HANDLE;
  bool validating_ = false;

  std::vector<std::unique_ptr<Frame>> frames_;
  Frame* recording_ = nullptr;
  std::deque<Frame*> held_;  // ended, not yet submitted
  uint64_t frame_ = 0;
  uint64_t safe_ = 0;
  std::deque<std::unique_ptr<VulkanTexture>> textures_;

  int renderer_ = kUnityGfxRendererVulkan;
  IUnityInterfaces interfaces_{};
  IUnityGraphics graphics_{};
  IUnityGraphicsVulkan vulkan_{};
  IUnityGraphicsDeviceEventCallback callback_ = nullptr;
  std::map<int, UnityVulkanPluginEventConfig> configs_;
  int unconfigured_events_ = 0;
  PluginVulkanCalls plugin_calls_;
  std::vector<std::string> messages_;
};

}  // namespace lumo_host

#endif
