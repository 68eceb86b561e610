// The library's version, for bindings that must match it.
#include "lumo.h"

extern "C" LUMO_API int lumo_version(void) { return LUMO_VERSION; }
