# Sourced by the scripts that run the program with its map on a virtual display:
# the program's folders under $work, a trace of its steps, no sound, and the
# map view's browser as it must run here.
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
export KAMVOR_TRACE=1 KAMVOR_AUDIO_SINK=fakesink
# The map view's browser runs as root here and has no GPU.
export QTWEBENGINE_DISABLE_SANDBOX=1 QTWEBENGINE_CHROMIUM_FLAGS="--disable-gpu --disable-background-networking"
export XDG_CACHE_HOME="$work/cache"
unset QT_QPA_PLATFORM
