# Cross build of liblumo2.so for 64-bit ARM Linux with Debian's cross
# toolchain (g++-aarch64-linux-gnu). Its own sysroot holds the run-time
# libraries; nothing of Debian's arm64 multiarch packages is needed.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(LUMO_CROSS_PREFIX aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${LUMO_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${LUMO_CROSS_PREFIX}-g++)
set(CMAKE_AR ${LUMO_CROSS_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${LUMO_CROSS_PREFIX}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${LUMO_CROSS_PREFIX}-objdump CACHE FILEPATH "")
set(CMAKE_NM ${LUMO_CROSS_PREFIX}-nm CACHE FILEPATH "")

set(LUMO_CROSS_SYSROOT /usr/${LUMO_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH ${LUMO_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# binfmt_misc may not be mounted (containers): every program of the build
# (the tests) is started through qemu explicitly, with the cross sysroot's
# loader and libraries. LD_LIBRARY_PATH is resolved inside that prefix, so
# that a host with Debian's arm64 multiarch libc installed too does not mix
# the two.
find_program(LUMO_QEMU qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${LUMO_QEMU} -L ${LUMO_CROSS_SYSROOT} -E LD_LIBRARY_PATH=/lib)
