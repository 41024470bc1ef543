#!/bin/sh
# Copy To beside cp -rn + sync -f, whole processes, in turn: A B A B ...
#   bench/export/copy-rounds.sh SOURCES WORK ROUNDS fresh|reuse BIN [BIN ...]
# Each BIN is an ExportBenchmark (several: trees compared in the same rounds); SOURCES is written
# once by `ExportBenchmark copy-sources`. One warm-up round first, then ROUNDS counted rounds;
# a round runs each BIN's `copy-into`, then the reference. Each line gives the copy's own figure,
# the whole process (with its user and kernel CPU) and the 1-minute load.
# reuse: every side copies into the same folder each round, removing its last copy first and
# flushing that removal (the figures recorded before; they carry the removal's cost, below).
# fresh: every run copies into a folder of its own under WORK, removed only at the end. On an
# ext4 without a journal, inodes freed in the last minute (longer while their table block is
# unwritten) are passed over one by one when new files are made, so a copy made right after the
# last run's copy was removed pays for that removal in kernel time. Needs the sources' size per
# run.
set -eu
sources=$1 work=$2 rounds=$3 mode=$4
shift 4
mkdir -p "$work"
# The reference as one process, so that its CPU is timed with it.
reference='rm -rf "$2" && sync -f "$1" && s=$(date +%s.%N) && mkdir "$2" && cp -rn "$1"/. "$2" &&
           sync -f "$2" && echo "$s $(date +%s.%N)" | awk "{ printf \"cp -rn + sync: %.2f s\n\", \$2 - \$1 }"'
whole() {
    s=$(date +%s.%N)
    /usr/bin/time -f "  user %U s, sys %S s" "$@"
    echo "$s $(date +%s.%N) $(cut -d' ' -f1 /proc/loadavg)" | awk '{ printf "  whole %.2f s, load %s\n", $2 - $1, $3 }'
}
echo "load before: $(cat /proc/loadavg)"
for round in $(seq 0 "$rounds"); do
    [ "$round" -eq 0 ] && echo "warm-up" || echo "round $round"
    suffix=""
    [ "$mode" = fresh ] && suffix="-$round"
    side=0
    for bin in "$@"; do
        side=$((side + 1))
        printf '%s: ' "$bin"
        whole "$bin" copy-into "$sources" "$work/ovelmere$side$suffix"
    done
    whole sh -c "$reference" sh "$sources" "$work/cp$suffix"
done
echo "load after: $(cat /proc/loadavg)"
rm -rf "$work"/ovelmere* "$work"/cp*
