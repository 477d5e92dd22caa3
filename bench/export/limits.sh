#!/usr/bin/env bash
# The export under an address-space limit: `scx_driver DOC --pdf OUT` (or OUTPUT=--print) run
# under `prlimit --as=` each limit, several times, each in a folder of its own.
#
#   bench/export/limits.sh BIN_DIR WORK_DIR [PAGES] [LIMITS_MB] [RUNS] [TIMEOUT_S]
#
# PAGES default "100 1000" (prose documents by make_docs.py), LIMITS_MB "300 400 500 0" (0: no
# limit), RUNS 3, TIMEOUT_S 900 (a run still going then counts as a hang and is killed).
# One line per run: pages, limit, outcome (ok: the PDF passes qpdf --check; memory: the memory
# message and no file; crash: killed by a signal; hang: the timeout; fail: anything else), wall
# and cpu seconds, peak RSS in MB, PDF MB, the files left beside the target, the load average.
# limits-results.md holds the figures of one such measurement.
set -uo pipefail
bin=$(cd "$1" && pwd)
work=$2
sizes=${3:-100 1000}
limits=${4:-300 400 500 0}
runs=${5:-3}
limit_s=${6:-900}
output=${OUTPUT:---pdf}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../../data" && pwd)
mkdir -p "$work"
work=$(cd "$work" && pwd)

printf "%-6s %6s %-8s %8s %8s %7s %7s %5s %5s\n" pages limit outcome wall_s cpu_s rss_mb pdf_mb left load |
  tee -a "$work/limits.txt"
for n in $sizes; do
  doc="$work/prose-$n.txt"
  [ -f "$doc" ] || /usr/bin/python3 "$here/make_docs.py" "$work" "$src" prose "$n"
  for mb in $limits; do
    for ((r = 0; r < runs; r++)); do
      dir="$work/run-$n-$mb-$r"
      rm -rf "$dir"
      mkdir -p "$dir"
      limit=()
      [ "$mb" != 0 ] && limit=(prlimit --as=$((mb * 1024 * 1024)))
      load=$(cut -d' ' -f1 /proc/loadavg)
      timeout -k 10 "$limit_s" /usr/bin/time -v -o "$dir/time.txt" "${limit[@]}" "$bin/scx_driver" "$doc" \
        "$output" "$dir/out.pdf" --program-folder "$work/prog" >/dev/null 2>"$dir/err.txt"
      rc=$?
      if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
        outcome=hang
      elif grep -q "terminated by signal" "$dir/time.txt"; then
        outcome=crash
      elif [ "$rc" = 0 ] && [ -f "$dir/out.pdf" ] && qpdf --check "$dir/out.pdf" >/dev/null 2>&1; then
        outcome=ok
      elif [ "$rc" != 0 ] && grep -q "памяти" "$dir/err.txt" && [ ! -f "$dir/out.pdf" ]; then
        outcome=memory
      else
        outcome=fail
      fi
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$dir/time.txt")
      cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$dir/time.txt")
      rss=$(awk -F': ' '/Maximum resident/ {print int($2/1024)}' "$dir/time.txt")
      [ "$outcome" = hang ] && wall=">$limit_s" cpu= rss= # killed: no figures of its own
      pdf=0
      [ -f "$dir/out.pdf" ] && pdf=$(( $(stat -c %s "$dir/out.pdf") / 1048576 ))
      left=$(find "$dir" -mindepth 1 ! -name out.pdf ! -name time.txt ! -name err.txt | wc -l)
      printf "%-6s %6s %-8s %8s %8s %7s %7s %5s %5s\n" "$n" "${mb/#0/none}" "$outcome" "${wall:--}" "${cpu:--}" \
        "${rss:--}" "$pdf" "$left" "$load" | tee -a "$work/limits.txt"
      [ "$outcome" = ok ] && rm -f "$dir/out.pdf"
    done
  done
done
