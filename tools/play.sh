#!/usr/bin/env bash
# Sets up, builds the game and its default data, and starts a race on the default track (with no
# display, under a virtual X server, saving pictures of it).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRUN_TESTS=OFF -DKESTRUN_BENCH=OFF >/dev/null
cmake --build build
# The build writes the game data (zzzz.vok and the default track) beside the program, which is
# where the game looks when KQ_HOME names no other data folder.
unset KQ_HOME
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/kestrun --track hollow "$@"
fi
# No display: the same race under a virtual X server, in a window of its own user folder, for
# 20 seconds; its frames go through the video stream into a few pictures in the build folder.
echo "No display: racing 20 s under Xvfb and saving pictures of it into build/play/" >&2
rm -rf build/play
mkdir -p build/play/home/Kestrun
printf 'video_mode=Windowed\nxres=640\nyres=480\n' > build/play/home/Kestrun/config
export XDG_DATA_HOME="$PWD/build/play/home" LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy
export TORV_OPTIONS="[messagebox:no]"
xvfb-run -a -s "-screen 0 640x480x24" timeout -s TERM 20 build/kestrun --track hollow \
  --lock-fps 30 --nosound --record-video "$@" > build/play/frames.ppm || [ $? -eq 124 ]
build/ppmframes build/play/frame 60 < build/play/frames.ppm
echo "Pictures: build/play/frame*.png; the whole video: build/play/frames.ppm" \
  "(ffmpeg -f image2pipe -c:v ppm -framerate 30 -i build/play/frames.ppm race.mp4)" >&2
