#!/usr/bin/env bash
# Renders the sample exposure chart through the OpenCL bundle, as an OFX host
# would on its own OpenCL queue: once with false colours, once with clipping
# indication; then as a camera stream through a demo camera profile that
# inverts the colours. Installs the packages, configures and builds what it
# needs first.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$jobs" \
  --target ofx-host velmarin-exposure-chart velmarin-profile-fixture VelmarinMonitorOpenCL_x86_64_v7

bundle=build/bundles/VelmarinMonitorOpenCL_x86_64_v7.ofx.bundle
# The plug-in keeps its user container (compiled OpenCL programs) in the build
# folder rather than in the user's data folder.
export VELMARIN_USER_LOCAL="$PWD/build/demo-user-local"

mkdir -p demo
build/bin/velmarin-exposure-chart demo/exposure_chart.exr
build/bin/ofx-host render "$bundle" --opencl --input demo/exposure_chart.exr \
  --output demo/false_colors.png --set falseColorEnabled=1
build/bin/ofx-host render "$bundle" --opencl --input demo/exposure_chart.exr \
  --output demo/clipping.png --set clippingColorsEnabled=1

# The camera profile: a generated key and a container holding the demo
# profiles, both in a temporary folder that goes at exit. The key reaches the
# plug-in through its variable for that one command and is never printed.
profiles=$(mktemp -d)
trap 'rm -rf "$profiles"' EXIT
container="$profiles/velmarin/org.velmarin.monitor.v7"
build/bin/velmarin-profile-fixture key "$profiles/profile_lut.key"
build/bin/velmarin-profile-fixture camera-container "$container" "$profiles/profile_lut.key"
VELMARIN_USER_LOCAL="$profiles" \
  VELMARIN_PROFILE_LUT_KEY="$(od -An -v -tx1 "$profiles/profile_lut.key" | tr -d ' \n')" \
  build/bin/ofx-host render "$bundle" --opencl --input demo/exposure_chart.exr \
  --output demo/camera_profile.png --set inputSource=camera --set inputFormatId=demo-invert

echo "Exposure chart:        $PWD/demo/exposure_chart.exr"
echo "False colours:         $PWD/demo/false_colors.png"
echo "Clipping indication:   $PWD/demo/clipping.png"
echo "Camera profile:        $PWD/demo/camera_profile.png"
