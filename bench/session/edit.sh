#!/usr/bin/env bash
# "/edit" of a letter on generated reports of 100 and 1000 pages (bench/pages_peer/make_docs.py):
# each edit laid out whole (ZAZA_WHOLE_LAYOUT=1 ZAZA_NO_PARA_MEMO=1, as before) and taking up the
# layout of the edit before, interleaved, RUNS of each, one fresh process a run; prints the
# session_edit line of every run with the load average. Not a test: a report, a few minutes.
#   ZAZA_BUILD_DIR=build [ZAZA_LETTERS=5] bench/session/edit.sh [RUNS] [SIZES...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-2}
letters=${ZAZA_LETTERS:-5}
shift || true
sizes=("${@:-100 1000}")
read -r -a sizes <<<"${sizes[*]}"
tool=$build/bench/session_edit
[ -x "$tool" ] || { echo "edit.sh: $tool is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-edit.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/pages_peer/make_docs.py" "$work" "${sizes[@]}" >/dev/null
printf '%s processors\n' "$(nproc)"
for i in $(seq "$runs"); do
  for n in "${sizes[@]}"; do
    f=$work/report_${n}p.docx
    printf 'whole  load %s %s\n' "$(cut -d' ' -f1 /proc/loadavg)" "$(ZAZA_WHOLE_LAYOUT=1 ZAZA_NO_PARA_MEMO=1 "$tool" "$f" "$letters")"
    printf 'taken  load %s %s\n' "$(cut -d' ' -f1 /proc/loadavg)" "$("$tool" "$f" "$letters")"
  done
done
