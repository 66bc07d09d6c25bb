#!/usr/bin/env bash
# Secret shapes across the file types, through `tolvar hook` and `tolvar ci`;
# see secret_shapes.py. Usage: secret_shapes.sh <path to tolvar>
set -eu
exec python3 "$(dirname "${BASH_SOURCE[0]}")/secret_shapes.py" "$1"
