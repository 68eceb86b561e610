cmake_policy(VERSION 3.24)
# The 64-bit ARM library carries libvpx's NEON code for both decoders and
# libyuv's: functions of each kind named in its symbol table (NM: the
# target's nm).
execute_process(COMMAND "${NM}" "${LIBRARY}" OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
set(problems "")
# name pattern, what it is, how many at least
foreach(kind "vp8_[a-z0-9_]+_neon;VP8 (prediction, transforms, loop filter);20"
             "vpx_[a-z0-9_]+_neon;VP9 and shared (vpx_dsp);100"
             "[A-Za-z0-9_]+_NEON;libyuv;50")
  list(GET kind 0 pattern)
  list(GET kind 1 label)
  list(GET kind 2 least)
  string(REGEX MATCHALL "[0-9a-f]+ [Tt] ${pattern}\n" found "${symbols}")
  list(LENGTH found count)
  message(STATUS "${count} NEON functions: ${label}")
  if(count LESS least)
    string(APPEND problems "  ${count} NEON functions of ${label}, fewer than ${least}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${LIBRARY} lacks NEON code:\n${problems}")
endif()
