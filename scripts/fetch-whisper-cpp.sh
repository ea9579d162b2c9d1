#!/usr/bin/env bash
# Builds whisper-server into binaries/ and fetches the default speech model into
# binaries/models/, where the program run from the source tree looks for both (with the
# Debian packages the build needs). The same steps the run and test commands take.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/bootstrap" --for-build
exec bash "$ROOT/scripts/bootstrap" --only-server
