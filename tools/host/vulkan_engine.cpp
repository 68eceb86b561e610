/*
 * Plays the engine side of the plug-in interface on a Vulkan device, with frames in flight,
 * texture state tracking and readbacks. The constructor fills the tables and starts the device; on
 * failure error_ holds the reason. A frame runs from begin_frame through render_event and
 * read_back to end_frame, waits in held_ for submit_delay frames, is submitted with its fence, and
 * delivers its readbacks in complete(). The plug-in looks up Vulkan through wrappers that count
 * its calls, while the engine calls through vk_ uncounted. The table functions find the engine
 * through current, and nothing here takes a lock.
 */
#include "host/vulkan_engine.h"

#include <cstring>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace lumo_host {

// Every Vulkan call the engine makes, found through the loader at run time
// (so the same code runs on Linux and, through wine, on Windows).
// clang-format off
#define LUMO_VK_GLOBAL(X) \
  X(vkCreateInstance) X(vkEnumerateInstanceLayerProperties)
// Functions looked up with an instance. The list is expanded once to declare the pointers in Calls
// and once to load them in make_instance, so a new call is added here alone. A name that cannot be
// found makes the start fail.
#define LUMO_VK_INSTANCE(X) \
  X(vkDestroyInstance) X(vkEnumeratePhysicalDevices) X(vkGetPhysicalDeviceProperties) \
  X(vkGetPhysicalDeviceQueueFamilyProperties) X(vkGetPhysicalDeviceMemoryProperties) \
  X(vkCreateDevice) X(vkGetDeviceProcAddr) X(vkDestroyDevice) X(vkGetDeviceQueue) \
  X(vkCreateCommandPool) X(vkDestroyCommandPool) X(vkAllocateCommandBuffers) \
  X(vkFreeCommandBuffers) X(vkBeginCommandBuffer) X(vkEndCommandBuffer) \
  X(vkResetCommandBuffer) X(vkQueueSubmit) X(vkQueueWaitIdle) X(vkDeviceWaitIdle) \
  X(vkCreateFence) X(vkDestroyFence) X(vkWaitForFences) X(vkResetFences) X(vkGetFenceStatus) \
  X(vkCreateImage) X(vkDestroyImage) X(vkGetImageMemoryRequirements) X(vkBindImageMemory) \
  X(vkCreateBuffer) X(vkDestroyBuffer) X(vkGetBufferMemoryRequirements) X(vkBindBufferMemory) \
  X(vkAllocateMemory) X(vkFreeMemory) X(vkMapMemory) X(vkFlushMappedMemoryRanges) \
  X(vkCmdPipelineBarrier) X(vkCmdCopyImageToBuffer) X(vkCmdClearColorImage) \
  X(vkCmdCopyBufferToImage)
// Kept apart because these belong to an extension that is enabled only with validation. Without
// validation they stay null, and stop() reaches the destroy call only when a messenger exists.
#define LUMO_VK_DEBUG(X) \
  X(vkCreateDebugUtilsMessengerEXT) X(vkDestroyDebugUtilsMessengerEXT)
// clang-format on

struct VulkanEngine::Calls {
  // Comes from the loader library by symbol name; the pointers below are then looked up through
  // it.
  PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#define LUMO_VK_DECLARE(name) PFN_##name name = nullptr;
  LUMO_VK_GLOBAL(LUMO_VK_DECLARE)
  LUMO_VK_INSTANCE(LUMO_VK_DECLARE)
  LUMO_VK_DEBUG(LUMO_VK_DECLARE)
#undef LUMO_VK_DECLARE
};

namespace {

// A copy recorded into a frame whose bytes are not on the host yet. The buffer and its mapped
// memory belong to this entry until complete() copies them out and frees them. offsets and sizes
// hold one value per texture, in the order read_back was given them. The caller shares result and
// sees it filled in later.
struct PendingReadback {
  std::shared_ptr<Readback> result;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  const uint8_t* mapped = nullptr;
  std::vector<VkDeviceSize> offsets;
  std::vector<VkDeviceSize> sizes;
};

// The engine that the table functions and the validation callback work on. The constructor
// overwrites it, so the engine made last is the one they reach.
VulkanEngine* current = nullptr;

// Null when the library is not installed, which make_instance turns into an error text.
void* open_loader() {
#if defined(_WIN32)
  return reinterpret_cast<void*>(LoadLibraryA("vulkan-1.dll"));
#else
  return dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
#endif
}

PFN_vkGetInstanceProcAddr loader_entry(void* loader) {
#if defined(_WIN32)
  return reinterpret_cast<PFN_vkGetInstanceProcAddr>(reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(loader), "vkGetInstanceProcAddr")));
#else
  return reinterpret_cast<PFN_vkGetInstanceProcAddr>(
      dlsym(loader, "vkGetInstanceProcAddr"));
#endif
}

// Null is accepted because stop() also runs after a start that found no loader.
void close_loader(void* loader) {
  if (!loader) return;
#if defined(_WIN32)
  FreeLibrary(static_cast<HMODULE>(loader));
#else
  dlclose(loader);
#endif
}

bool same_guid(const UnityInterfaceGUID& guid, unsigned long long high,
               unsigned long long low) {
  return guid.m_GUIDHigh == high && guid.m_GUIDLow == low;
}

// One mip level and one layer, which is what create_texture gives its images.
constexpr VkImageSubresourceRange kWholeColour = {VK_IMAGE_ASPECT_COLOR_BIT, 0,
                                                  1, 0, 1};

}  // namespace

