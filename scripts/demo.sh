#!/usr/bin/env bash
# The demo. Until the agent can act on a document it shows the agent's help.
set -euo pipefail
BUILD=${1:-build}
"$BUILD/apps/agent/vorn-agent" --help
