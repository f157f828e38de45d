#!/usr/bin/env bash
# Runs `npm ci` when node_modules is missing or older than package-lock.json.
# npm ci writes node_modules/.package-lock.json, which serves as the stamp.
set -euo pipefail
cd "$(dirname "$0")/.."
stamp=node_modules/.package-lock.json
if [ -f "$stamp" ] && [ ! package-lock.json -nt "$stamp" ] && [ ! package.json -nt "$stamp" ]; then
  exit 0
fi
echo "npm ci (node_modules missing or stale)"
npm ci --no-audit --no-fund --loglevel=error
touch "$stamp"
