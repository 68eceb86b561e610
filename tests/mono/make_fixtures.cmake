# Writes the small WebM clips the Mono tests play, and what ffmpeg's own
# VP8/VP9 decoders (bit-exact with libvpx) make of them:
#   <name>.webm       the clip
#   <name>.yuv        every displayed picture, I420, tightly packed
#   <name>.pts        presentation time of each picture in seconds, one a line
#   <name>.info       "width height duration"
# Run with -DFFMPEG=... -DFFPROBE=... -DMKVMERGE=... -DOUT=<folder>.
file(MAKE_DIRECTORY "${OUT}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "fixture command failed (${rc}): ${ARGN}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(describe name decoder)
  set(clip "${OUT}/${name}.webm")
  run(${FFMPEG} -v error -y -c:v ${decoder} -i "${clip}" -fps_mode passthrough
      -f rawvideo -pix_fmt yuv420p "${OUT}/${name}.yuv")
  run(${FFPROBE} -v error -select_streams v:0 -show_entries frame=pts_time
      -of csv=p=0 "${clip}")
  file(WRITE "${OUT}/${name}.pts" "${run_output}")
  run(${FFPROBE} -v error -select_streams v:0 -show_entries stream=width,height
      -of csv=p=0:s=x "${clip}")
  string(STRIP "${run_output}" size)
  string(REPLACE "x" " " size "${size}")
  run(${FFPROBE} -v error -show_entries format=duration -of csv=p=0 "${clip}")
  string(STRIP "${run_output}" duration)
  file(WRITE "${OUT}/${name}.info" "${size} ${duration}\n")
endfunction()

# VP8 at an even size, written by ffmpeg's muxer.
run(${FFMPEG} -v error -y -f lavfi -i testsrc2=size=64x48:rate=25 -t 1
    -c:v libvpx -b:v 300k "${OUT}/vp8_ffmpeg.webm")
describe(vp8_ffmpeg vp8)
# Colour gradients (smooth chroma, so that the way a converter interpolates
# chroma matters little) and ffmpeg's RGB of its first picture (BT.601
# studio range, what a 64x48 stream that says nothing is shown as), for the
# RGB output. The seed is fixed: the filter draws its colours at random, and
# where a draw turns sharply ffmpeg's chroma filter and a GPU's bilinear
# sampling part by 30 to 50 dB of PSNR, whatever the shader does.
run(${FFMPEG} -v error -y -f lavfi
    -i "gradients=s=64x48:rate=25:speed=0.02:c0=red:c1=blue:c2=green:c3=yellow:nb_colors=4:seed=2,format=yuv420p"
    -t 0.4 -c:v libvpx -threads 1 -b:v 1M "${OUT}/gradient.webm")
run(${FFMPEG} -v error -y -c:v vp8 -i "${OUT}/gradient.webm" -frames:v 1
    -vf "scale=in_color_matrix=bt601:in_range=tv:flags=bilinear+accurate_rnd+full_chroma_int+bitexact,format=rgb24"
    -f rawvideo "${OUT}/gradient.rgb")

# VP9 at an odd size (chroma planes round up), remuxed by mkvmerge, which
# lays clusters and cues out differently from ffmpeg.
# The source is drawn in RGB because the generator rounds I420 sizes to even.
run(${FFMPEG} -v error -y -f lavfi -i testsrc2=size=65x37:rate=30,format=rgb24 -t 1.2
    -pix_fmt yuv420p -c:v libvpx-vp9 -b:v 300k -deadline realtime -cpu-used 8 "${OUT}/vp9_raw.webm")
run(${MKVMERGE} -q --webm -o "${OUT}/vp9_mkvmerge.webm" "${OUT}/vp9_raw.webm")
file(REMOVE "${OUT}/vp9_raw.webm")
describe(vp9_mkvmerge vp9)

# Colour conversion: a 64x64 yuv444p picture sweeping Y, U and V over their
# studio ranges (beyond them swscale's tables wrap around), and
# ffmpeg's RGB of it for each matrix and range the shader knows
# (colour_<matrix>_<tv|pc>.rgb, rgb24).
run(${FFMPEG} -v error -y -f lavfi -i "nullsrc=s=64x64,format=yuv444p,geq=lum='16+X*219/63':cb='16+Y*224/63':cr='16+mod(X*7+Y*13,225)'"
    -frames:v 1 -f rawvideo "${OUT}/colour.yuv")
foreach(matrix bt601 bt470 smpte170m bt709 fcc smpte240m bt2020)
  foreach(range tv pc)
    run(${FFMPEG} -v error -y -f rawvideo -pix_fmt yuv444p -s 64x64 -i "${OUT}/colour.yuv"
        -vf "scale=in_color_matrix=${matrix}:in_range=${range}:flags=accurate_rnd+full_chroma_int+bitexact,format=rgb24"
        -f rawvideo "${OUT}/colour_${matrix}_${range}.rgb")
  endforeach()
endforeach()

# The same three planes read as G, B, R (identity matrix, full range).
run(${FFMPEG} -v error -y -f rawvideo -pix_fmt gbrp -s 64x64 -i "${OUT}/colour.yuv"
    -vf "format=rgb24" -f rawvideo "${OUT}/colour_gbr_pc.rgb")

file(WRITE "${OUT}/stamp" "")
