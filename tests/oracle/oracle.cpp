/*
 * Connects the corpus to the player under test: it selects manifest entries, loads their expected
 * checksums, opens players on corpus files and takes snapshots of their pictures. The snapshots
 * look up the handle and read the planes under one hold of the context lock, and return copies
 * that the caller can compare after it is released.
 */
#include "oracle/oracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>

#include "core/context.h"
#include "host/md5.h"
#include "lumo.h"
#include "player/player.h"
#include "support/picture_planes.h"
#include "support/test_support.h"

namespace oracle {

std::vector<CorpusEntry> entries(const std::vector<std::string>& kinds) {
  std::vector<CorpusEntry> out;
  for (const CorpusEntry& e : read_manifest(lumo_test::corpus_dir())) {
    for (const std::string& k : kinds) {
      // Manifest order is kept; a kind given twice would add its entries twice.
      if (e.expect == k) out.push_back(e);
    }
  }
  return out;
}

std::vector<OracleFrame> oracle_frames(const CorpusEntry& entry) {
  return read_framemd5(lumo_test::corpus_file(entry.oracle));
}

Picture picture(int player) {
  lumo::Context& context = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(context.lock);
  Picture out;
  auto p = lumo::lookup(context.players, player);
  // An unknown handle gives the defaults: open is false and the frame number -1.
  if (!p) return out;
  out.open = true;
  out.frame_number = p->picture.frame_number;
  out.frame_time = p->picture.frame_time;
  out.width = p->picture.width;
  out.height = p->picture.height;
  std::vector<uint8_t> planes[4];
  for (int i = 0; i < 4; ++i) planes[i] = lumo_test::tight_plane(p->picture, i);
  out.y = planes[0].size();
  out.u = planes[1].size();
  out.v = planes[2].size();
  // Without a Y plane both digests stay empty, but the number, time and size set above are still
  // reported.
  if (out.y == 0) return out;
  lumo_host::Md5 md5;
  for (int i = 0; i < 3; ++i) md5.update(planes[i].data(), planes[i].size());
  lumo_host::Md5 with_alpha = md5;  // the Y, U, V state, before it is spent
  out.md5 = md5.hex();
  const std::vector<uint8_t>& a = planes[3];
  out.a = a.size();
  if (out.a == 0) return out;
  with_alpha.update(a.data(), a.size());
  out.md5_yuva = with_alpha.hex();
  // all_of is true for an empty range, so the return above is what keeps this false without alpha.
  out.opaque =
      std::all_of(a.begin(), a.end(), [](uint8_t x) { return x == 255; });
  return out;
}

std::vector<uint8_t> plane(int player, int index) {
  lumo::Context& context = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(context.lock);
  auto p = lumo::lookup(context.players, player);
  if (!p) return {};
  return lumo_test::tight_plane(p->picture, index);
}

int open_player(const std::string& file, int* source, bool autoplay,
                bool loop) {
  const std::string path = lumo_test::corpus_file(file);
  int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  EXPECT_GE(s, 0) << path;
  // Stored before the check, so after a failed open the caller finds the negative result here too.
  if (source) *source = s;
  if (s < 0) return s;
  int p = lumo_player_open_advanced(s, BACKEND_SOFTWARE, autoplay, loop, 0.0);
  EXPECT_GE(p, 0) << path;
  return p;
}

}  // namespace oracle
