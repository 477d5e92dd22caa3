#!/usr/bin/env bash
# Export benchmark: the whole process `scx_driver DOC --pdf OUT` measured from outside.
#
#   bench/export/run.sh BIN_DIR WORK_DIR [KINDS] [PAGES] [RUNS] [TASKSET_CPUS]
#   OUTPUT=--print bench/export/run.sh ...   (the print job that writes a PDF file instead)
#
# BIN_DIR holds scx_driver (a Release build's bin/); WORK_DIR receives the documents (made once by
# make_docs.py), the PDFs and results.txt. KINDS default "prose pictures tables", PAGES
# "1 30 100 300", RUNS 3. TASKSET_CPUS (e.g. 0,1) pins the process to those cores.
# Prints one line per document: kind, pages, then the medians of wall seconds, cpu seconds
# (user + system), peak RSS in MB and PDF bytes a page, with the load average at the start.
set -euo pipefail
bin=$(cd "$1" && pwd)
work=$2
kinds=${3:-prose pictures tables}
sizes=${4:-1 30 100 300}
runs=${5:-3}
cpus=${6:-}
output=${OUTPUT:---pdf}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
src=$(cd "$here/../../data" && pwd)
pin=()
[ -n "$cpus" ] && pin=(taskset -c "$cpus")

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf "%-9s %6s %8s %8s %8s %10s %6s\n" kind pages wall_s cpu_s rss_mb bytes/page load
for kind in $kinds; do
  for n in $sizes; do
    doc="$work/$kind-$n.txt"
    [ -f "$doc" ] || /usr/bin/python3 "$here/make_docs.py" "$work" "$src" "$kind" "$n"
    load=$(cut -d' ' -f1 /proc/loadavg)
    : >"$work/runs.txt"
    for ((r = 0; r < runs; r++)); do
      out="$work/$kind-$n.pdf"
      rm -f "$out"
      /usr/bin/time -v -o "$work/time.txt" "${pin[@]}" "$bin/scx_driver" "$doc" "$output" "$out" \
        --program-folder "$work/prog" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt"; exit 1; }
      wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,t,":"); s=0; for(i=1;i<=n;i++) s=s*60+t[i]; print s}' "$work/time.txt")
      cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u+s}' "$work/time.txt")
      rss=$(awk -F': ' '/Maximum resident/ {print int($2/1024)}' "$work/time.txt")
      pages=$(pdfinfo "$out" | awk '/^Pages:/ {print $2}')
      bytes=$(stat -c %s "$out")
      echo "$wall $cpu $rss $((bytes / pages)) $pages" >>"$work/runs.txt"
    done
    pages=$(awk 'NR==1 {print $5}' "$work/runs.txt")
    printf "%-9s %6s %8s %8s %8s %10s %6s\n" "$kind" "$pages" \
      "$(cut -d' ' -f1 "$work/runs.txt" | median)" "$(cut -d' ' -f2 "$work/runs.txt" | median)" \
      "$(cut -d' ' -f3 "$work/runs.txt" | median)" "$(cut -d' ' -f4 "$work/runs.txt" | median)" "$load" |
      tee -a "$work/results.txt"
  done
done
