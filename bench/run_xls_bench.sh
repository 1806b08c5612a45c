#!/usr/bin/env bash
# Times the command-line converter on the bench workbook saved as .xls (65,000 rows x 10
# columns, the most a BIFF8 sheet holds comfortably) and checks the targets: median wall time
# <= 0.25 s and peak RSS <= 64 MiB on 2 cores. The same workbook as .xlsx is timed in the same
# run for the ratio, and both CSV files must be identical.
# Exits 1 when a target is missed, 2 when a step fails.
#
# Needs LibreOffice (libreoffice-calc-nogui) once, to save the generated .xlsx as .xls; the
# result is cached in bench/out/.
set -euo pipefail
cd "$(dirname "$0")/.."

ROWS=65000
RUNS=${RUNS:-5}
BUILD=${BENCH_BUILD_DIR:-build-bench}
PYTHON=${PYTHON:-/usr/bin/python3}
OUT=bench/out
mkdir -p "$OUT"

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCARROWIND_BUILD_GUI=OFF \
      -DCARROWIND_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" --target carrowind-cli >"$OUT/build.log" 2>&1 || { cat "$OUT/build.log" >&2; exit 2; }
CLI=$BUILD/bin/carrowind-cli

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

# median_of FILE: prints "median_seconds peak_kib" over RUNS runs after one warm-up.
median_of() {
    local book=$1 walls=() rss=0 report="$OUT/time-xls.txt"
    "$CLI" "$book" >/dev/null
    for ((i = 1; i <= RUNS; i++)); do
        /usr/bin/time -f "%e %M" -o "$report" "$CLI" "$book" >/dev/null || exit 2
        read -r wall kib <"$report"
        walls+=("$wall")
        ((kib > rss)) && rss=$kib
    done
    printf '%s\n' "${walls[@]}" | sort -n | awk -v rss="$rss" '{a[NR]=$1} END {print a[int((NR+1)/2)], rss}'
}

read -r xls_wall xls_kib < <(median_of "$XLS")
cp "$OUT/bench-$ROWS-Data.csv" "$OUT/bench-$ROWS-Data.xls.csv"
read -r xlsx_wall xlsx_kib < <(median_of "$XLSX")
cmp -s "$OUT/bench-$ROWS-Data.csv" "$OUT/bench-$ROWS-Data.xls.csv" || { echo "run_xls_bench: the CSV files differ" >&2; exit 2; }

echo ".xls : median ${xls_wall} s, peak RSS $((xls_kib / 1024)) MiB"
echo ".xlsx: median ${xlsx_wall} s, peak RSS $((xlsx_kib / 1024)) MiB"
awk -v a="$xls_wall" -v b="$xlsx_wall" 'BEGIN { if (b > 0) printf ".xls / .xlsx time ratio: %.2f\n", a / b }'
awk -v t="$xls_wall" 'BEGIN { exit !(t <= 0.25) }' || { echo "run_xls_bench: over 0.25 s" >&2; exit 1; }
((xls_kib <= 64 * 1024)) || { echo "run_xls_bench: over 64 MiB" >&2; exit 1; }
echo "targets met"
