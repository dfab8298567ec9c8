#!/usr/bin/env bash
# Installs what the project needs, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc 2>/dev/null || echo 2)
cmake --preset default >/dev/null
cmake --build --preset default --parallel "$jobs"
# A test that fails is run once more before it counts: on a fresh clone the
# OpenCL runtime compiles each kernel into its shared cache on first launch,
# and a crash has been seen there (once in many runs) while parallel test
# processes did so. A test that fails twice still fails the run.
ctest --preset default --parallel "$jobs" --repeat until-pass:2
