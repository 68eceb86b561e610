/*
 * Turns the command line into an Options in one pass over argv, then checks the combinations that
 * involve two options. Options with a value fetch the next argument through two lambdas in
 * parse_options, and numbers go through parse_number. The first problem fills the error text and
 * stops the pass, which leaves the options partly filled, so they are of use only after a true
 * result.
 */
#include "options.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace lumo_play {
namespace {

// Succeeds only if strtod uses up the whole text and the value is finite: "2.5" passes, while
// "2.5s", "inf" and an empty text fail. out may have been overwritten even when the result is
// false.
bool parse_number(const char* text, double& out) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  out = std::strtod(text, &end);
  return end != nullptr && *end == '\0' && std::isfinite(out);
}

// "S" or "S@T".
bool parse_seek(const std::string& text, Seek& seek) {
  size_t at = text.find('@');
  std::string target = text.substr(0, at);
  if (!parse_number(target.c_str(), seek.target)) return false;
  if (at == std::string::npos) {
    seek.at = 0;
    return true;
  }
  return parse_number(text.c_str() + at + 1, seek.at) && seek.at >= 0;
}

}  // namespace

const char* usage_text() {
  return R"(usage: lumo-play [options] [FILE|URI]

Plays a WebM (VP8/VP9) file through the lumo2 plug-in interface the way the
engine and a script would, with a stand-in Direct3D 11 device that receives
the uploaded Y, U and V planes. Without FILE it plays the built-in sample.

Options:
  --md5                 print one line per new uploaded picture on stdout:
                          frame, clock, size, md5(Y||U||V), md5(Y), md5(U), md5(V)
                        size and md5(Y||U||V) are the last two fields of a line
                        of `ffmpeg -i FILE -f framemd5 -`, for the same frame
  --y4m FILE            write the uploaded pictures as a YUV4MPEG2 stream
                        ("-" for stdout, not together with --md5)
  --contact-sheet FILE  write a PNG grid of thumbnails of the pictures
  --fps N               update ticks per second of play time (default 60);
                        pictures closer together than one tick are not shown
  --start S             open the player at S seconds
  --seek S[@T]          seek to S seconds once T seconds of play time have
                        passed (T defaults to 0, right after opening);
                        may be given more than once
  --loop                loop the video; needs --duration
  --duration S          stop after S seconds of play time
  --help                show this text

Playback ends when the player reaches its end, or, for a stream that gives no
duration, once no new picture has arrived for one second of play time.
A progress bar is drawn on stderr when it is a terminal.

Exit status: 0 played; 1 the library refused a call (its result code is
named); 2 bad command line; 3 no picture was ever shown; 4 an output file
could not be written.
)";
}

bool parse_options(int argc, char** argv, Options& options,
                   std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Advancing i uses up the value, so the loop does not read it as an option. The value is taken
    // whatever it looks like, which lets "--y4m -" and "--start -5" through to their own handling.
    auto value = [&](const char*& out) {
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    auto number = [&](double& out) {
      const char* text = nullptr;
      if (!value(text)) return false;
      if (!parse_number(text, out)) {
        error = arg + ": not a number: " + text;
        return false;
      }
      return true;
    };
    const char* text = nullptr;
    if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--md5") {
      options.md5 = true;
    } else if (arg == "--loop") {
      options.loop = true;
    } else if (arg == "--y4m") {
      if (!value(text)) return false;
      options.y4m_path = text;
    } else if (arg == "--contact-sheet") {
      if (!value(text)) return false;
      options.contact_sheet_path = text;
    } else if (arg == "--fps") {
      if (!number(options.fps)) return false;
      // run_session divides by this rate to get the length of a tick, so 0 must not get through.
      if (options.fps <= 0) {
        error = "--fps must be above 0";
        return false;
      }
    } else if (arg == "--start") {
      if (!number(options.start)) return false;
    } else if (arg == "--duration") {
      if (!number(options.duration)) return false;
      // Negative values are kept for "no limit", the default of -1. A duration of 0 is valid and
      // ends the run after one rendered tick.
      if (options.duration < 0) {
        error = "--duration must be 0 or more";
        return false;
      }
    } else if (arg == "--seek") {
      if (!value(text)) return false;
      Seek seek;
      if (!parse_seek(text, seek)) {
        error = std::string("--seek: expected S or S@T, got ") + text;
        return false;
      }
      // Seeks stay in the order given and are not sorted by time; those due in the same tick are
      // carried out in this order, so the last one decides the position.
      options.seeks.push_back(seek);
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
      error = "unknown option " + arg;
      return false;
    } else if (options.input.empty()) {
      options.input = arg;
    } else {
      error = "more than one input given";
      return false;
    }
  }
  // Checked after the loop so that --loop and --duration may come in either order; a duration
  // still negative here was not given.
  if (options.loop && options.duration < 0) {
    error = "--loop needs --duration, or it would never end";
    return false;
  }
  if (options.md5 && options.y4m_path == "-") {
    error = "--y4m - and --md5 would both write to stdout";
    return false;
  }
  return true;
}

}  // namespace lumo_play
