// A DLL that gets both tables wrong, for proving that the table check
// rejects such a build: one stray export, and a dynamically linked C++
// run-time (std::string pulls in libstdc++-6.dll).
#include <string>

extern "C" __declspec(dllexport) int lumo_bogus_extra(const char* text) {
  return static_cast<int>(std::string(text).size());
}