// One slot of the frame ring, reused for later frames. It goes from free to in_use when recording
// starts, to submitted when it reaches the queue, and back to free in complete(). A frame that has
// ended but is held back is in_use without being submitted, and its fence must not be consulted
// then.
struct VulkanEngine::Frame {
  VkCommandBuffer commands = VK_NULL_HANDLE;
  VkFence fence = VK_NULL_HANDLE;
  uint64_t number = 0;
  bool in_use = false;  // recorded and not yet known complete
  bool submitted = false;
  std::vector<PendingReadback> readbacks;
};

// The engine's tables and the plug-in's wrapped Vulkan entry points.
struct VulkanEngineHooks {
  // Dereferences current without a check, so the tables may be used only while an engine exists.
  static VulkanEngine& e() { return *current; }
  static VulkanEngine::Calls& vk() { return *current->vk_; }

  // --- IUnityInterfaces, IUnityGraphics ----------------------------------
  static IUnityInterface* find(UnityInterfaceGUID guid) {
    if (same_guid(guid, LUMO_GUID_UNITY_GRAPHICS_HIGH,
                  LUMO_GUID_UNITY_GRAPHICS_LOW)) {
      return reinterpret_cast<IUnityInterface*>(&e().graphics_);
    }
    // The general graphics interface is offered regardless of options; the Vulkan one can be
    // withheld to act out an engine that lacks it.
    if (e().options_.offer_vulkan &&
        same_guid(guid, LUMO_GUID_UNITY_GRAPHICS_VULKAN_HIGH,
                  LUMO_GUID_UNITY_GRAPHICS_VULKAN_LOW)) {
      return reinterpret_cast<IUnityInterface*>(&e().vulkan_);
    }
    return nullptr;
  }
  static IUnityInterface* UNITY_INTERFACE_API
  get_interface(UnityInterfaceGUID g) {
    return find(g);
  }
  static IUnityInterface* UNITY_INTERFACE_API
  get_interface_split(unsigned long long high, unsigned long long low) {
    return find(UnityInterfaceGUID{high, low});
  }
  static UnityGfxRenderer UNITY_INTERFACE_API get_renderer() {
    return static_cast<UnityGfxRenderer>(e().renderer_);
  }
  static void UNITY_INTERFACE_API
  register_callback(IUnityGraphicsDeviceEventCallback callback) {
    e().callback_ = callback;
  }
  static void UNITY_INTERFACE_API
  unregister_callback(IUnityGraphicsDeviceEventCallback callback) {
    // A callback other than the registered one is ignored, and the registered one stays.
    if (e().callback_ == callback) e().callback_ = nullptr;
  }
  static int UNITY_INTERFACE_API reserve_ids(int) { return -1; }

  // --- IUnityGraphicsVulkan ------------------------------------------------
  static bool UNITY_INTERFACE_API intercept_init(UnityVulkanInitCallback,
                                                 void*) {
    // Declines the hook: the callback is neither kept nor called.
    return false;
  }
  static PFN_vkVoidFunction UNITY_INTERFACE_API
  intercept_api(const char*, PFN_vkVoidFunction function) {
    return function;
  }
  static void UNITY_INTERFACE_API
  configure_event(int id, const UnityVulkanPluginEventConfig* config) {
    // Copied, so the plug-in's struct need not outlive the call. A later configuration for the
    // same id replaces the earlier one, and render_event looks it up by id.
    if (config) e().configs_[id] = *config;
  }
  static UnityVulkanInstance UNITY_INTERFACE_API instance() {
    UnityVulkanInstance out{};
    // After a failed start the plug-in gets a struct with null handles.
    if (!e().error_.empty()) return out;
    out.instance = e().instance_;
    out.physicalDevice = e().physical_;
    out.device = e().device_;
    out.graphicsQueue = e().queue_;
    // Handing out the wrapped lookup is what makes the plug-in's calls countable; with the
    // loader's own function the counters would stay at zero.
    out.getInstanceProcAddr = plugin_get_instance_proc_addr;
    out.queueFamilyIndex = e().queue_family_;
    return out;
  }
  static bool UNITY_INTERFACE_API recording_state(
      UnityVulkanRecordingState* out, UnityVulkanGraphicsQueueAccess) {
    VulkanEngine::Frame* frame = e().recording_;
    // Outside begin_frame and end_frame there is no command buffer to record into, so the plug-in
    // is told so by false.
    if (!frame || !out) return false;
    *out = UnityVulkanRecordingState{};
    out->commandBuffer = frame->commands;
    out->commandBufferLevel = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    // No render pass is open in these frames, so there is no subpass to name.
    out->subPassIndex = -1;
    out->currentFrameNumber = frame->number;
    // Resources last used in this frame number or an earlier one are finished on the device and
    // may be reused or freed.
    out->safeFrameNumber = e().safe_;
    return true;
  }
  // Finds the texture by its native pointer, moves it to the requested layout if the mode asks for
  // a barrier, and describes it to the plug-in. It works only while a frame is recording, because
  // the barrier goes into that frame's command buffer.
  static bool UNITY_INTERFACE_API
  access_texture(void* native, const VkImageSubresource*, VkImageLayout layout,
                 VkPipelineStageFlags stages, VkAccessFlags access,
                 UnityVulkanResourceAccessMode mode, UnityVulkanImage* out) {
    VulkanEngine& engine = e();
    if (!engine.recording_ || !out) return false;
    VulkanTexture* texture = nullptr;
    for (auto& t : engine.textures_) {
      if (t->native() == native) texture = t.get();
    }
    if (!texture) return false;
    // Other modes record nothing, and the plug-in just learns the present state.
    if (mode == kUnityVulkanResourceAccess_PipelineBarrier) {
      engine.barrier(engine.recording_->commands, *texture, layout, stages,
                     access);
    }
    *out = UnityVulkanImage{};
    out->memory.memory = texture->memory;
    out->image = texture->image;
    // Read after the barrier, so the plug-in sees the layout the image will have when its next
    // command runs.
    out->layout = texture->layout;
    out->aspect = VK_IMAGE_ASPECT_COLOR_BIT;
    out->usage = texture->usage;
    out->format = texture->format;
    out->extent = VkExtent3D{texture->width, texture->height, 1};
    out->tiling = VK_IMAGE_TILING_OPTIMAL;
    out->type = VK_IMAGE_TYPE_2D;
    out->samples = VK_SAMPLE_COUNT_1_BIT;
    out->layers = 1;
    out->mipCount = 1;
    return true;
  }
  // Serves both render buffer entries of the table; this engine has no render buffers to give.
  static bool UNITY_INTERFACE_API
  access_render_buffer(UnityRenderBuffer, const VkImageSubresource*,
                       VkImageLayout, VkPipelineStageFlags, VkAccessFlags,
                       UnityVulkanResourceAccessMode, UnityVulkanImage*) {
    return false;
  }
  static bool UNITY_INTERFACE_API access_buffer(void*, VkPipelineStageFlags,
                                                VkAccessFlags,
                                                UnityVulkanResourceAccessMode,
                                                UnityVulkanBuffer*) {
    return false;
  }
  // Frames here are recorded without render passes, so the outside request already holds. The
  // inside request is also a no-op and opens no pass.
  static void UNITY_INTERFACE_API render_pass_no_op() {}
  static void UNITY_INTERFACE_API access_queue(UnityRenderingEventAndData, int,
                                               void*, bool) {}
  static bool UNITY_INTERFACE_API
  configure_swapchain(const UnityVulkanSwapchainConfiguration*) {
    return false;
  }

