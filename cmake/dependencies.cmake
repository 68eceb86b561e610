# libvpx: linked statically so the plug-in needs nothing a game machine lacks.
# On Linux it comes from Debian's libvpx-dev; a cross build points
# LUMO_VPX_INCLUDE_DIR and LUMO_VPX_LIBRARY at its own static build.
set(LUMO_VPX_INCLUDE_DIR "" CACHE PATH "libvpx headers")
set(LUMO_VPX_LIBRARY "" CACHE FILEPATH "static libvpx")
if(NOT LUMO_VPX_LIBRARY)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VPX REQUIRED vpx)
  find_library(LUMO_VPX_STATIC NAMES libvpx.a HINTS ${VPX_LIBDIR} REQUIRED)
  set(LUMO_VPX_LIBRARY "${LUMO_VPX_STATIC}" CACHE FILEPATH "static libvpx" FORCE)
  set(LUMO_VPX_INCLUDE_DIR "${VPX_INCLUDEDIR}" CACHE PATH "libvpx headers" FORCE)
endif()
find_package(Threads REQUIRED)
add_library(lumo_vpx INTERFACE)
target_include_directories(lumo_vpx SYSTEM INTERFACE ${LUMO_VPX_INCLUDE_DIR})
target_link_libraries(lumo_vpx INTERFACE ${LUMO_VPX_LIBRARY} Threads::Threads)
if(NOT WIN32)
  target_link_libraries(lumo_vpx INTERFACE m)
endif()

# libyuv (the conversion of other sample formats): static too. Debian's
# libyuv-dev ships a PIC libyuv.a; a cross build points LUMO_YUV_INCLUDE_DIR
# and LUMO_YUV_LIBRARY at its own.
set(LUMO_YUV_INCLUDE_DIR "" CACHE PATH "libyuv headers")
set(LUMO_YUV_LIBRARY "" CACHE FILEPATH "static libyuv")
if(NOT LUMO_YUV_LIBRARY)
  find_library(LUMO_YUV_STATIC NAMES libyuv.a REQUIRED)
  find_path(LUMO_YUV_HEADERS libyuv.h REQUIRED)
  set(LUMO_YUV_LIBRARY "${LUMO_YUV_STATIC}" CACHE FILEPATH "static libyuv" FORCE)
  set(LUMO_YUV_INCLUDE_DIR "${LUMO_YUV_HEADERS}" CACHE PATH "libyuv headers" FORCE)
endif()
add_library(lumo_yuv INTERFACE)
target_include_directories(lumo_yuv SYSTEM INTERFACE ${LUMO_YUV_INCLUDE_DIR})
target_link_libraries(lumo_yuv INTERFACE ${LUMO_YUV_LIBRARY})

# mkvparser, compiled from libwebm's source with assertions off: a malformed
# file must never abort the host game.
if(NOT EXISTS "${LUMO_LIBWEBM_DIR}/mkvparser/mkvparser.cc")
  message(FATAL_ERROR "libwebm source not found in ${LUMO_LIBWEBM_DIR}; run scripts/setup")
endif()
add_library(mkvparser STATIC "${LUMO_LIBWEBM_DIR}/mkvparser/mkvparser.cc")
target_include_directories(mkvparser SYSTEM PUBLIC "${LUMO_LIBWEBM_DIR}")
target_compile_definitions(mkvparser PRIVATE NDEBUG)
target_compile_options(mkvparser PRIVATE -w)

# The sound libraries (libopus, libvorbis, libogg, libspeexdsp), static and
# position-independent, built from Debian's sources by scripts/build-audio-deps
# (scripts/setup for Linux, scripts/build-win-deps for Windows).
if(WIN32)
  set(lumo_audio_default "${CMAKE_SOURCE_DIR}/third_party/win64")
elseif(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(lumo_audio_default "${CMAKE_SOURCE_DIR}/third_party/arm64")
else()
  set(lumo_audio_default "${CMAKE_SOURCE_DIR}/third_party/linux64")
endif()
set(LUMO_AUDIO_DIR "${lumo_audio_default}" CACHE PATH "static sound libraries (include/, lib/)")
add_library(lumo_audio_libs INTERFACE)
foreach(lib opus vorbis ogg speexdsp)
  if(NOT EXISTS "${LUMO_AUDIO_DIR}/lib/lib${lib}.a")
    message(FATAL_ERROR "lib${lib}.a not found in ${LUMO_AUDIO_DIR}/lib; run scripts/setup "
                        "(scripts/build-win-deps for Windows, scripts/build-arm64-deps for ARM)")
  endif()
  target_link_libraries(lumo_audio_libs INTERFACE "${LUMO_AUDIO_DIR}/lib/lib${lib}.a")
endforeach()
target_include_directories(lumo_audio_libs SYSTEM INTERFACE "${LUMO_AUDIO_DIR}/include")

# The Khronos Vulkan headers (Debian's libvulkan-dev), for their types only:
# the plug-in links no Vulkan library and finds every entry point at run
# time. A cross build sees them through a folder of its own that holds
# nothing else, so the host's other headers stay out of its include path.
find_path(LUMO_VULKAN_HEADERS vulkan/vulkan.h PATHS /usr/include
          NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(lumo_vulkan_include "${LUMO_VULKAN_HEADERS}")
if(CMAKE_CROSSCOMPILING)
  set(lumo_vulkan_include "${CMAKE_BINARY_DIR}/khronos-include")
  file(MAKE_DIRECTORY "${lumo_vulkan_include}")
  foreach(dir vulkan vk_video)
    if(EXISTS "${LUMO_VULKAN_HEADERS}/${dir}" AND NOT EXISTS "${lumo_vulkan_include}/${dir}")
      file(CREATE_LINK "${LUMO_VULKAN_HEADERS}/${dir}" "${lumo_vulkan_include}/${dir}" SYMBOLIC)
    endif()
  endforeach()
endif()
add_library(lumo_vulkan_headers INTERFACE)
target_include_directories(lumo_vulkan_headers SYSTEM INTERFACE "${lumo_vulkan_include}")
target_compile_definitions(lumo_vulkan_headers INTERFACE VK_NO_PROTOTYPES)
