#!/usr/bin/env bash
# Times the command-line converter on the bench workbook saved as .xls (65,000 rows x 10
# columns, the most a BIFF8 sheet holds comfortably) and checks the targets: median wall time
# <= 0.25 s, peak RSS <= 64 MiB on 2 cores, and the median over the runs of our wall time over
# the floor's (bench/inflate_floor: gathering the Workbook stream and walking its records, nothing
# else; the two take turns) <= 1.5 (FLOOR_RATIO). The same workbook as .xlsx is timed in the same
# run for the ratio, and both CSV files must be identical.
# Exits 1 when a target is missed, 2 when a step fails.
#
# Needs LibreOffice (libreoffice-calc-nogui) once, to save the generated .xlsx as .xls; the
# result is cached in bench/out/.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C  # a point in $EPOCHREALTIME and in the figures

ROWS=65000
RUNS=${RUNS:-5}
BUILD=${BENCH_BUILD_DIR:-build-bench}
PYTHON=${PYTHON:-/usr/bin/python3}
OUT=bench/out
mkdir -p "$OUT"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCARROWIND_BUILD_GUI=OFF \
      -DCARROWIND_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target carrowind-cli inflate_floor >"$OUT/build.log" 2>&1 || { cat "$OUT/build.log" >&2; exit 2; }
CLI=$BUILD/bin/carrowind-cli
FLOOR=$BUILD/bin/inflate_floor
FLOOR_RATIO=${FLOOR_RATIO:-1.5}

XLSX=$OUT/bench-$ROWS.xlsx
XLS=$OUT/bench-$ROWS.xls
if [ ! -f "$XLSX" ] || [ bench/make_bench_workbook.py -nt "$XLSX" ]; then
    "$PYTHON" bench/make_bench_workbook.py "$ROWS" "$XLSX"
fi
if [ ! -f "$XLS" ] || [ "$XLSX" -nt "$XLS" ]; then
    command -v soffice >/dev/null || { echo "run_xls_bench: soffice is needed to make $XLS" >&2; exit 2; }
    profile=$(mktemp -d)
    soffice --headless "-env:UserInstallation=file://$profile" --convert-to xls --outdir "$OUT" "$XLSX" >/dev/null
    rm -rf "$profile"
fi

# median_of FILE: prints "median_seconds peak_kib floor_median pair_ratio_median" over RUNS runs
# after one warm-up, each run of the converter after one of the floor.
# command...: runs it under /usr/bin/time for its peak RSS (KiB, into $report); LAST_WALL gets its
# wall time to the 0.1 ms, as time's own hundredths are too coarse for a floor of 0.03 s.
timed() {
    local start=$EPOCHREALTIME
    /usr/bin/time -f "%M" -o "$report" "$@" >/dev/null || exit 2
    LAST_WALL=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
}

median_of() {
    local book=$1 walls=() floors=() ratios=() rss=0 kib report="$OUT/time-xls.txt"
    "$CLI" "$book" >/dev/null
    for ((i = 1; i <= RUNS; i++)); do
        timed "$FLOOR" "$book"
        floors+=("$LAST_WALL")
        timed "$CLI" "$book"
        walls+=("$LAST_WALL")
        kib=$(<"$report")
        ratios+=("$(awk -v a="${walls[-1]}" -v b="${floors[-1]}" 'BEGIN { print (b > 0 ? a / b : 0) }')")
        ((kib > rss)) && rss=$kib
    done
    med() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
    echo "$(med "${walls[@]}") $rss $(med "${floors[@]}") $(med "${ratios[@]}")"
}

read -r xls_wall xls_kib xls_floor xls_ratio < <(median_of "$XLS")
cp "$OUT/bench-$ROWS-Data.csv" "$OUT/bench-$ROWS-Data.xls.csv"
read -r xlsx_wall xlsx_kib xlsx_floor xlsx_ratio < <(median_of "$XLSX")
cmp -s "$OUT/bench-$ROWS-Data.csv" "$OUT/bench-$ROWS-Data.xls.csv" || { echo "run_xls_bench: the CSV files differ" >&2; exit 2; }

echo "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
echo ".xls : median ${xls_wall} s, peak RSS $((xls_kib / 1024)) MiB; floor ${xls_floor} s, ours / floor x${xls_ratio} (median of $RUNS pairs)"
echo ".xlsx: median ${xlsx_wall} s, peak RSS $((xlsx_kib / 1024)) MiB; zlib floor ${xlsx_floor} s, ours / floor x${xlsx_ratio}"
awk -v a="$xls_wall" -v b="$xlsx_wall" 'BEGIN { if (b > 0) printf ".xls / .xlsx time ratio: %.2f\n", a / b }'
awk -v t="$xls_wall" 'BEGIN { exit !(t <= 0.25) }' || { echo "run_xls_bench: over 0.25 s" >&2; exit 1; }
((xls_kib <= 64 * 1024)) || { echo "run_xls_bench: over 64 MiB" >&2; exit 1; }
awk -v r="$xls_ratio" -v t="$FLOOR_RATIO" 'BEGIN { exit !(r <= t) }' || { echo "run_xls_bench: over ${FLOOR_RATIO}x the floor" >&2; exit 1; }
echo "targets met"