  // --- The plug-in's entry points, counted ---------------------------------
  static VKAPI_ATTR VkResult VKAPI_CALL
  create_buffer(VkDevice d, const VkBufferCreateInfo* info,
                const VkAllocationCallbacks* a, VkBuffer* out) {
    const VkResult r = vk().vkCreateBuffer(d, info, a, out);
    // Failed creations are left out, so the created and destroyed counts can be compared for
    // leaks.
    if (r == VK_SUCCESS) ++e().plugin_calls_.buffers_created;
    return r;
  }
  static VKAPI_ATTR void VKAPI_CALL
  destroy_buffer(VkDevice d, VkBuffer b, const VkAllocationCallbacks* a) {
    // Vulkan allows destroying a null handle. Counting that would make the destroyed count exceed
    // the created one.
    if (b) ++e().plugin_calls_.buffers_destroyed;
    vk().vkDestroyBuffer(d, b, a);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL
  allocate_memory(VkDevice d, const VkMemoryAllocateInfo* info,
                  const VkAllocationCallbacks* a, VkDeviceMemory* out) {
    const VkResult r = vk().vkAllocateMemory(d, info, a, out);
    if (r == VK_SUCCESS) ++e().plugin_calls_.memory_allocated;
    return r;
  }
  static VKAPI_ATTR void VKAPI_CALL
  free_memory(VkDevice d, VkDeviceMemory m, const VkAllocationCallbacks* a) {
    if (m) ++e().plugin_calls_.memory_freed;
    vk().vkFreeMemory(d, m, a);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL
  flush_ranges(VkDevice d, uint32_t n, const VkMappedMemoryRange* ranges) {
    ++e().plugin_calls_.memory_flushes;
    return vk().vkFlushMappedMemoryRanges(d, n, ranges);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL device_wait_idle(VkDevice d) {
    // Device, queue and fence waits share one counter, which shows whether the plug-in blocked at
    // all.
    ++e().plugin_calls_.waits;
    return vk().vkDeviceWaitIdle(d);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL queue_wait_idle(VkQueue q) {
    ++e().plugin_calls_.waits;
    return vk().vkQueueWaitIdle(q);
  }
  static VKAPI_ATTR VkResult VKAPI_CALL wait_for_fences(VkDevice d, uint32_t n,
                                                        const VkFence* f,
                                                        VkBool32 all,
                                                        uint64_t t) {
    ++e().plugin_calls_.waits;
    return vk().vkWaitForFences(d, n, f, all, t);
  }
  static VKAPI_ATTR void VKAPI_CALL copy_buffer_to_image(
      VkCommandBuffer c, VkBuffer b, VkImage i, VkImageLayout l, uint32_t n,
      const VkBufferImageCopy* regions) {
    // Counts regions and not calls: one call with three regions adds 3.
    e().plugin_calls_.copies += static_cast<int>(n);
    vk().vkCmdCopyBufferToImage(c, b, i, l, n, regions);
  }
  static VKAPI_ATTR void VKAPI_CALL
  memory_properties(VkPhysicalDevice p, VkPhysicalDeviceMemoryProperties* out) {
    vk().vkGetPhysicalDeviceMemoryProperties(p, out);
    // Clearing the coherent bit makes all memory look as if it needs explicit flushes, so the
    // plug-in's flush path can run on a device whose memory is coherent. The engine's own memory_
    // is read without this wrapper and keeps the true flags.
    if (!e().options_.hide_coherent_memory) return;
    for (uint32_t i = 0; i < out->memoryTypeCount; ++i) {
      out->memoryTypes[i].propertyFlags &=
          ~VkMemoryPropertyFlags(VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    }
  }

  // Returns the counting wrapper for a name, or null for a function that is not counted. Both
  // lookup functions ask here first, so a counted call is wrapped whether it was found through the
  // instance or the device. A new wrapper needs an entry in this table to take effect.
  static PFN_vkVoidFunction counted(const char* name) {
    struct Entry {
      const char* name;
      PFN_vkVoidFunction function;
    };
    const Entry entries[] = {
        {"vkCreateBuffer", reinterpret_cast<PFN_vkVoidFunction>(create_buffer)},
        {"vkDestroyBuffer",
         reinterpret_cast<PFN_vkVoidFunction>(destroy_buffer)},
        {"vkAllocateMemory",
         reinterpret_cast<PFN_vkVoidFunction>(allocate_memory)},
        {"vkFreeMemory", reinterpret_cast<PFN_vkVoidFunction>(free_memory)},
        {"vkFlushMappedMemoryRanges",
         reinterpret_cast<PFN_vkVoidFunction>(flush_ranges)},
        {"vkDeviceWaitIdle",
         reinterpret_cast<PFN_vkVoidFunction>(device_wait_idle)},
        {"vkQueueWaitIdle",
         reinterpret_cast<PFN_vkVoidFunction>(queue_wait_idle)},
        {"vkWaitForFences",
         reinterpret_cast<PFN_vkVoidFunction>(wait_for_fences)},
        {"vkCmdCopyBufferToImage",
         reinterpret_cast<PFN_vkVoidFunction>(copy_buffer_to_image)},
    };
    for (const Entry& entry : entries) {
      if (std::strcmp(entry.name, name) == 0) return entry.function;
    }
    return nullptr;
  }
  static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
  plugin_get_device_proc_addr(VkDevice device, const char* name) {
    if (PFN_vkVoidFunction f = counted(name)) return f;
    return vk().vkGetDeviceProcAddr(device, name);
  }
  static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL
  plugin_get_instance_proc_addr(VkInstance instance, const char* name) {
    // The device lookup has to be replaced too, or functions fetched through it would bypass the
    // counters.
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
      return reinterpret_cast<PFN_vkVoidFunction>(plugin_get_device_proc_addr);
    }
    // Handled here and not in counted(), as it takes a physical device and is therefore not a
    // device-level function.
    if (std::strcmp(name, "vkGetPhysicalDeviceMemoryProperties") == 0) {
      return reinterpret_cast<PFN_vkVoidFunction>(memory_properties);
    }
    if (PFN_vkVoidFunction f = counted(name)) return f;
    return vk().vkGetInstanceProcAddr(instance, name);
  }

  static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(
      VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
      const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    // Can run inside any Vulkan call while validation is on, including instance creation and
    // destruction. The text is copied because the message data is valid only during the callback.
    if (current && data && data->pMessage) {
      current->messages_.push_back(data->pMessage);
    }
    // The specification requires applications to return false here; true would ask the layer to
    // abort the call that raised the message.
    return VK_FALSE;
  }
};

VulkanEngine::VulkanEngine(const VulkanOptions& options)
    : options_(options), vk_(new Calls) {
  // Set before start(), so messages raised during instance creation already reach messages_.
  current = this;
  using H = VulkanEngineHooks;
  interfaces_.GetInterface = H::get_interface;
  interfaces_.GetInterfaceSplit = H::get_interface_split;
  graphics_.GetRenderer = H::get_renderer;
  graphics_.RegisterDeviceEventCallback = H::register_callback;
  graphics_.UnregisterDeviceEventCallback = H::unregister_callback;
  graphics_.ReserveEventIDRange = H::reserve_ids;
  vulkan_.InterceptInitialization = H::intercept_init;
  vulkan_.InterceptVulkanAPI = H::intercept_api;
  vulkan_.ConfigureEvent = H::configure_event;
  vulkan_.Instance = H::instance;
  vulkan_.CommandRecordingState = H::recording_state;
  vulkan_.AccessTexture = H::access_texture;
  vulkan_.AccessRenderBufferTexture = H::access_render_buffer;
  vulkan_.AccessRenderBufferResolveTexture = H::access_render_buffer;
  vulkan_.AccessBuffer = H::access_buffer;
  vulkan_.EnsureOutsideRenderPass = H::render_pass_no_op;
  vulkan_.EnsureInsideRenderPass = H::render_pass_no_op;
  vulkan_.AccessQueue = H::access_queue;
  vulkan_.ConfigureSwapchain = H::configure_swapchain;
  // At least one frame in flight means the ring has at least one slot, which the modulo in
  // begin_frame depends on.
  if (options_.frames_in_flight < 1) options_.frames_in_flight = 1;
  if (options_.submit_delay < 0) options_.submit_delay = 0;
  // A start that fails halfway is unwound at once. error_ stays set, and instance() then answers
  // with null handles.
  if (!start()) stop();
}

VulkanEngine::~VulkanEngine() {
  // Runs while current still points here, so messages about objects left alive at destruction are
  // collected.
  stop();
  if (current == this) current = nullptr;
}

// Opens the loader, creates the instance and fills the function pointers. A false return leaves
// the reason in error_ and whatever was created so far for stop() to release.
bool VulkanEngine::make_instance() {
  Calls& vk = *vk_;
  loader_ = open_loader();
  vk.vkGetInstanceProcAddr = loader_ ? loader_entry(loader_) : nullptr;
  if (!vk.vkGetInstanceProcAddr) {
    error_ = "no Vulkan loader (libvulkan1)";
    return false;
  }
// The global functions are looked up with a null instance, because they are needed before an
// instance exists.
#define LUMO_VK_LOAD(name) \
  vk.name =                \
      reinterpret_cast<PFN_##name>(vk.vkGetInstanceProcAddr(nullptr, #name));
  LUMO_VK_GLOBAL(LUMO_VK_LOAD)
#undef LUMO_VK_LOAD
  const char* layer = "VK_LAYER_KHRONOS_validation";
  if (options_.validation) {
    uint32_t count = 0;
    vk.vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vk.vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& l : layers) {
      if (std::strcmp(l.layerName, layer) == 0) validating_ = true;
    }
    // Validation that was asked for but is not installed is an error, so a run without checks
    // cannot pass for a validated one.
    if (!validating_) {
      error_ = "no Vulkan validation layer (vulkan-validationlayers)";
      return false;
    }
  }
  VkApplicationInfo app{};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = "lumo2 Vulkan host";
  app.apiVersion = VK_API_VERSION_1_1;
  const VkValidationFeatureEnableEXT checks[] = {
      VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT};
  VkValidationFeaturesEXT features{};
  features.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  features.enabledValidationFeatureCount = 1;
  features.pEnabledValidationFeatures = checks;
  VkDebugUtilsMessengerCreateInfoEXT messenger{};
  messenger.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  // Chains the synchronization checks behind the messenger description. At line info.pNext below,
  // this chain also covers messages from vkCreateInstance and vkDestroyInstance, which a
  // separately created messenger cannot report.
  messenger.pNext = &features;
  messenger.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                              VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  messenger.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                          VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  messenger.pfnUserCallback = VulkanEngineHooks::on_message;
  const char* extension = VK_EXT_DEBUG_UTILS_EXTENSION_NAME;
  VkInstanceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  if (validating_) {
    info.pNext = &messenger;
    info.enabledLayerCount = 1;
    info.ppEnabledLayerNames = &layer;
    info.enabledExtensionCount = 1;
    info.ppEnabledExtensionNames = &extension;
  }
  const VkResult made = vk.vkCreateInstance(&info, nullptr, &instance_);
  if (made != VK_SUCCESS) {
    error_ = "vkCreateInstance failed: " + std::to_string(made);
    instance_ = VK_NULL_HANDLE;
    return false;
  }
// Missing names are collected, so one run reports all of them. Two absent functions give a list
// such as " vkMapMemory vkFreeMemory", which is then put behind the heading below. This relies on
// error_ being empty up to here.
#define LUMO_VK_LOAD(name)                         \
  vk.name = reinterpret_cast<PFN_##name>(          \
      vk.vkGetInstanceProcAddr(instance_, #name)); \
  if (!vk.name) error_ += " " #name;
  LUMO_VK_INSTANCE(LUMO_VK_LOAD)
  if (validating_) {
    LUMO_VK_DEBUG(LUMO_VK_LOAD)
  }
#undef LUMO_VK_LOAD
  if (!error_.empty()) {
    error_ = "Vulkan entry points missing:" + error_;
    return false;
  }
  if (validating_) {
    // The validation features belong to the instance's chain and not to a messenger made on its
    // own, so they are unlinked first.
    messenger.pNext = nullptr;
    vk.vkCreateDebugUtilsMessengerEXT(instance_, &messenger, nullptr,
                                      &messenger_);
  }
  return true;
}

// Picks a physical device, opens one graphics queue on it and prepares the command pool and the
// ring of frames. It needs the instance and its function pointers from make_instance.
bool VulkanEngine::make_device() {
  Calls& vk = *vk_;
  uint32_t count = 0;
  vk.vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> devices(count);
  vk.vkEnumeratePhysicalDevices(instance_, &count, devices.data());
  // A software device where there is one: the same on every machine.
  for (VkPhysicalDevice d : devices) {
    VkPhysicalDeviceProperties p{};
    vk.vkGetPhysicalDeviceProperties(d, &p);
    // The first device is the fallback, and a CPU device replaces it. With a discrete GPU listed
    // first and a software device second, the second is taken.
    if (!physical_ || p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU)
      physical_ = d;
  }
  if (!physical_) {
    error_ = "no Vulkan device (mesa-vulkan-drivers)";
    return false;
  }
  vk.vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);
  vk.vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vk.vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count,
                                              families.data());
  bool found = false;
  // Stops at the first family with graphics. Such a family also supports transfer work, so the
  // copies and clears need no second queue.
  for (uint32_t i = 0; i < count && !found; ++i) {
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queue_family_ = i;
      found = true;
    }
  }
  if (!found) {
    error_ = "no graphics queue";
    return false;
  }
  const float priority = 1.0f;
  VkDeviceQueueCreateInfo queue{};
  queue.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
  queue.queueFamilyIndex = queue_family_;
  queue.queueCount = 1;
  queue.pQueuePriorities = &priority;
  VkDeviceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  info.queueCreateInfoCount = 1;
  info.pQueueCreateInfos = &queue;
  if (vk.vkCreateDevice(physical_, &info, nullptr, &device_) != VK_SUCCESS) {
    error_ = "vkCreateDevice failed";
    device_ = VK_NULL_HANDLE;
    return false;
  }
  vk.vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  VkCommandPoolCreateInfo pool{};
  pool.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  // Lets begin_frame reset one frame's command buffer while others from the same pool are still
  // pending.
  pool.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  pool.queueFamilyIndex = queue_family_;
  if (vk.vkCreateCommandPool(device_, &pool, nullptr, &pool_) != VK_SUCCESS) {
    error_ = "vkCreateCommandPool failed";
    return false;
  }
  // Held frames occupy slots in addition to those in flight. With 2 in flight and a delay of 1
  // there are 3 slots: frame 5 takes over the slot of frame 2, while the held frame is 4, so a
  // held frame's slot is not taken.
  const int frames = options_.frames_in_flight + options_.submit_delay;
  for (int i = 0; i < frames; ++i) {
    auto frame = std::make_unique<Frame>();
    VkCommandBufferAllocateInfo allocate{};
    allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocate.commandPool = pool_;
    allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocate.commandBufferCount = 1;
    // Made unsignalled. That is fine because a frame's fence is waited on only after the frame was
    // in use and submitted.
    VkFenceCreateInfo fence{};
    fence.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    if (vk.vkAllocateCommandBuffers(device_, &allocate, &frame->commands) !=
            VK_SUCCESS ||
        vk.vkCreateFence(device_, &fence, nullptr, &frame->fence) !=
            VK_SUCCESS) {
      error_ = "cannot make the frames' command buffers";
      return false;
    }
    frames_.push_back(std::move(frame));
  }
  return true;
}

bool VulkanEngine::start() { return make_instance() && make_device(); }

// Releases everything in reverse order of creation. Handles are tested before use and cleared
// afterwards, so it works after a partial start and can run again from the destructor.
void VulkanEngine::stop() {
  Calls& vk = *vk_;
  if (device_) {
    // Nothing may be destroyed while the queue still uses it. This also delivers readbacks that
    // are still pending.
    finish();
    for (auto& t : textures_) {
      vk.vkDestroyImage(device_, t->image, nullptr);
      vk.vkFreeMemory(device_, t->memory, nullptr);
    }
    textures_.clear();
    for (auto& f : frames_) {
      if (f->fence) vk.vkDestroyFence(device_, f->fence, nullptr);
      if (f->commands) vk.vkFreeCommandBuffers(device_, pool_, 1, &f->commands);
    }
    frames_.clear();
    if (pool_) vk.vkDestroyCommandPool(device_, pool_, nullptr);
    pool_ = VK_NULL_HANDLE;
    vk.vkDestroyDevice(device_, nullptr);
    device_ = VK_NULL_HANDLE;
  }
  // The messenger belongs to the instance and has to go first.
  if (messenger_) {
    vk.vkDestroyDebugUtilsMessengerEXT(instance_, messenger_, nullptr);
    messenger_ = VK_NULL_HANDLE;
  }
  if (instance_) vk.vkDestroyInstance(instance_, nullptr);
  instance_ = VK_NULL_HANDLE;
  // Last, since the function pointers in vk_ point into the loaded library.
  close_loader(loader_);
  loader_ = nullptr;
}

std::string VulkanEngine::device_name() const {
  if (!physical_) return "";
  VkPhysicalDeviceProperties p{};
  vk_->vkGetPhysicalDeviceProperties(physical_, &p);
  return p.deviceName;
}

bool VulkanEngine::device_event(int type) {
  // No callback is registered before the plug-in loads or after it unregisters, and false tells
  // the caller that the event reached nobody.
  if (!callback_) return false;
  callback_(static_cast<UnityGfxDeviceEventType>(type));
  return true;
}

uint32_t VulkanEngine::memory_type(uint32_t allowed,
                                   VkMemoryPropertyFlags wanted) const {
  for (uint32_t i = 0; i < memory_.memoryTypeCount; ++i) {
    // allowed has one bit per memory type: 0b0110 admits types 1 and 2. The type must also have
    // all wanted flags, and the first match wins.
    if ((allowed & (1u << i)) &&
        (memory_.memoryTypes[i].propertyFlags & wanted) == wanted)
      return i;
  }
  return 0;
}

// Moves a texture from its recorded state to a new one. The wait covers the stages and access of
// the last use, so commands recorded afterwards see its finished writes.
void VulkanEngine::barrier(VkCommandBuffer commands, VulkanTexture& t,
                           VkImageLayout layout, VkPipelineStageFlags stages,
                           VkAccessFlags access) {
  VkImageMemoryBarrier b{};
  b.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  b.srcAccessMask = t.access;
  b.dstAccessMask = access;
  b.oldLayout = t.layout;
  b.newLayout = layout;
  b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  b.image = t.image;
  b.subresourceRange = kWholeColour;
  vk_->vkCmdPipelineBarrier(commands, t.stages, stages, 0, 0, nullptr, 0,
                            nullptr, 1, &b);
  // The state is updated when the command is recorded, not when it runs. Barriers for a texture
  // must therefore be recorded in the order in which their command buffers will execute.
  t.layout = layout;
  t.stages = stages;
  t.access = access;
}

// Starts a temporary command buffer outside the frame ring. It has to be handed to one_off_end,
// which submits and frees it.
VkCommandBuffer VulkanEngine::one_off_begin() {
  VkCommandBufferAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocate.commandPool = pool_;
  allocate.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocate.commandBufferCount = 1;
  VkCommandBuffer commands = VK_NULL_HANDLE;
  vk_->vkAllocateCommandBuffers(device_, &allocate, &commands);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_->vkBeginCommandBuffer(commands, &begin);
  return commands;
}

void VulkanEngine::one_off_end(VkCommandBuffer commands) {
  vk_->vkEndCommandBuffer(commands);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commands;
  vk_->vkQueueSubmit(queue_, 1, &submit, VK_NULL_HANDLE);
  // Waiting for the queue makes it legal to free the command buffer on the next line, and means
  // the commands have finished when this returns.
  vk_->vkQueueWaitIdle(queue_);
  vk_->vkFreeCommandBuffers(device_, pool_, 1, &commands);
}

// Creates an image with its own memory, fills it if its usage allows, and leaves it in the
// shader-read layout. The engine owns the result and frees it in stop(). Without a device, or if
// the image cannot be created, the answer is null.
VulkanTexture* VulkanEngine::create_texture(uint32_t width, uint32_t height,
                                            uint8_t fill, VkFormat format,
                                            VkImageUsageFlags usage) {
  if (!device_) return nullptr;
  auto t = std::make_unique<VulkanTexture>();
  t->format = format;
  t->usage = usage;
  t->width = width;
  t->height = height;
  VkImageCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
  info.imageType = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = VkExtent3D{width, height, 1};
  info.mipLevels = 1;
  info.arrayLayers = 1;
  info.samples = VK_SAMPLE_COUNT_1_BIT;
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.usage = usage;
  info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  if (vk_->vkCreateImage(device_, &info, nullptr, &t->image) != VK_SUCCESS)
    return nullptr;
  VkMemoryRequirements needs{};
  vk_->vkGetImageMemoryRequirements(device_, t->image, &needs);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  allocate.memoryTypeIndex =
      memory_type(needs.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  vk_->vkAllocateMemory(device_, &allocate, nullptr, &t->memory);
  vk_->vkBindImageMemory(device_, t->image, t->memory, 0);
  VkCommandBuffer commands = one_off_begin();
  // Clearing is a transfer write, which Vulkan permits only on images made with this usage bit.
  // Without it, the contents stay undefined.
  if (usage & VK_IMAGE_USAGE_TRANSFER_DST_BIT) {
    barrier(commands, *t, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT);
    VkClearColorValue colour{};
    // The clear takes floats, so a fill of 128 becomes about 0.502, which an 8-bit normalized
    // format stores as 128 again.
    const float level = fill / 255.0f;
    colour.float32[0] = colour.float32[1] = colour.float32[2] = level;
    colour.float32[3] = level;
    vk_->vkCmdClearColorImage(commands, t->image, t->layout, &colour, 1,
                              &kWholeColour);
  }
  // The layout end_frame also restores, so a frame starts with its textures readable by shaders.
  barrier(commands, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
          VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
  one_off_end(commands);
  textures_.push_back(std::move(t));
  return textures_.back().get();
}

// Takes the next slot of the ring, waiting for its previous frame if needed, and starts recording.
// Calling it again before end_frame does nothing.
void VulkanEngine::begin_frame() {
  if (!device_ || recording_) return;
  ++frame_;
  Frame& f = *frames_[frame_ % frames_.size()];
  if (f.in_use) {
    if (!f.submitted) submit(f);
    // This wait limits how far recording can run ahead of the device. complete() then delivers the
    // old frame's readbacks before the slot is overwritten.
    vk_->vkWaitForFences(device_, 1, &f.fence, VK_TRUE, UINT64_MAX);
    complete(f);
  }
  // The frame being recorded is in use: the safe number stays below it.
  f.number = frame_;
  f.in_use = true;
  f.submitted = false;
  update_safe();
  // Legal only now, as a command buffer may not be reset while the device is still executing it.
  vk_->vkResetCommandBuffer(f.commands, 0);
  VkCommandBufferBeginInfo begin{};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vk_->vkBeginCommandBuffer(f.commands, &begin);
  recording_ = &f;
}

// Runs the plug-in's event on the calling thread, between begin_frame and end_frame if it is to
// record anything. Transfer copies are not allowed inside a render pass, so an event that was not
// configured to run outside one is counted, though it still runs.
void VulkanEngine::render_event(void (*event)(int), int id) {
  auto it = configs_.find(id);
  if (it == configs_.end() ||
      it->second.renderPassPrecondition != kUnityVulkanRenderPass_EnsureOutside)
    ++unconfigured_events_;
  event(id);
}

// Records copies of the textures into a host-visible buffer and returns a result that is filled in
// once the frame has finished on the device. The copies see what was recorded before this call in
// the same frame. Sizes assume one byte per texel.
std::shared_ptr<Readback> VulkanEngine::read_back(
    const std::vector<VulkanTexture*>& textures) {
  auto result = std::make_shared<Readback>();
  // Without a recording frame the result comes back empty and will not become ready.
  if (!recording_) return result;
  Frame& f = *recording_;
  result->frame = f.number;
  PendingReadback r;
  r.result = result;
  VkDeviceSize total = 0;
  for (VulkanTexture* t : textures) {
    r.offsets.push_back(total);
    r.sizes.push_back(VkDeviceSize(t->width) * t->height);
    // Rounds the next offset up to a multiple of 16. A 321 by 241 plane takes 77361 bytes, so the
    // next one starts at 77376, while sizes keeps the exact 77361.
    total = (total + r.sizes.back() + 15) & ~VkDeviceSize(15);
  }
  VkBufferCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  // Vulkan does not allow a buffer of size zero, so an empty texture list still gets a small one.
  info.size = total ? total : 16;
  info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  vk_->vkCreateBuffer(device_, &info, nullptr, &r.buffer);
  VkMemoryRequirements needs{};
  vk_->vkGetBufferMemoryRequirements(device_, r.buffer, &needs);
  VkMemoryAllocateInfo allocate{};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = needs.size;
  // Coherent memory lets complete() read the mapping without invalidating it first.
  allocate.memoryTypeIndex = memory_type(
      needs.memoryTypeBits, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  vk_->vkAllocateMemory(device_, &allocate, nullptr, &r.memory);
  vk_->vkBindBufferMemory(device_, r.buffer, r.memory, 0);
  void* mapped = nullptr;
  vk_->vkMapMemory(device_, r.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
  r.mapped = static_cast<const uint8_t*>(mapped);
  for (size_t i = 0; i < textures.size(); ++i) {
    VulkanTexture& t = *textures[i];
    barrier(f.commands, t, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
            VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_READ_BIT);
    VkBufferImageCopy region{};
    // Row length and image height stay zero, which means tightly packed rows; complete() can
    // therefore copy the plane as one block.
    region.bufferOffset = r.offsets[i];
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageExtent = VkExtent3D{t.width, t.height, 1};
    vk_->vkCmdCopyImageToBuffer(f.commands, t.image, t.layout, r.buffer, 1,
                                &region);
  }
  // A fence alone does not make device writes available to the host. This barrier does that for
  // the copied bytes.
  VkBufferMemoryBarrier to_host{};
  to_host.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  to_host.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  to_host.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  to_host.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  to_host.buffer = r.buffer;
  to_host.size = VK_WHOLE_SIZE;
  vk_->vkCmdPipelineBarrier(f.commands, VK_PIPELINE_STAGE_TRANSFER_BIT,
                            VK_PIPELINE_STAGE_HOST_BIT, 0, 0, nullptr, 1,
                            &to_host, 0, nullptr);
  // The frame now owns the buffer and memory; they have to live until its fence is signalled.
  f.readbacks.push_back(std::move(r));
  return result;
}

// Closes the recording and queues the frame for submission, possibly some frames later. Does
// nothing when no frame is recording.
void VulkanEngine::end_frame() {
  if (!recording_) return;
  Frame& f = *recording_;
  for (auto& t : textures_) {
    // Readbacks and plug-in copies leave textures in transfer layouts. Those already in the shader
    // layout need no barrier.
    if (t->layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
      barrier(f.commands, *t, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
              VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
    }
  }
  vk_->vkEndCommandBuffer(f.commands);
  recording_ = nullptr;
  held_.push_back(&f);
  // With a delay of 1, ending frame 1 only holds it and ending frame 2 submits frame 1. With 0 the
  // frame goes out at once. Taking from the front keeps submission in recording order, which the
  // tracked texture states depend on.
  while (held_.size() > static_cast<size_t>(options_.submit_delay)) {
    submit(*held_.front());
    held_.pop_front();
  }
  update_safe();
}

void VulkanEngine::submit(Frame& f) {
  // The fence may still be signalled from the slot's previous frame, and a fence must be
  // unsignalled when it is submitted.
  vk_->vkResetFences(device_, 1, &f.fence);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &f.commands;
  vk_->vkQueueSubmit(queue_, 1, &submit, f.fence);
  f.submitted = true;
}

// Copies the finished readbacks to their results and frees the slot. The caller must know that the
// device is done with the frame, from its fence or from an idle queue.
void VulkanEngine::complete(Frame& f) {
  for (PendingReadback& r : f.readbacks) {
    for (size_t i = 0; i < r.offsets.size(); ++i) {
      const uint8_t* at = r.mapped + r.offsets[i];
      r.result->planes.emplace_back(at, at + r.sizes[i]);
    }
    // Set after the planes are filled. The result's vectors own their bytes, so freeing the buffer
    // and its mapping below does not affect them.
    r.result->ready = true;
    vk_->vkDestroyBuffer(device_, r.buffer, nullptr);
    vk_->vkFreeMemory(device_, r.memory, nullptr);
  }
  f.readbacks.clear();
  f.in_use = false;
  f.submitted = false;
}

// Completes the submitted frames whose fences have signalled, then works out the highest frame
// number up to which nothing is in use.
void VulkanEngine::update_safe() {
  // Starting one past the current frame makes safe_ equal to frame_ when no slot is in use.
  uint64_t oldest = frame_ + 1;
  for (auto& f : frames_) {
    // A held frame is skipped by the submitted test. Its fence may still be signalled from the
    // slot's earlier use, which would make it look finished before it ran.
    if (f->in_use && f->submitted &&
        vk_->vkGetFenceStatus(device_, f->fence) == VK_SUCCESS) {
      complete(*f);
    }
    if (f->in_use && f->number < oldest) oldest = f->number;
  }
  // With frame 5 recording, 4 pending and 3 complete, oldest is 4 and safe_ is 3. Recorded but
  // held frames also keep the number down.
  safe_ = oldest - 1;
}

// Submits the held frames ahead of their delay, oldest first, and does not wait for them.
void VulkanEngine::flush() {
  while (!held_.empty()) {
    submit(*held_.front());
    held_.pop_front();
  }
}

// Brings the engine to rest: ends an open frame, submits what is held, waits for the queue and
// delivers all readbacks. Held frames must go out before the wait, or their readbacks would be
// copied from buffers the device had not written.
void VulkanEngine::finish() {
  if (!device_) return;
  if (recording_) end_frame();
  flush();
  vk_->vkQueueWaitIdle(queue_);
  for (auto& f : frames_) {
    // The idle queue proves these frames done, so their fences need no check.
    if (f->in_use) complete(*f);
  }
  update_safe();
}

}  // namespace lumo_host
