// The oldest glibc liblumo2.so runs on: 2.31 (Debian 11, Ubuntu 20.04), older
// than the build machine's. libstdc++ and libgcc are linked into the library,
// and they, libvpx and our own code refer to functions that newer glibc
// releases gave a new version (most of libpthread and libdl moved into libc
// in 2.34) or added. The shared library is linked with --wrap for each such
// symbol (LUMO_GLIBC_WRAPPED in src/CMakeLists.txt), and the wrappers in
// glibc_floor.cpp call the versions every glibc since the architecture's
// first has, bound with .symver.
#ifndef LUMO_PLATFORM_GLIBC_FLOOR_H
#define LUMO_PLATFORM_GLIBC_FLOOR_H

#include <dlfcn.h>

namespace lumo {

// What glibc 2.35's _dl_find_object answers for the unwinder (the object
// that holds `pc`, its mapping, load bias and exception frame header), found
// with dl_iterate_phdr, which every glibc has. 0 when found, -1 otherwise.
// The link map answered holds only l_addr, and is the calling thread's.
int find_object_by_phdr(void* pc, dl_find_object* result);

}  // namespace lumo

#endif
