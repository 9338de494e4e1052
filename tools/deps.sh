#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need; quick when all are there.
set -euo pipefail
packages=(cmake make g++ qt6-base-dev qt6-base-dev-tools qt6-multimedia-dev libgl-dev
          dpf-plugins-vst zam-plugins lsp-plugins-vst amsynth dragonfly-reverb-vst
          clang clang-format libclang-rt-14-dev xvfb xauth
          desktop-file-utils appstream shared-mime-info xdg-utils libfile-mimeinfo-perl man-db
          dpkg-dev file parallel time)
# What the sound features, the target reader and the search are built on, and the match
# window's chart (Qt Charts needs the OpenGL development files to be found by CMake).
packages+=(libebur128-dev libfftw3-dev libaubio-dev libeigen3-dev libsndfile1-dev
           libsamplerate0-dev qt6-charts-dev libqt6opengl6-dev)
# The package check and a plug-in with threads of its own that the tests render.
packages+=(lintian zynaddsubfx-vst)
# What bench_search measures the sound match's search against (optional at build time).
packages+=(libnlopt-cxx-dev)
# Driving the window under Xvfb as a user does, and its screenshots.
packages+=(xdotool)
packages+=(imagemagick)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# Another apt-get or an unattended upgrade may hold the dpkg lock on a busy machine: wait for it.
lock=(-o DPkg::Lock::Timeout=300)
$sudo apt-get "${lock[@]}" update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends \
    "${missing[@]}"
