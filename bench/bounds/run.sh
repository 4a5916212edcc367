#!/bin/sh
# Time and peak memory of "/render" on the crafted and large documents of tools/hostile_docs, one
# fresh process per file (bench/session's session_open under /usr/bin/time). Not a test: figures
# depend on the machine and its load.
#
#   ZAZA_BUILD_DIR=build bench/bounds/run.sh [NAME...]
#
# BOUNDS_TIMEOUT (seconds, default 120) and BOUNDS_MEMORY (KiB of address space, default 6 GiB)
# bound a build without the caps, so that a runaway file cannot take the machine down;
# BOUNDS_DOCS_TOOL names another make-hostile-docs (to run an older build on the same files).
set -eu
build=${ZAZA_BUILD_DIR:-build}
timeout_s=${BOUNDS_TIMEOUT:-120}
memory_kb=${BOUNDS_MEMORY:-6291456}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"${BOUNDS_DOCS_TOOL:-$build/bin/make-hostile-docs}" "$dir" "$@" >/dev/null
printf '%-24s %8s %9s %7s %s\n' file seconds peak_MiB pages answer
for f in "$dir"/*.docx; do
  name=$(basename "$f" .docx)
  out=$( (ulimit -v "$memory_kb"; /usr/bin/time -f 'TIME %e %M' timeout "$timeout_s" \
           "$build/bench/session_open" "$f") 2>&1 || true)
  t=$(printf '%s\n' "$out" | sed -n 's/^TIME \([0-9.]*\) \([0-9]*\)$/\1 \2/p' | tail -1)
  secs=${t% *}
  peak=$(( ${t#* } / 1024 ))
  json=$(printf '%s\n' "$out" | grep '^{' | tail -1 || true)
  if [ -z "$json" ]; then
    if [ "${secs%.*}" -ge "$timeout_s" ]; then answer="no answer in ${timeout_s} s"; else answer="died (memory)"; fi
    pages=-
  else
    pages=$(printf '%s' "$json" | sed -n 's/.*"pageCount":\([0-9]*\).*/\1/p')
    status=$(printf '%s' "$json" | sed -n 's/.*"status":\([0-9]*\).*/\1/p')
    answer="$status"
    case "$json" in *'"loadNotice":true'*) answer="$status, shown in part" ;; esac
    [ -n "$pages" ] || pages=-
  fi
  printf '%-24s %8s %9s %7s %s\n' "$name" "$secs" "$peak" "$pages" "$answer"
done
