// Runs one command and writes its wall-clock time and the processor time it
// used (user + system, from wait4) to a file, both in seconds:
//
//   lumo_bench_time OUT COMMAND [ARGS...]
//
// Processor time is the steadier of the two on a shared machine: it does not
// grow while the command waits for a core. The command's exit status is
// passed on.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>

extern char** environ;

namespace {

double seconds(const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  if (posix_spawnp(&child, argv[2], nullptr, nullptr, argv + 2, environ) != 0) {
    std::perror(argv[2]);
    return 127;
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 127;
  }
  const auto stop = std::chrono::steady_clock::now();
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 127;
  }
  std::fprintf(out, "%.6f %.6f\n",
               std::chrono::duration<double>(stop - start).count(),
               seconds(usage.ru_utime) + seconds(usage.ru_stime));
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
