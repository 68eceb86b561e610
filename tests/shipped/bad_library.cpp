// A library the floor check must reject: linked as an ordinary shared
// library, it needs the system's libstdc++ and glibc 2.34's threads, and
// glibc 2.33's fstat.
#include <pthread.h>
#include <sys/stat.h>

#include <string>

extern "C" __attribute__((visibility("default"))) int bad_library_size(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return -1;
  std::string text = std::to_string(info.st_size);
  pthread_t worker;
  if (pthread_create(
          &worker, nullptr,
          [](void* t) -> void* {
            *static_cast<std::string*>(t) += "!";
            return nullptr;
          },
          &text) != 0)
    return -1;
  pthread_join(worker, nullptr);
  return static_cast<int>(text.size());
}
