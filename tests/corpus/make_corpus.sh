#!/usr/bin/env bash
# Builds the test corpus: small WebM files from real muxers (ffmpeg, mkvmerge,
# vpxenc) and from corpus_writer, each with its oracle (ffmpeg's own VP8/VP9
# decoders, which are bit-exact with libvpx) and one line in manifest.txt.
#   make_corpus.sh OUT_DIR CORPUS_WRITER MKVMUXER_REMUX
# Re-running is cheap: nothing is done while OUT_DIR/.stamp matches the
# recipe.
set -euo pipefail

out=$1
writer=$(realpath "$2")
remux=$(realpath "$3")
here=$(cd "$(dirname "$0")" && pwd)

# The key covers the recipe and the writer's sources, not its binary, so a
# second (sanitizer) build pointed at this corpus finds it up to date.
key=$(cat "$0" "$here"/*.cpp "$here"/*.h | md5sum | cut -d' ' -f1)
if [ -f "$out/.stamp" ] && [ "$(cat "$out/.stamp")" = "$key" ]; then
  touch "$out/.stamp"
  exit 0
fi
mkdir -p "$out"
rm -f "$out/.stamp"
work=$out/.work
rm -rf "$work"
mkdir -p "$work"
cd "$out"

ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
exact=(-fflags +bitexact -flags +bitexact)
src() { echo "testsrc2=size=$1:rate=$2"; }

# --- ffmpeg: libvpx (VP8) and libvpx-vp9 -------------------------------------
make_ffmpeg() {
  ff -f lavfi -i "$(src 160x120 25)" -t 1 -c:v libvpx -b:v 200k "${exact[@]}" ff_vp8_160x120.webm
  ff -f lavfi -i "$(src 160x120 30)" -t 1 -c:v libvpx-vp9 -b:v 200k -deadline good -cpu-used 4 \
    "${exact[@]}" ff_vp9_160x120.webm
  # testsrc2 rounds odd sizes down, so the odd size comes from a scale.
  ff -f lavfi -i "$(src 320x240 15)" -t 1 -vf scale=321:241 -c:v libvpx -b:v 300k \
    "${exact[@]}" ff_vp8_321x241.webm
  ff -f lavfi -i "$(src 64x64 15)" -t 1 -vf scale=65:49 -c:v libvpx-vp9 -b:v 100k \
    -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_65x49.webm
  # Sample formats other than I420: VP9 profile 1 (4:4:4, 4:2:2), profile 2.
  local fmt
  for fmt in yuv444p yuv422p yuv420p10le; do
    ff -f lavfi -i "$(src 64x64 25)" -t 0.4 -pix_fmt $fmt -c:v libvpx-vp9 -b:v 100k \
      -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_$fmt.webm
  done
}

# --- ffmpeg: alpha (yuva420p), more sample formats, colour descriptions ------
# The alpha plane is testsrc's moving picture, so it differs from frame to
# frame and from the colour.
alpha_src() { # SIZE RATE SECONDS [SCALE]
  local scale=${4:+,scale=$4}
  echo "testsrc2=s=$1:r=$2:d=$3$scale[c];testsrc=s=$1:r=$2:d=$3$scale,format=gray[a];[c][a]alphamerge,format=yuva420p"
}
make_alpha() {
  ff -filter_complex "$(alpha_src 160x120 25 1)" -c:v libvpx -pix_fmt yuva420p -auto-alt-ref 0 \
    -b:v 200k "${exact[@]}" ff_vp8_alpha_160x120.webm
  ff -filter_complex "$(alpha_src 160x120 15 1 161:121)" -c:v libvpx -pix_fmt yuva420p \
    -auto-alt-ref 0 -b:v 200k "${exact[@]}" ff_vp8_alpha_161x121.webm
  ff -filter_complex "$(alpha_src 160x120 25 1)" -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 200k \
    -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_alpha_160x120.webm
  ff -filter_complex "$(alpha_src 64x64 15 1 65:49)" -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 100k \
    -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_alpha_65x49.webm
  # Alt-ref frames: invisible frames in both streams, in superframes.
  ff -filter_complex "$(alpha_src 128x96 25 1)" -c:v libvpx-vp9 -pix_fmt yuva420p -b:v 200k \
    -deadline good -cpu-used 4 -auto-alt-ref 1 -lag-in-frames 16 "${exact[@]}" \
    ff_vp9_alpha_altref.webm
}
convert_formats="yuv422p yuv440p yuv444p yuv420p10le yuv422p10le yuv444p10le yuv420p12le"
make_formats() {
  local fmt
  for fmt in yuv440p yuv422p10le yuv444p10le yuv420p12le; do  # the others: make_ffmpeg
    ff -f lavfi -i "$(src 64x64 25)" -t 0.4 -pix_fmt $fmt -c:v libvpx-vp9 -b:v 100k \
      -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_$fmt.webm
  done
  # Odd sizes: the edge columns and rows have no partner to average with.
  for fmt in yuv444p yuv422p10le; do
    ff -f lavfi -i "$(src 64x64 25)" -t 0.4 -vf scale=65:49 -pix_fmt $fmt -c:v libvpx-vp9 \
      -b:v 100k -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_${fmt}_65x49.webm
  done
}
colour_files="ff_vp9_bt709 ff_vp9_bt470bg ff_vp9_bt2020nc ff_vp9_pc ff_vp8_bt709 w_vp9_header_bt709"
make_colour() {
  local space
  for space in bt709 bt470bg bt2020nc; do
    ff -f lavfi -i "$(src 64x48 25)" -t 0.4 -colorspace $space -c:v libvpx-vp9 -b:v 100k \
      -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_$space.webm
  done
  ff -f lavfi -i "$(src 64x48 25)" -t 0.4 -color_range pc -colorspace bt709 -c:v libvpx-vp9 \
    -b:v 100k -deadline good -cpu-used 4 "${exact[@]}" ff_vp9_pc.webm
  ff -f lavfi -i "$(src 64x48 25)" -t 0.4 -colorspace bt709 -c:v libvpx -b:v 100k "${exact[@]}" \
    ff_vp8_bt709.webm
  # Only the VP9 header says BT.709: corpus_writer writes no Colour element.
  ff -f lavfi -i "$(src 64x48 25)" -t 0.4 -colorspace bt709 -color_range pc -c:v libvpx-vp9 \
    -b:v 100k -deadline good -cpu-used 4 "${exact[@]}" -f ivf "$work/c9.ivf"
  "$writer" plain w_vp9_header_bt709.webm "$work/c9.ivf"
}

# Keyframes every few frames (at odd spacings, so that laced blocks start
# some with a keyframe inside them), for seeking from keyframes.
make_ffmpeg_keys() {
  ff -f lavfi -i "$(src 160x120 25)" -t 2 -c:v libvpx -b:v 200k -g 7 "${exact[@]}" ff_vp8_keys.webm
  ff -f lavfi -i "$(src 160x120 30)" -t 2 -c:v libvpx-vp9 -b:v 200k -g 9 -deadline good -cpu-used 4 \
    "${exact[@]}" ff_vp9_keys.webm
}

# --- mkvmerge: an audio track before the video track ------------------------
make_mkvmerge() {
  ff -f lavfi -i "$(src 128x96 25)" -t 1 -c:v libvpx-vp9 -b:v 150k -deadline good -cpu-used 4 \
    "${exact[@]}" "$work/v9.webm"
  ff -f lavfi -i "$(src 128x96 25)" -t 1 -c:v libvpx -b:v 150k "${exact[@]}" "$work/v8.webm"
  ff -f lavfi -i sine=frequency=440:duration=1 -c:a libopus -b:a 32k "${exact[@]}" "$work/a.opus"
  ff -f lavfi -i sine=frequency=440:duration=1 -c:a libvorbis -q:a 1 "${exact[@]}" "$work/a.ogg"
  mkvmerge -q -o mkvmerge_opus_vp9.webm "$work/a.opus" "$work/v9.webm"
  mkvmerge -q -o mkvmerge_vorbis_vp8.webm "$work/a.ogg" "$work/v8.webm"
  ff -f lavfi -i "$(src 128x96 25)" -t 2 -c:v libvpx-vp9 -b:v 150k -g 6 -deadline good -cpu-used 4 \
    "${exact[@]}" "$work/v9k.webm"
  ff -f lavfi -i sine=frequency=440:duration=2 -c:a libopus -b:a 32k "${exact[@]}" "$work/a2.opus"
  mkvmerge -q -o mkvmerge_opus_vp9_keys.webm "$work/a2.opus" "$work/v9k.webm"
}

# --- vpxenc: VP9 superframes, VP8 invisible alt-ref frames ------------------
make_vpxenc() {
  ff -f lavfi -i "$(src 128x96 30)" -t 1 -pix_fmt yuv420p "$work/src.y4m"
  vpxenc -q --codec=vp9 --good --cpu-used=4 --auto-alt-ref=1 --lag-in-frames=25 \
    --target-bitrate=300 -o vpxenc_vp9_superframes.webm "$work/src.y4m" 2>/dev/null
  vpxenc -q --codec=vp8 --passes=2 --good --auto-alt-ref=1 --lag-in-frames=16 \
    --target-bitrate=300 --fpf="$work/vp8.fpf" -o vpxenc_vp8_altref.webm "$work/src.y4m" 2>/dev/null
  ff -f lavfi -i "$(src 128x96 30)" -t 2 -pix_fmt yuv420p "$work/src2.y4m"
  vpxenc -q --codec=vp9 --good --cpu-used=4 --auto-alt-ref=1 --lag-in-frames=25 --kf-max-dist=11 \
    --target-bitrate=300 -o vpxenc_vp9_superframes_keys.webm "$work/src2.y4m" 2>/dev/null
  vpxenc -q --codec=vp9 --good --cpu-used=4 --auto-alt-ref=1 --lag-in-frames=25 --kf-max-dist=11 \
    --target-bitrate=300 --ivf -o "$work/sf.ivf" "$work/src2.y4m" 2>/dev/null
  "$writer" split-superframes wk_vp9_hidden_frames.webm "$work/sf.ivf"
  vpxenc -q --codec=vp8 --passes=2 --good --auto-alt-ref=1 --lag-in-frames=16 --kf-max-dist=13 \
    --target-bitrate=300 --fpf="$work/vp8k.fpf" -o vpxenc_vp8_altref_keys.webm "$work/src2.y4m" 2>/dev/null
}

# --- corpus_writer: what no muxer writes ------------------------------------
make_writer() {
  ff -f lavfi -i "$(src 96x72 25)" -t 1.44 -c:v libvpx -b:v 150k "${exact[@]}" -f ivf "$work/w8.ivf"
  ff -f lavfi -i "$(src 160x120 25)" -t 0.6 -c:v libvpx-vp9 -b:v 150k -deadline good -cpu-used 4 \
    "${exact[@]}" -f ivf "$work/w9a.ivf"
  ff -f lavfi -i "$(src 96x72 25)" -t 0.6 -c:v libvpx-vp9 -b:v 150k -deadline good -cpu-used 4 \
    "${exact[@]}" -f ivf "$work/w9b.ivf"
  local v
  for v in plain late-start lace-xiph lace-ebml lace-fixed no-duration live other-track no-clusters \
           empty-frame corrupt truncated codec-prefix zero-width; do
    "$writer" $v "w_${v//-/_}.webm" "$work/w8.ivf"
  done
  "$writer" join w_size_change.webm "$work/w9a.ivf" "$work/w9b.ivf"
  # Alpha: colour and alpha streams with keyframes every 12 frames, so that
  # a broken alpha frame is followed by a keyframe that mends it.
  local keys=(-g 12 -keyint_min 12 -force_key_frames "expr:eq(mod(n,12),0)" -auto-alt-ref 0)
  ff -f lavfi -i "$(src 96x72 25)" -t 1.44 -c:v libvpx -b:v 150k "${keys[@]}" "${exact[@]}" \
    -f ivf "$work/wa.ivf"
  ff -f lavfi -i "testsrc=s=96x72:r=25" -t 1.44 -vf format=gray,format=yuv420p -c:v libvpx \
    -b:v 100k "${keys[@]}" "${exact[@]}" -f ivf "$work/wa_alpha.ivf"
  ff -f lavfi -i "testsrc=s=48x36:r=25" -t 1.44 -vf format=gray,format=yuv420p -c:v libvpx \
    -b:v 100k "${keys[@]}" "${exact[@]}" -f ivf "$work/wa_small.ivf"
  for v in alpha alpha-missing alpha-cut alpha-absurd alpha-other-id; do
    "$writer" $v "w_${v//-/_}.webm" "$work/wa.ivf" "$work/wa_alpha.ivf"
  done
  "$writer" alpha-wrong-size w_alpha_wrong_size.webm "$work/wa.ivf" "$work/wa_small.ivf"
  # The alpha stream's keyframes between the colour's (at 6, 18 and 30, the
  # colour's at 12 and 24): a restart needs a keyframe of both.
  ff -f lavfi -i "testsrc=s=96x72:r=25" -t 1.44 -vf format=gray,format=yuv420p -c:v libvpx \
    -b:v 100k -g 100 -force_key_frames "expr:eq(n,0)+eq(mod(n+6,12),0)" -auto-alt-ref 0 \
    "${exact[@]}" -f ivf "$work/wa_offset.ivf"
  "$writer" alpha w_alpha_offset_keys.webm "$work/wa.ivf" "$work/wa_offset.ivf"
  # The same kinds of file with keyframes every 7 frames.
  ff -f lavfi -i "$(src 96x72 25)" -t 3 -c:v libvpx -b:v 150k -g 7 "${exact[@]}" -f ivf "$work/wk8.ivf"
  ff -f lavfi -i "$(src 160x120 25)" -t 1.2 -c:v libvpx-vp9 -b:v 150k -g 7 -deadline good -cpu-used 4 \
    "${exact[@]}" -f ivf "$work/wk9a.ivf"
  ff -f lavfi -i "$(src 96x72 25)" -t 1.2 -c:v libvpx-vp9 -b:v 150k -g 7 -deadline good -cpu-used 4 \
    "${exact[@]}" -f ivf "$work/wk9b.ivf"
  for v in plain lace-xiph lace-ebml live other-track bad-cues key-flags; do
    "$writer" $v "wk_${v//-/_}.webm" "$work/wk8.ivf"
  done
  "$writer" join wk_size_change.webm "$work/wk9a.ivf" "$work/wk9b.ivf"
}

# --- libwebm's mkvmuxer: cues, seek head, a frame rate, short clusters ------
make_mkvmuxer() {
  ff -f lavfi -i "$(src 128x96 25)" -t 1 -c:v libvpx-vp9 -b:v 150k -deadline good -cpu-used 4 \
    "${exact[@]}" -f ivf "$work/m9.ivf"
  ff -f lavfi -i "$(src 112x80 20)" -t 1 -c:v libvpx -b:v 150k "${exact[@]}" -f ivf "$work/m8.ivf"
  "$remux" "$work/m9.ivf" mkvmuxer_vp9_128x96.webm
  "$remux" "$work/m8.ivf" mkvmuxer_vp8_112x80.webm
  ff -f lavfi -i "$(src 112x80 20)" -t 3 -c:v libvpx -b:v 150k -g 8 "${exact[@]}" -f ivf "$work/m8k.ivf"
  "$remux" "$work/m8k.ivf" mkvmuxer_vp8_keys.webm
}

# --- sound: Opus and Vorbis tracks next to a VP8 picture -------------------
# tone RATE LAYOUT SECONDS: one frequency-modulated tone per channel, so that
# a channel in the wrong place or a sample at the wrong time shows.
tone() {
  local rate=$1 layout=$2 seconds=$3 n i exprs=""
  case $layout in mono) n=1 ;; stereo) n=2 ;; 5.1) n=6 ;; esac
  for ((i = 0; i < n; i++)); do
    exprs+="${exprs:+|}0.25*sin(2*PI*$((300 + 150 * i))*t+$((i + 2))*sin(2*PI*0.$((i + 3))*t))"
  done
  echo "aevalsrc=exprs=$exprs:c=$layout:s=$rate:d=$seconds"
}
make_audio() {
  local pic=(-f lavfi -i "$(src 96x72 25)")
  local vp8=(-c:v libvpx -b:v 100k)
  # name codec rate layout order: video-first (v) or audio-first (a)
  local fixture name codec rate layout order enc
  for fixture in "a_opus_stereo_48k opus 48000 stereo v" "a_opus_mono_44k opus 44100 mono a" \
              "a_opus_51_48k opus 48000 5.1 v" "a_vorbis_stereo_44k vorbis 44100 stereo a" \
              "a_vorbis_mono_48k vorbis 48000 mono v" "a_vorbis_51_48k vorbis 48000 5.1 v"; do
    read -r name codec rate layout order <<<"$fixture"
    enc=(-c:a libopus -b:a 96k)
    [ "$codec" = vorbis ] && enc=(-c:a libvorbis -q:a 4)
    local maps=(-map 0:v -map 1:a)
    [ "$order" = a ] && maps=(-map 1:a -map 0:v)
    ff "${pic[@]}" -f lavfi -i "$(tone "$rate" "$layout" 1)" "${maps[@]}" -t 1 "${vp8[@]}" \
      "${enc[@]}" "${exact[@]}" "$name.webm"
  done
  # Noise: no stretch of it is like another, so that where a run of it lies
  # on the clock is found to the sample.
  ff "${pic[@]}" -f lavfi -i "anoisesrc=d=2:c=pink:r=48000:a=0.25:seed=7,aformat=channel_layouts=stereo" \
    -map 0:v -map 1:a -t 2 "${vp8[@]}" -c:a libopus -b:a 128k "${exact[@]}" a_opus_noise_48k.webm
  # The sound starts 0.5 s after the picture.
  ff "${pic[@]}" -itsoffset 0.5 -f lavfi -i "$(tone 48000 stereo 1)" -map 0:v -map 1:a -t 1.5 \
    "${vp8[@]}" -c:a libopus -b:a 96k "${exact[@]}" a_opus_late.webm
  # Three Opus packets a block, Xiph-laced, from an Ogg stream; and the same
  # with unknown sizes, cut inside its last sound block.
  ff -f lavfi -i "$(tone 48000 stereo 1.44)" -c:a libopus -b:a 96k "${exact[@]}" "$work/lace.opus"
  "$writer" audio-lace a_opus_laced.webm "$work/w8.ivf" "$work/lace.opus"
  "$writer" audio-truncated a_opus_truncated.webm "$work/w8.ivf" "$work/lace.opus"
  # A Vorbis track whose setup header is damaged.
  "$writer" break-vorbis a_vorbis_bad_private.webm a_vorbis_stereo_44k.webm
}

make_ffmpeg &
make_formats &
make_ffmpeg_keys &
make_mkvmerge &
make_vpxenc &
make_writer &
make_mkvmuxer &
make_alpha &
make_colour &
for job in $(jobs -p); do wait "$job"; done
make_audio  # needs the writer's IVF input

# --- oracles and manifest ----------------------------------------------------
# oracle FILE DECODER [ARGS]: FILE.md5, one line per picture ffmpeg shows, in
# milliseconds, hashing the tight planes of each picture.
oracle() {
  local file=$1 dec=$2
  shift 2
  local log=$work/${file%.webm}.log
  ffmpeg -nostdin -y -c:v "$dec" -i "$file" -map 0:v:0 -copyts -fps_mode passthrough \
    -enc_time_base -1 "$@" -f framemd5 "${file%.webm}.md5" 2>"$log" || {
    cat "$log" >&2
    return 1
  }
}
frames_of() { grep -vc '^#' "$1"; }
probe_colour() { # FILE FIELD
  ffprobe -v error -select_streams v:0 -show_entries stream=$2 -of csv=p=0 "$1"
}
alpha_oracle() {
  local file=$1 dec=$2
  [ "$dec" = libvp9 ] && dec=libvpx-vp9
  [ "$dec" = libvp8 ] && dec=libvpx
  ffmpeg -nostdin -y -v error -c:v "$dec" -i "$file" -map 0:v:0 -copyts -fps_mode passthrough \
    -enc_time_base -1 -pix_fmt yuva420p -f framemd5 "${file%.webm}.yuva.framemd5"
}
header_size() {
  ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$1" |
    tr ',' ' '
}

manifest=$work/manifest.txt
{
  echo "# file codec header_width header_height i420 frames oracle expect"
  echo "# expect: play = every picture equals the oracle; freeze:N = the first N"
  echo "# pictures equal the oracle, then the picture stays; none = opens, never a"
  echo "# picture; setup = the player refuses to open (-10299)"
} >"$manifest"

# row FILE CODEC I420 ORACLE EXPECT [FRAMES [WIDTH HEIGHT]]
row() {
  local file=$1 codec=$2 i420=$3 oracle_file=$4 expect=$5 frames=${6:-}
  local size=${7:+$7 $8}
  [ -n "$size" ] || size=$(header_size "$file" 2>/dev/null || true)
  [ -n "$size" ] || size="0 0"
  [ -n "$frames" ] || frames=$(frames_of "${file%.webm}.md5")
  echo "$file $codec $size $i420 $frames $oracle_file $expect" >>"$manifest"
}

vp8_files="ff_vp8_160x120 ff_vp8_321x241 mkvmerge_vorbis_vp8 vpxenc_vp8_altref
  mkvmuxer_vp8_112x80 w_plain w_late_start w_lace_xiph w_lace_ebml w_lace_fixed
  w_no_duration w_live w_other_track
  ff_vp8_keys vpxenc_vp8_altref_keys mkvmuxer_vp8_keys wk_plain wk_lace_xiph
  wk_lace_ebml wk_live wk_other_track wk_bad_cues wk_key_flags
  a_opus_stereo_48k a_opus_mono_44k a_opus_51_48k a_vorbis_stereo_44k a_vorbis_mono_48k
  a_vorbis_51_48k a_opus_late a_opus_laced a_vorbis_bad_private a_opus_noise_48k"
vp9_files="ff_vp9_160x120 ff_vp9_65x49 mkvmerge_opus_vp9 vpxenc_vp9_superframes
  mkvmuxer_vp9_128x96 ff_vp9_keys mkvmerge_opus_vp9_keys vpxenc_vp9_superframes_keys
  wk_vp9_hidden_frames"
for f in $vp8_files; do
  oracle $f.webm vp8 &
done
for f in $vp9_files; do
  oracle $f.webm vp9 &
done
for f in $convert_formats yuv444p_65x49 yuv422p10le_65x49; do
  oracle ff_vp9_$f.webm vp9 &
done
oracle w_size_change.webm vp9 -autoscale 0 &
alpha_files="ff_vp8_alpha_160x120 ff_vp8_alpha_161x121 ff_vp9_alpha_160x120 ff_vp9_alpha_65x49
  ff_vp9_alpha_altref w_alpha w_alpha_offset_keys"
broken_alpha="w_alpha_missing w_alpha_cut w_alpha_absurd w_alpha_other_id w_alpha_wrong_size"
for f in $alpha_files; do
  codec=vp9
  case $f in ff_vp8_* | w_*) codec=vp8 ;; esac
  oracle $f.webm $codec &
  # ffmpeg's libvpx wrappers decode the alpha stream: Y, U, V and A.
  alpha_oracle $f.webm lib$codec &
done
for f in $colour_files; do
  codec=vp9
  case $f in ff_vp8_*) codec=vp8 ;; esac
  oracle $f.webm $codec &
done
# ffmpeg's conversion to 4:2:0 by averaging, without dithering: raw pictures.
for fmt in $convert_formats yuv444p_65x49 yuv422p10le_65x49; do
  ffmpeg -nostdin -y -v error -c:v vp9 -i ff_vp9_$fmt.webm -map 0:v:0 -sws_flags area \
    -sws_dither none -pix_fmt yuv420p -f rawvideo ff_vp9_$fmt.i420 &
done
oracle wk_size_change.webm vp9 -autoscale 0 &
for job in $(jobs -p); do wait "$job"; done

for f in $vp8_files; do
  case $f in
    w_* | wk_* | a_opus_laced) row $f.webm vp8 1 $f.md5 play "" 96 72 ;;  # corpus_writer's own sizes
    *) row $f.webm vp8 1 $f.md5 play ;;
  esac
done
for f in $vp9_files w_size_change wk_size_change; do
  case $f in
    wk_vp9_hidden_frames) row $f.webm vp9 1 $f.md5 play "" 128 96 ;;
    *) row $f.webm vp9 1 $f.md5 play ;;
  esac
done
for f in $alpha_files $colour_files; do
  case $f in
    ff_vp8_*) row $f.webm vp8 1 $f.md5 play ;;
    w_alpha*) row $f.webm vp8 1 $f.md5 play "" 96 72 ;;
    w_*) row $f.webm vp9 1 $f.md5 play "" 64 48 ;;
    *) row $f.webm vp9 1 $f.md5 play ;;
  esac
done
# The broken alpha files have the colour frames of w_alpha, whole.
for f in $broken_alpha; do
  row $f.webm vp8 1 w_alpha.md5 play 36 96 72
done
for f in $convert_formats yuv444p_65x49 yuv422p10le_65x49; do
  row ff_vp9_$f.webm vp9 0 - none
  rm -f ff_vp9_$f.md5
done
# Broken copies of w_plain: the pictures before the fault match its oracle.
row w_empty_frame.webm vp8 1 w_plain.md5 freeze:14 14
row w_corrupt.webm vp8 1 w_plain.md5 freeze:14 14
row w_truncated.webm vp8 1 w_plain.md5 freeze:35 35
row w_no_clusters.webm vp8 1 - none 0 96 72
row w_codec_prefix.webm vp8 1 - setup 0
row w_zero_width.webm vp8 1 - setup 0

# Sound oracles: ffmpeg's decode of the first audio track (libopus for Opus,
# the same library as the player's; ffmpeg's own Vorbis decoder), 32-bit
# float at the track's rate, and the time of its first sample.
# audio.txt: file codec rate channels first_time oracle expect
audio_manifest=$work/audio.txt
echo "# file codec rate channels first_time oracle expect" >"$audio_manifest"
audio_oracle() { # FILE EXPECT
  local file=$1 expect=$2 base=${1%.webm} codec dec rate channels first
  codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of csv=p=0 "$file")
  dec=libopus
  [ "$codec" = vorbis ] && dec=vorbis
  rate=$(ffprobe -v error -select_streams a:0 -show_entries stream=sample_rate -of csv=p=0 "$file")
  channels=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels -of csv=p=0 "$file")
  first=$(ffprobe -v error -select_streams a:0 -show_frames -read_intervals %+#3 \
    -show_entries frame=pts_time -of csv=p=0 "$file" | awk 'NR == 1')
  # Float, as the decoders make it (libopus in ffmpeg gives 16-bit otherwise).
  ff -c:a $dec -request_sample_fmt flt -i "$file" -map 0:a:0 -f f32le "$base.f32"
  echo "$file $codec $rate $channels $first $base.f32 $expect" >>"$audio_manifest"
}
for f in a_opus_stereo_48k a_opus_mono_44k a_opus_51_48k a_vorbis_stereo_44k a_vorbis_mono_48k \
         a_vorbis_51_48k a_opus_late a_opus_laced a_opus_noise_48k mkvmerge_opus_vp9 \
         mkvmerge_vorbis_vp8; do
  audio_oracle $f.webm play
done
# The cut file plays what its whole twin plays, up to the cut.
echo "a_opus_truncated.webm opus 48000 2 0 a_opus_laced.f32 truncated" >>"$audio_manifest"
for f in a_vorbis_bad_private w_other_track ff_vp8_160x120; do
  echo "$f.webm - 0 0 0 - none" >>"$audio_manifest"
done
# Mixed and resampled by ffmpeg (rematrix scaled to full scale, as the
# player mixes), for the format tests: NAME.RATE.CHANNELS.f32.
mixed() { # FILE DECODER RATE LAYOUT CHANNELS
  ff -c:a "$2" -request_sample_fmt flt -i "$1" -map 0:a:0 -af "aresample=$3:ochl=$4:rematrix_maxval=1" -f f32le \
    "${1%.webm}.$3.$5.f32"
}
mixed a_opus_51_48k.webm libopus 48000 stereo 2
mixed a_opus_51_48k.webm libopus 48000 mono 1
mixed a_opus_stereo_48k.webm libopus 48000 mono 1
mixed a_vorbis_mono_48k.webm vorbis 48000 stereo 2
mixed a_vorbis_stereo_44k.webm vorbis 48000 stereo 2
mixed a_opus_stereo_48k.webm libopus 44100 stereo 2
mixed a_opus_stereo_48k.webm libopus 22050 stereo 2
mv "$audio_manifest" audio.txt

mv "$manifest" manifest.txt

# --- the settings' fixtures: extensions.txt ---------------------------------
# file feature reference detail
#   alpha   FILE.yuva.framemd5  -, or opaque:FIRST-LAST (pictures whose alpha plane
#                          is all 255, their colour as the reference's)
#   convert FILE.i420      even or odd (the size, which decides the bound)
#   colour  SPACE          RANGE, as ffprobe names them
ext=$work/extensions.txt
{
  echo "# file feature reference detail"
  for f in $alpha_files; do echo "$f.webm alpha $f.yuva.framemd5 -"; done
  echo "w_alpha_other_id.webm alpha w_alpha.yuva.framemd5 -"
  for f in w_alpha_missing w_alpha_cut w_alpha_absurd; do
    echo "$f.webm alpha w_alpha.yuva.framemd5 opaque:14-23"
  done
  echo "w_alpha_wrong_size.webm alpha w_alpha.yuva.framemd5 opaque:0-35"
  for fmt in $convert_formats; do echo "ff_vp9_$fmt.webm convert ff_vp9_$fmt.i420 even"; done
  for fmt in yuv444p_65x49 yuv422p10le_65x49; do
    echo "ff_vp9_$fmt.webm convert ff_vp9_$fmt.i420 odd"
  done
  for f in $colour_files; do
    echo "$f.webm colour $(probe_colour $f.webm color_space) $(probe_colour $f.webm color_range)"
  done
} >"$ext"
mv "$ext" extensions.txt
rm -rf "$work"
echo "$key" >.stamp
