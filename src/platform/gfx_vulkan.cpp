// Uploads into the engine's Vulkan textures from the render event: the
// planes are written into a persistently mapped staging buffer of the
// library's, and vkCmdCopyBufferToImage is recorded into the command buffer
// the engine is recording, after the barrier the engine itself records for
// each texture. A staging region is written again only once the engine says
// the frame that read it has finished; until then new regions come from
// further on, or from a larger buffer, so the render thread never waits.
#include <cstring>
#include <new>
#include <vector>

#include "platform/gfx.h"
#include "platform/unity_vulkan.h"
#include "platform/upload_ring.h"

namespace lumo::gfx {
namespace {

struct VulkanCalls {
  PFN_vkGetDeviceProcAddr GetDeviceProcAddr = nullptr;
  PFN_vkGetPhysicalDeviceProperties GetPhysicalDeviceProperties = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties GetPhysicalDeviceMemoryProperties =
      nullptr;
  PFN_vkCreateBuffer CreateBuffer = nullptr;
  PFN_vkDestroyBuffer DestroyBuffer = nullptr;
  PFN_vkGetBufferMemoryRequirements GetBufferMemoryRequirements = nullptr;
  PFN_vkAllocateMemory AllocateMemory = nullptr;
  PFN_vkFreeMemory FreeMemory = nullptr;
  PFN_vkBindBufferMemory BindBufferMemory = nullptr;
  PFN_vkMapMemory MapMemory = nullptr;
  PFN_vkFlushMappedMemoryRanges FlushMappedMemoryRanges = nullptr;
  PFN_vkCmdCopyBufferToImage CmdCopyBufferToImage = nullptr;
  PFN_vkDeviceWaitIdle DeviceWaitIdle = nullptr;
};

struct Staging {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize allocated = 0;  // bytes of the memory object
  uint8_t* mapped = nullptr;
  bool coherent = true;
  uint64_t last_frame = 0;  // once replaced: the last frame that reads it
};

// Where each plane of one event lies in its staging region.
struct EventLayout {
  uint64_t offset[4] = {};
  uint64_t bytes[4] = {};
  uint64_t total = 0;
};

}  // namespace

struct VulkanBackend {
  IUnityGraphicsVulkan* engine = nullptr;
  VkDevice device = VK_NULL_HANDLE;
  VulkanCalls vk;
  VkPhysicalDeviceMemoryProperties memory{};
  VkDeviceSize alignment = 16;
  VkDeviceSize atom = 1;  // of flushes to memory that is not coherent
  Staging staging;
  UploadRing ring;
  std::vector<Staging> replaced;
};

namespace {

template <typename F>
bool instance_call(const UnityVulkanInstance& instance, F& entry,
                   const char* name) {
  entry = reinterpret_cast<F>(
      instance.getInstanceProcAddr(instance.instance, name));
  return entry != nullptr;
}

template <typename F>
bool device_call(const VulkanBackend& b, F& entry, const char* name) {
  entry = reinterpret_cast<F>(b.vk.GetDeviceProcAddr(b.device, name));
  return entry != nullptr;
}

bool load_calls(const UnityVulkanInstance& instance, VulkanBackend& b) {
  VulkanCalls& vk = b.vk;
  if (!instance_call(instance, vk.GetDeviceProcAddr, "vkGetDeviceProcAddr") ||
      !instance_call(instance, vk.GetPhysicalDeviceProperties,
                     "vkGetPhysicalDeviceProperties") ||
      !instance_call(instance, vk.GetPhysicalDeviceMemoryProperties,
                     "vkGetPhysicalDeviceMemoryProperties")) {
    return false;
  }
  return device_call(b, vk.CreateBuffer, "vkCreateBuffer") &&
         device_call(b, vk.DestroyBuffer, "vkDestroyBuffer") &&
         device_call(b, vk.GetBufferMemoryRequirements,
                     "vkGetBufferMemoryRequirements") &&
         device_call(b, vk.AllocateMemory, "vkAllocateMemory") &&
         device_call(b, vk.FreeMemory, "vkFreeMemory") &&
         device_call(b, vk.BindBufferMemory, "vkBindBufferMemory") &&
         device_call(b, vk.MapMemory, "vkMapMemory") &&
         device_call(b, vk.FlushMappedMemoryRanges,
                     "vkFlushMappedMemoryRanges") &&
         device_call(b, vk.CmdCopyBufferToImage, "vkCmdCopyBufferToImage") &&
         device_call(b, vk.DeviceWaitIdle, "vkDeviceWaitIdle");
}

VkDeviceSize larger(VkDeviceSize a, VkDeviceSize b) { return a > b ? a : b; }

VkDeviceSize align_up(VkDeviceSize value, VkDeviceSize alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

void read_limits(VkPhysicalDevice physical, VulkanBackend& b) {
  VkPhysicalDeviceProperties properties{};
  b.vk.GetPhysicalDeviceProperties(physical, &properties);
  b.vk.GetPhysicalDeviceMemoryProperties(physical, &b.memory);
  b.atom = larger(properties.limits.nonCoherentAtomSize, 1);
  b.alignment = larger(16, properties.limits.optimalBufferCopyOffsetAlignment);
}

// Host-visible memory, coherent where the device has it (then nothing
// needs flushing); -1 when there is none.
int pick_memory_type(const VulkanBackend& b, uint32_t allowed) {
  const VkMemoryPropertyFlags visible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
  const VkMemoryPropertyFlags coherent =
      visible | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  for (VkMemoryPropertyFlags wanted : {coherent, visible}) {
    for (uint32_t i = 0; i < b.memory.memoryTypeCount; ++i) {
      const VkMemoryPropertyFlags has = b.memory.memoryTypes[i].propertyFlags;
      if ((allowed & (1u << i)) && (has & wanted) == wanted)
        return static_cast<int>(i);
    }
  }
  return -1;
}

void destroy(const VulkanBackend& b, Staging& s) {
  // Freeing mapped memory unmaps it.
  if (s.buffer) b.vk.DestroyBuffer(b.device, s.buffer, nullptr);
  if (s.memory) b.vk.FreeMemory(b.device, s.memory, nullptr);
  s = Staging{};
}

bool make_staging(const VulkanBackend& b, VkDeviceSize size, Staging* out) {
  Staging s;
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  if (b.vk.CreateBuffer(b.device, &info, nullptr, &s.buffer) != VK_SUCCESS)
    return false;
  VkMemoryRequirements needs{};
  b.vk.GetBufferMemoryRequirements(b.device, s.buffer, &needs);
  const int type = pick_memory_type(b, needs.memoryTypeBits);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex = static_cast<uint32_t>(type);
  void* mapped = nullptr;
  const bool made =
      type >= 0 &&
      b.vk.AllocateMemory(b.device, &allocate, nullptr, &s.memory) ==
          VK_SUCCESS &&
      b.vk.BindBufferMemory(b.device, s.buffer, s.memory, 0) == VK_SUCCESS &&
      b.vk.MapMemory(b.device, s.memory, 0, VK_WHOLE_SIZE, 0, &mapped) ==
          VK_SUCCESS;
  if (!made) {
    destroy(b, s);
    return false;
  }
  s.allocated = needs.size;
  s.mapped = static_cast<uint8_t*>(mapped);
  s.coherent = (b.memory.memoryTypes[type].propertyFlags &
                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT) != 0;
  *out = s;
  return true;
}

// Frees what the frames up to `safe` read.
void release_finished(VulkanBackend& b, uint64_t safe) {
  b.ring.retire(safe);
  size_t kept = 0;
  for (Staging& s : b.replaced) {
    if (s.last_frame <= safe) {
      destroy(b, s);
    } else {
      b.replaced[kept++] = s;
    }
  }
  b.replaced.resize(kept);
}

// Moves to a new staging buffer with room for `needed` bytes; the old one
// lives on until the last frame that reads it has finished.
bool grow(VulkanBackend& b, uint64_t needed) {
  const uint64_t wanted = grown_capacity(b.ring.capacity(), needed);
  Staging fresh;
  uint64_t capacity = wanted;
  if (!make_staging(b, capacity, &fresh)) {
    capacity = needed;
    if (wanted == needed || !make_staging(b, capacity, &fresh)) return false;
  }
  if (b.staging.buffer && b.ring.in_use()) {
    b.staging.last_frame = b.ring.newest_frame();
    try {
      b.replaced.push_back(b.staging);
    } catch (...) {
      destroy(b, fresh);
      return false;
    }
  } else {
    destroy(b, b.staging);
  }
  b.staging = fresh;
  b.ring = UploadRing(capacity);
  return true;
}

bool reserve(VulkanBackend& b, uint64_t bytes, uint64_t frame, uint64_t* base) {
  if (b.staging.buffer && b.ring.take(bytes, b.alignment, frame, base))
    return true;
  return grow(b, bytes) && b.ring.take(bytes, b.alignment, frame, base);
}

// The staged bytes of a plane: its rows as they lie in the source, from
// the first byte of the first row to the last byte of the last.
uint64_t staged_bytes(const PlaneUpload& p) {
  if (!p.texture || !p.data || p.width == 0 || p.height == 0 ||
      p.pitch < p.width) {
    return 0;
  }
  return uint64_t(p.pitch) * (p.height - 1) + p.width;
}

EventLayout lay_out(const VulkanBackend& b, const PlaneUpload* planes,
                    int count) {
  EventLayout layout;
  for (int i = 0; i < count; ++i) {
    layout.bytes[i] = staged_bytes(planes[i]);
    if (layout.bytes[i] == 0) continue;
    layout.offset[i] = align_up(layout.total, b.alignment);
    layout.total = layout.offset[i] + layout.bytes[i];
  }
  return layout;
}

bool one_byte_format(VkFormat format) {
  switch (format) {
    case VK_FORMAT_R8_UNORM:
    case VK_FORMAT_R8_SNORM:
    case VK_FORMAT_R8_USCALED:
    case VK_FORMAT_R8_SSCALED:
    case VK_FORMAT_R8_UINT:
    case VK_FORMAT_R8_SINT:
    case VK_FORMAT_R8_SRGB:
      return true;
    default:
      return false;
  }
}

// The engine's answer describes an image this copy is valid for: one byte
// per texel, large enough, a transfer destination.
bool can_copy_into(const UnityVulkanImage& image, const PlaneUpload& p) {
  return image.image != VK_NULL_HANDLE && one_byte_format(image.format) &&
         image.type == VK_IMAGE_TYPE_2D &&
         image.samples == VK_SAMPLE_COUNT_1_BIT &&
         (image.usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) != 0 &&
         (image.aspect & VK_IMAGE_ASPECT_COLOR_BIT) != 0 &&
         image.extent.width >= p.width && image.extent.height >= p.height;
}

bool access(const VulkanBackend& b, const PlaneUpload& p,
            UnityVulkanResourceAccessMode mode, UnityVulkanImage* image) {
  *image = UnityVulkanImage{};
  return b.engine->AccessTexture(p.texture, nullptr,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 VK_PIPELINE_STAGE_TRANSFER_BIT,
                                 VK_ACCESS_TRANSFER_WRITE_BIT, mode, image);
}

// The engine's image for the plane, moved (by a barrier the engine records)
// into a layout a copy may write; false, with nothing recorded, for an
// image the plane cannot go into, so that the engine is never asked for a
// barrier the image does not allow.
bool image_for(const VulkanBackend& b, const PlaneUpload& p,
               UnityVulkanImage* image) {
  if (!access(b, p, kUnityVulkanResourceAccess_ObserveOnly, image) ||
      !can_copy_into(*image, p)) {
    return false;
  }
  return access(b, p, kUnityVulkanResourceAccess_PipelineBarrier, image) &&
         can_copy_into(*image, p) &&
         (image->layout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ||
          image->layout == VK_IMAGE_LAYOUT_GENERAL);
}

void record_copy(const VulkanBackend& b, VkCommandBuffer commands,
                 const UnityVulkanImage& image, const PlaneUpload& p,
                 uint64_t offset) {
  VkBufferImageCopy region{};
  region.bufferOffset = offset;
  region.bufferRowLength = p.pitch;
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.layerCount = 1;
  region.imageExtent = VkExtent3D{p.width, p.height, 1};
  b.vk.CmdCopyBufferToImage(commands, b.staging.buffer, image.image,
                            image.layout, 1, &region);
}

void flush(const VulkanBackend& b, uint64_t base, uint64_t bytes) {
  if (b.staging.coherent) return;
  VkMappedMemoryRange range{};
  range.sType = VK_STRUCTURE_TYPE_MAPPED_MEMORY_RANGE;
  range.memory = b.staging.memory;
  range.offset = base & ~(b.atom - 1);
  const VkDeviceSize end = align_up(base + bytes, b.atom);
  range.size = end > b.staging.allocated ? VK_WHOLE_SIZE : end - range.offset;
  b.vk.FlushMappedMemoryRanges(b.device, 1, &range);
}

}  // namespace

VulkanBackend* vulkan_open(IUnityInterfaces* interfaces, EventIds events) {
  if (!interfaces || !interfaces->GetInterface) return nullptr;
  auto* engine =
      reinterpret_cast<IUnityGraphicsVulkan*>(interfaces->GetInterface(
          UnityInterfaceGUID{LUMO_GUID_UNITY_GRAPHICS_VULKAN_HIGH,
                             LUMO_GUID_UNITY_GRAPHICS_VULKAN_LOW}));
  if (!engine || !engine->Instance || !engine->ConfigureEvent ||
      !engine->CommandRecordingState || !engine->AccessTexture) {
    return nullptr;
  }
  const UnityVulkanInstance instance = engine->Instance();
  if (!instance.instance || !instance.physicalDevice || !instance.device ||
      !instance.getInstanceProcAddr) {
    return nullptr;
  }
  auto* b = new (std::nothrow) VulkanBackend;
  if (!b) return nullptr;
  b->engine = engine;
  b->device = instance.device;
  if (!load_calls(instance, *b)) {
    delete b;
    return nullptr;
  }
  read_limits(instance.physicalDevice, *b);
  // Every id is configured: the engine keeps a configuration per event.
  const UnityVulkanPluginEventConfig config{
      kUnityVulkanRenderPass_EnsureOutside,
      kUnityVulkanGraphicsQueueAccess_DontCare, 0};
  for (int i = 0; i < events.count; ++i) {
    engine->ConfigureEvent(events.first + i, &config);
  }
  return b;
}

void vulkan_close(VulkanBackend* b) {
  if (!b) return;
  // Frames the engine has not called finished may still copy from staging.
  if (b->ring.in_use() || !b->replaced.empty()) b->vk.DeviceWaitIdle(b->device);
  for (Staging& s : b->replaced) destroy(*b, s);
  destroy(*b, b->staging);
  delete b;
}

void vulkan_upload(VulkanBackend& b, PlaneUpload* planes, int count) {
  for (int i = 0; i < count; ++i) planes[i].done = false;
  if (count > 4) count = 4;
  UnityVulkanRecordingState state{};
  if (!b.engine->CommandRecordingState(
          &state, kUnityVulkanGraphicsQueueAccess_DontCare) ||
      !state.commandBuffer) {
    return;
  }
  release_finished(b, state.safeFrameNumber);
  const EventLayout layout = lay_out(b, planes, count);
  uint64_t base = 0;
  if (layout.total == 0 ||
      !reserve(b, layout.total, state.currentFrameNumber, &base)) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    PlaneUpload& p = planes[i];
    if (layout.bytes[i] == 0) continue;
    UnityVulkanImage image;
    if (!image_for(b, p, &image)) continue;
    const uint64_t at = base + layout.offset[i];
    std::memcpy(b.staging.mapped + at, p.data, layout.bytes[i]);
    record_copy(b, state.commandBuffer, image, p, at);
    p.done = true;
  }
  flush(b, base, layout.total);
}

}  // namespace lumo::gfx
