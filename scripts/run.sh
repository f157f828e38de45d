#!/usr/bin/env bash
# Starts the program. Until the viewer window exists this shows what is built.
set -euo pipefail
build=${1:-build}
cli="$build/src/cli/kamvor-cli"
echo "Kamvor Viewer: the viewer window is not built yet."
echo "Built so far: $cli, the headless driver of the core."
echo
"$cli" --help
