#!/usr/bin/env bash
# Times the command-line converter on a generated ten-column workbook, as .xlsx, .ods and .xlsb,
# and checks the targets:
#   200,000 rows: median wall time (xlsx) <= 2.5x that of the inflate floor (bench/inflate_floor:
#   inflating the sheet XML and counting its cells, nothing else), the two taking turns in the
#   same run; 2 s (ods); no more than the xlsx one of the same run (xlsb); peak RSS <= 64 MiB;
#   1,000,000 rows: peak RSS still <= 64 MiB and no more than 25% above the 200,000-row figure,
#   because rows are streamed and memory must not grow with them.
# It also prints how the other formats' figures compare with the xlsx ones of the same run.
# Exits 1 when a target is missed, 2 when the converter fails or writes a wrong line count.
#
#   bench/run_bench.sh            # ROWS=200000 and 5x that
#   ROWS=50000 bench/run_bench.sh # a quicker look; targets are still checked
#   FORMATS=ods bench/run_bench.sh  # one format only
#
# Builds a Release converter in build-bench/ (incremental), caches the workbooks under
# bench/out/ (regenerated when the generator changes), and runs each size once to warm the
# file cache and then RUNS times under /usr/bin/time -v.
set -euo pipefail
cd "$(dirname "$0")/.."

ROWS=${ROWS:-200000}
BIG_ROWS=$((ROWS * 5))
RUNS=${RUNS:-5}
BUILD=${BENCH_BUILD_DIR:-build-bench}
PYTHON=${PYTHON:-/usr/bin/python3}
OUT=bench/out
FORMATS=${FORMATS:-xlsx ods xlsb}
declare -A TIME_TARGET=([ods]=2)  # xlsx: the floor's median times FLOOR_RATIO; xlsb: the xlsx median
FLOOR_RATIO=${FLOOR_RATIO:-2.5}
XLSB_WRITER=tests/fixtures/make_xlsb_fixtures.py
RSS_TARGET_MIB=64
RSS_GROWTH_LIMIT=1.25
COLUMNS_PER_ROW=10

[ -x /usr/bin/time ] || { echo "run_bench: /usr/bin/time is missing (Debian package 'time'; scripts/setup installs it)" >&2; exit 2; }
mkdir -p "$OUT"

echo "== building the Release converter in $BUILD"
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCARROWIND_BUILD_GUI=OFF \
      -DCARROWIND_BUILD_TESTS=OFF -DCMAKE_CXX_FLAGS="" >/dev/null
if ! cmake --build "$BUILD" --target carrowind-cli inflate_floor >"$OUT/build.log" 2>&1; then
    cat "$OUT/build.log" >&2
    echo "run_bench: the Release build failed" >&2
    exit 2
fi
CLI=$BUILD/bin/carrowind-cli
FLOOR=$BUILD/bin/inflate_floor

workbook_for() {  # rows format -> path of the cached workbook, generated when missing or stale
    local rows=$1 book="$OUT/bench-$1.$2"
    if [ "$2" = xlsb ]; then
        # Our own generator writes the binary twin of the xlsx workbook.
        local source
        source=$(workbook_for "$rows" xlsx)
        if [ ! -f "$book" ] || [ "$source" -nt "$book" ] || [ "$XLSB_WRITER" -nt "$book" ]; then
            echo "== writing its binary twin $book" >&2
            "$PYTHON" "$XLSB_WRITER" convert "$source" "$book" >&2
        fi
    elif [ ! -f "$book" ] || [ bench/make_bench_workbook.py -nt "$book" ]; then
        echo "== generating $book (once; takes a while for large sizes)" >&2
        "$PYTHON" bench/make_bench_workbook.py "$rows" "$book" >&2
    fi
    echo "$book"
}

wall_of() { awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); s = 0; for (j = 1; j <= n; j++) s = s * 60 + p[j]; print s }' "$1"; }

