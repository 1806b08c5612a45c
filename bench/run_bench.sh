#!/usr/bin/env bash
# Times the command-line converter on a generated ten-column workbook, as .xlsx, .ods and .xlsb,
# each against its floors (bench/inflate_floor: the least work that reaching every cell takes,
# inflating the sheet through zlib, and through ISA-L where the build has it, and scanning it, nothing
# else), floors and converter taking turns in the same run, and checks the targets:
#   200,000 rows: the median over the runs of (our wall time / the zlib floor's, same pair)
#   <= 0.8 (xlsx, FLOOR_RATIO) or <= 1.5 (ods and xlsb, OTHER_FLOOR_RATIO); peak RSS <= 64 MiB;
#   1,000,000 rows: peak RSS still <= 64 MiB and no more than 25% above the 200,000-row figure,
#   because rows are streamed and memory must not grow with them.
# It also prints how the other formats' figures compare with the xlsx ones of the same run.
# Exits 1 when a target is missed, 2 when the converter fails or writes a wrong line count.
#
#   bench/run_bench.sh            # ROWS=200000 and 5x that
#   ROWS=50000 bench/run_bench.sh # a quicker look; targets are still checked
#   FORMATS=ods bench/run_bench.sh  # one format only
#   CARROWIND_INFLATE=zlib bench/run_bench.sh  # the converter inflating with zlib, for comparison
#
# Builds a Release converter in build-bench/ (incremental), caches the workbooks under
# bench/out/ (regenerated when the generator changes), and runs each size once to warm the
# file cache and then RUNS times under /usr/bin/time -v.
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C  # a point in $EPOCHREALTIME and in the figures

ROWS=${ROWS:-200000}
BIG_ROWS=$((ROWS * 5))
RUNS=${RUNS:-5}
BUILD=${BENCH_BUILD_DIR:-build-bench}
PYTHON=${PYTHON:-/usr/bin/python3}
OUT=bench/out
FORMATS=${FORMATS:-xlsx ods xlsb}
FLOOR_RATIO=${FLOOR_RATIO:-0.8}
OTHER_FLOOR_RATIO=${OTHER_FLOOR_RATIO:-1.5}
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
HAVE_ISAL=$(grep -q 'NEEDED.*libisal' < <(readelf -d "$FLOOR") && echo yes || echo no)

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

# report-file command...: runs it under /usr/bin/time -v (for the peak RSS); what it prints goes to
# $OUT/runs.log. LAST_WALL gets its wall time to the 0.1 ms: time's own is in hundredths, too coarse
# for floors of a few hundredths.
time_into() {
    local report=$1 start
    shift
    start=$EPOCHREALTIME
    /usr/bin/time -v -o "$report" "$@" >>"$OUT/runs.log" 2>&1 || return
    LAST_WALL=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f", b - a }')
}

median() { printf '%s\n' "$@" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

# measure ROWS FORMAT: sets WALL_BEST, WALL_MEDIAN (seconds), RSS_MIB (largest peak of the runs),
# FLOOR_MEDIAN and ISAL_MEDIAN (the floors' medians), and PAIR_RATIO: the median over the runs of
# our wall time over the zlib floor's, the floors timed in turn with the converter.
measure() {
    local rows=$1 format=$2 book csv report walls=() floors=() isals=() ratios=() rss_kib=0
    book=$(workbook_for "$rows" "$format")
    csv="${book%.*}-Data.csv"
    report="$OUT/time-$rows-$format.txt"
    "$CLI" "$book" >/dev/null 2>>"$OUT/runs.log"  # warm-up
    for ((i = 1; i <= RUNS; i++)); do
        time_into "$report" "$FLOOR" "$book" || { echo "run_bench: the zlib floor failed on $book" >&2; exit 2; }
        floors+=("$LAST_WALL")
        if [ "$HAVE_ISAL" = yes ]; then
            time_into "$report" "$FLOOR" --isal "$book" || { echo "run_bench: the ISA-L floor failed" >&2; exit 2; }
            isals+=("$LAST_WALL")
        fi
        time_into "$report" "$CLI" "$book" || { echo "run_bench: the converter failed on $book" >&2; exit 2; }
        walls+=("$LAST_WALL")
        ratios+=("$(awk -v a="${walls[-1]}" -v b="${floors[-1]}" 'BEGIN { print (b > 0 ? a / b : 0) }')")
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
    WALL_BEST=$(printf '%s\n' "${walls[@]}" | sort -g | head -1)
    WALL_MEDIAN=$(median "${walls[@]}")
    FLOOR_MEDIAN=$(median "${floors[@]}")
    ISAL_MEDIAN=$([ ${#isals[@]} -gt 0 ] && median "${isals[@]}" || echo 0)
    PAIR_RATIO=$(median "${ratios[@]}")
    printf 'floor %-4s %9d rows  zlib median %6.3f s  ISA-L median %6.3f s  (inflate and scan the cells only)\n' \
        "$format" "$rows" "$FLOOR_MEDIAN" "$ISAL_MEDIAN"
    RSS_MIB=$(awk -v k="$rss_kib" 'BEGIN { printf "%.1f", k / 1024 }')
    local cells=$(((rows + 1) * COLUMNS_PER_ROW))
    printf '%-4s %9d rows  %10d cells  wall best %6.3f s  median %6.3f s  %12.0f cells/s  peak RSS %7.1f MiB\n' \
        "$format" "$rows" "$cells" "$WALL_BEST" "$WALL_MEDIAN" "$(awk -v c="$cells" -v t="$WALL_MEDIAN" 'BEGIN { print (t > 0 ? c / t : 0) }')" \
        "$RSS_MIB"
    printf '%-4s %9d rows  ours / zlib floor x%.2f (median of %d pairs), ours / ISA-L floor x%.2f (medians)\n' \
        "$format" "$rows" "$PAIR_RATIO" "$RUNS" "$(awk -v a="$WALL_MEDIAN" -v b="$ISAL_MEDIAN" 'BEGIN { print (b > 0 ? a / b : 0) }')"
}

le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

echo "== $RUNS runs each, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)," \
     "inflating with ${CARROWIND_INFLATE:-the build default}"
declare -A SMALL_MEDIAN SMALL_RSS BIG_RSS BIG_MEDIAN SMALL_RATIO
for format in $FORMATS; do
    measure "$ROWS" "$format"
    SMALL_MEDIAN[$format]=$WALL_MEDIAN SMALL_RSS[$format]=$RSS_MIB SMALL_RATIO[$format]=$PAIR_RATIO
    measure "$BIG_ROWS" "$format"
    BIG_MEDIAN[$format]=$WALL_MEDIAN BIG_RSS[$format]=$RSS_MIB
done

missed=0
check() {  # description, passed?
    if "${@:2}"; then echo "met:    $1"; else echo "MISSED: $1"; missed=1; fi
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
for format in $FORMATS; do
    target=$OTHER_FLOOR_RATIO
    [ "$format" = xlsx ] && target=$FLOOR_RATIO
    small_rss=${SMALL_RSS[$format]} big_rss=${BIG_RSS[$format]}
    echo "== $format peak RSS: $small_rss MiB at $ROWS rows, $big_rss MiB at $BIG_ROWS rows"
    check "$format at $ROWS rows: ours / zlib floor x$(ratio "${SMALL_RATIO[$format]}" 1) <= x$target" \
        le "${SMALL_RATIO[$format]}" "$target"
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
