#!/usr/bin/env bash
# The main job: installs what is missing, builds the release configuration and runs the
# scan driver over the folders given (the home folder when none is given).
# Usage: bash scripts/run.sh [--mode junk|large|dup] [folder ...]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash scripts/install-packages.sh build
cmake --preset run >/dev/null
cmake --build --preset run --target sncli
exec ./build/run/tools/sncli "$@"
