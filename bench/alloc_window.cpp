/*
 * Finds the counter's hooks among the loaded symbols once, at construction, and forwards window
 * calls through the stored pointers.
 */
#include <dlfcn.h>

#include "alloc_counter.h"

namespace lumo_bench {

AllocWindow::AllocWindow() {
  begin_fn = reinterpret_cast<void (*)()>(
      dlsym(RTLD_DEFAULT, "lumo_bench_alloc_begin"));
  end_fn =
      reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "lumo_bench_alloc_end"));
  report_fn = reinterpret_cast<void (*)(std::FILE*, long)>(
      dlsym(RTLD_DEFAULT, "lumo_bench_alloc_report"));
  // All or none: present() looks at begin_fn alone, so an incomplete set is cleared.
  if (!begin_fn || !end_fn || !report_fn) {
    begin_fn = nullptr;
    end_fn = nullptr;
    report_fn = nullptr;
  }
}

void AllocWindow::begin() const {
  if (begin_fn) begin_fn();
}

void AllocWindow::end() const {
  if (end_fn) end_fn();
}

void AllocWindow::report(std::FILE* out, long frames) const {
  if (report_fn) report_fn(out, frames);
}

}  // namespace lumo_bench
