// lumo-play: plays a WebM file through the plug-in's exported interface with
// a stand-in engine and reports what the engine's textures received.
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "contact_sheet.h"
#include "md5_lines.h"
#include "options.h"
#include "session.h"
#include "y4m_writer.h"

namespace {

bool exists(const std::string& path) {
  // R_OK tests for read permission, so a file this user cannot read counts as absent and the
  // search moves on.
  return !path.empty() && access(path.c_str(), R_OK) == 0;
}

std::string executable_dir() {
  char buffer[4096];
  // readlink does not terminate the text it writes, so the string is built from the returned
  // length.
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  if (n <= 0) return "";
  std::string path(buffer, size_t(n));
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash);
}

// The built-in sample: next to the program (the build copies it there), or
// where the source tree keeps it.
std::string find_sample() {
  std::string dir = executable_dir();
  const std::string candidates[] = {
      dir + "/sample.webm",
#ifdef LUMO_SAMPLE_SOURCE_PATH
      LUMO_SAMPLE_SOURCE_PATH,
#endif
  };
  for (const std::string& c : candidates) {
    if (exists(c)) return c;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumo_play;
  Options options;
  std::string error;
  // Errors are handled before --help, so a bad option next to --help still exits with kExitUsage.
  if (!parse_options(argc, argv, options, error)) {
    std::fprintf(stderr, "lumo-play: %s\n(see lumo-play --help)\n",
                 error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(usage_text(), stdout);
    return kExitOk;
  }
  std::string uri = options.input;
  if (uri.empty()) {
    uri = find_sample();
    if (uri.empty()) {
      std::fprintf(stderr, "lumo-play: the built-in sample is missing\n");
      return kExitUsage;
    }
  }

  // Owns the sinks for the whole run; the plain pointers in the list given to run_session stay
  // valid because this vector outlives the call.
  std::vector<std::unique_ptr<PictureSink>> owned;
  if (options.md5) owned.push_back(std::make_unique<Md5Lines>(stdout));
  if (!options.y4m_path.empty()) {
    auto y4m = std::make_unique<Y4mWriter>(options.y4m_path);
    // An output that cannot be opened ends the program here, before any playback.
    if (!y4m->ok()) {
      std::fprintf(stderr, "lumo-play: cannot write %s\n",
                   options.y4m_path.c_str());
      return kExitOutput;
    }
    owned.push_back(std::move(y4m));
  }
  if (!options.contact_sheet_path.empty()) {
    owned.push_back(std::make_unique<ContactSheet>(options.contact_sheet_path));
  }
  std::vector<PictureSink*> sinks;
  for (auto& s : owned) sinks.push_back(s.get());

  SessionResult result = run_session(options, uri, sinks);
  bool written = true;
  // finish() stands left of && so that every sink is finished even after one has failed; the other
  // way round, the first failure would skip the rest.
  for (PictureSink* sink : sinks) written = sink->finish() && written;
  // A failed run is reported ahead of a failed write, but its sinks have been finished by now, so
  // pictures taken before the failure still go through finish().
  if (result.exit_code != kExitOk) {
    std::fprintf(stderr, "lumo-play: %s\n", result.message.c_str());
    return result.exit_code;
  }
  if (!written) {
    std::fprintf(stderr, "lumo-play: writing the output failed\n");
    return kExitOutput;
  }
  return kExitOk;
}