# measure ROWS FORMAT: sets WALL_BEST, WALL_MEDIAN (seconds), RSS_MIB (largest peak of the runs),
# and for xlsx FLOOR_MEDIAN, the floor's median, timed in turn with the converter.
measure() {
    local rows=$1 format=$2 book csv report walls=() floors=() rss_kib=0
    book=$(workbook_for "$rows" "$format")
    csv="${book%.*}-Data.csv"
    report="$OUT/time-$rows-$format.txt"
    "$CLI" "$book" >/dev/null  # warm-up
    for ((i = 1; i <= RUNS; i++)); do
        if [ "$format" = xlsx ]; then
            if ! /usr/bin/time -v -o "$report" "$FLOOR" "$book" >/dev/null; then
                echo "run_bench: the inflate floor failed on $book" >&2
                exit 2
            fi
            floors+=("$(wall_of "$report")")
        fi
        if ! /usr/bin/time -v -o "$report" "$CLI" "$book" >/dev/null; then
            echo "run_bench: the converter failed on $book" >&2
            exit 2
        fi
        walls+=("$(wall_of "$report")")
        local kib
        kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$report")
        ((kib > rss_kib)) && rss_kib=$kib
    done
    local lines
    lines=$(wc -l <"$csv")
    if [ "$lines" -ne $((rows + 1)) ]; then
        echo "run_bench: $csv has $lines lines, expected $((rows + 1))" >&2
        exit 2
    fi
    mapfile -t walls < <(printf '%s\n' "${walls[@]}" | sort -g)
    WALL_BEST=${walls[0]}
    WALL_MEDIAN=${walls[$((RUNS / 2))]}
    if [ "$format" = xlsx ]; then
        mapfile -t floors < <(printf '%s\n' "${floors[@]}" | sort -g)
        FLOOR_MEDIAN=${floors[$((RUNS / 2))]}
        printf 'floor %9d rows  wall best %6.3f s  median %6.3f s  (inflate and count the cells only)\n' \
            "$rows" "${floors[0]}" "$FLOOR_MEDIAN"
    fi
    RSS_MIB=$(awk -v k="$rss_kib" 'BEGIN { printf "%.1f", k / 1024 }')
    local cells=$(((rows + 1) * COLUMNS_PER_ROW))
    printf '%-4s %9d rows  %10d cells  wall best %6.3f s  median %6.3f s  %12.0f cells/s  peak RSS %7.1f MiB\n' \
        "$format" "$rows" "$cells" "$WALL_BEST" "$WALL_MEDIAN" "$(awk -v c="$cells" -v t="$WALL_MEDIAN" 'BEGIN { print (t > 0 ? c / t : 0) }')" \
        "$RSS_MIB"
}

le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

echo "== $RUNS runs each, $(nproc) cores"
declare -A SMALL_MEDIAN SMALL_RSS BIG_RSS BIG_MEDIAN
FLOOR_MEDIAN=
for format in $FORMATS; do
    measure "$ROWS" "$format"
    SMALL_MEDIAN[$format]=$WALL_MEDIAN SMALL_RSS[$format]=$RSS_MIB
    [ "$format" = xlsx ] && SMALL_FLOOR=$FLOOR_MEDIAN
    measure "$BIG_ROWS" "$format"
    BIG_MEDIAN[$format]=$WALL_MEDIAN BIG_RSS[$format]=$RSS_MIB
done

missed=0
check() {  # description, passed?
    if "${@:2}"; then echo "met:    $1"; else echo "MISSED: $1"; missed=1; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
if [ -n "${SMALL_MEDIAN[xlsx]:-}" ]; then
    TIME_TARGET[xlsb]=${SMALL_MEDIAN[xlsx]}
    TIME_TARGET[xlsx]=$(awk -v f="$SMALL_FLOOR" -v r="$FLOOR_RATIO" 'BEGIN { printf "%.3f", f * r }')
    echo "== xlsx against the inflate floor, this run: x$(ratio "${SMALL_MEDIAN[xlsx]}" "$SMALL_FLOOR") at $ROWS rows" \
         "(${SMALL_MEDIAN[xlsx]} s against $SMALL_FLOOR s), x$(ratio "${BIG_MEDIAN[xlsx]}" "$FLOOR_MEDIAN") at $BIG_ROWS rows"
fi
for format in $FORMATS; do
    [ -n "${TIME_TARGET[$format]:-}" ] || { echo "run_bench: xlsb is timed against xlsx: add it to FORMATS" >&2; exit 2; }
    small_median=${SMALL_MEDIAN[$format]} small_rss=${SMALL_RSS[$format]} big_rss=${BIG_RSS[$format]}
    echo "== $format peak RSS: $small_rss MiB at $ROWS rows, $big_rss MiB at $BIG_ROWS rows"
    check "$format median wall time at $ROWS rows $small_median s <= ${TIME_TARGET[$format]} s" \
        le "$small_median" "${TIME_TARGET[$format]}"
    check "$format peak RSS at $ROWS rows $small_rss MiB <= $RSS_TARGET_MIB MiB" le "$small_rss" "$RSS_TARGET_MIB"
    check "$format peak RSS at $BIG_ROWS rows $big_rss MiB <= $RSS_TARGET_MIB MiB" le "$big_rss" "$RSS_TARGET_MIB"
    check "$format peak RSS at $BIG_ROWS rows within ${RSS_GROWTH_LIMIT}x of $ROWS rows" \
        le "$big_rss" "$(awk -v r="$small_rss" -v g="$RSS_GROWTH_LIMIT" 'BEGIN { print r * g }')"
done
for format in $FORMATS; do
    [ "$format" != xlsx ] && [ -n "${SMALL_MEDIAN[xlsx]:-}" ] || continue
    echo "== $format against xlsx, this run: median wall x$(ratio "${SMALL_MEDIAN[$format]}" "${SMALL_MEDIAN[xlsx]}") at $ROWS rows," \
         "x$(ratio "${BIG_MEDIAN[$format]}" "${BIG_MEDIAN[xlsx]}") at $BIG_ROWS rows; peak RSS" \
         "x$(ratio "${SMALL_RSS[$format]}" "${SMALL_RSS[xlsx]}") and x$(ratio "${BIG_RSS[$format]}" "${BIG_RSS[xlsx]}")"
done
exit "$missed"
