#!/usr/bin/env bash
# The client executable, run end to end under Xvfb with the simulated meter in place of hidapi:
#
#   tests/e2e/run_e2e.sh BUILD/app/meterclient BUILD/tests/simmeter/libsimmeter_preload.so OUTPUT_FOLDER
#   tests/e2e/run_e2e.sh --wine PREFIX [--notices SENDER.exe] \
#       BUILD/meterclient/meterclient.exe BUILD/tests/simmeter/libhidapi.dll OUTPUT_FOLDER
#
# The second form runs the Windows build under Wine (see e2e_meterclient.py). Needs the Debian
# packages of `scripts/setup-debian --tests` (and Wine for the second form); a missing one fails
# the run with its name. The run's logs and screenshots stay in OUTPUT_FOLDER.
set -euo pipefail

options=()
while [ $# -gt 0 ]; do
    case "$1" in
    --wine | --notices) options+=("$1" "$2"); shift 2 ;;
    *) break ;;
    esac
done
if [ $# -ne 3 ]; then
    echo "usage: $0 [--wine PREFIX [--notices SENDER]] METERCLIENT SIMMETER OUTPUT_FOLDER" >&2
    exit 2
fi
client=$1
simmeter=$2
out=$3
here=$(cd "$(dirname "$0")" && pwd)
# Debian's own python3: the one on PATH may be another without Debian's python3-xlib and python3-pil.
python=/usr/bin/python3

missing=()
need_command() { command -v "$1" >/dev/null 2>&1 || missing+=("$2 (for $1)"); }
need_command xvfb-run xvfb
need_command Xvfb xvfb
need_command xauth xauth
need_command xdotool xdotool
need_command ldd libc-bin
if [[ " ${options[*]} " == *" --wine "* ]]; then
    need_command wine wine
fi
if [ -x "$python" ]; then
    "$python" -c 'import Xlib' 2>/dev/null || missing+=("python3-xlib (for $python's Xlib)")
    "$python" -c 'from PIL import ImageGrab' 2>/dev/null || missing+=("python3-pil (for $python's PIL)")
else
    missing+=("python3 (for $python)")
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "e2e_meterclient: FAILED: missing Debian packages:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    echo "install them with scripts/setup-debian --tests" >&2
    exit 1
fi

mkdir -p "$out"
# A screen of its own for each run (-a), larger than the window; Xvfb's messages go to xvfb.log.
exec xvfb-run -a -e "$out/xvfb.log" -s "-screen 0 1280x900x24 -dpi 96 -nolisten tcp" \
    "$python" "$here/e2e_meterclient.py" "${options[@]}" --client "$client" --preload "$simmeter" --out "$out"
