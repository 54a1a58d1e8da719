#!/usr/bin/env bash
# End to end: farweave-console --once from start to exit against farweave-broker-sim --latency MS,
# for three worlds. Round trips = median wall time / MS. At 0 ms it checks that nothing is lost:
# the snapshot must list every client, periodic and asynchronous process of the world.
# usage: [CONSOLE=other-console] bench/console_round_trips.sh BUILD_DIR [RUNS] [LATENCIES...]
set -euo pipefail
build=${1:?build directory}
runs=${2:-5}
shift 2 || true
latencies=("$@")
[ ${#latencies[@]} -gt 0 ] || latencies=(0 20 50)
sim=$build/src/broker/farweave-broker-sim
console=${CONSOLE:-$build/src/console/farweave-console}
worlds=("100 50 50" "1000 100 100" "100 20 300")
work=$(mktemp -d)
trap 'kill $simpid 2>/dev/null || true; rm -rf "$work"' EXIT
simpid=
port=$((21000 + RANDOM % 20000))

printf '%-16s %7s %10s %11s %s\n' "world c/p/a" "rtt ms" "wall ms" "round trips" "rows c/p/a"
for world in "${worlds[@]}"; do
    read -r clients periodic async <<<"$world"
    for ms in "${latencies[@]}"; do
        port=$((port + 1))
        "$sim" --port "$port" --clients "$clients" --periodic "$periodic" --async "$async" \
            --debug-rate 0 --latency "$ms" >"$work/sim.log" 2>&1 &
        simpid=$!
        for _ in $(seq 100); do
            (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
            sleep 0.05
        done
        walls=()
        rows=
        for _ in $(seq "$runs"); do
            start=$(date +%s%N)
            "$console" --once --json --settings "$work/settings.reg" \
                --server "127.0.0.1:$port" >"$work/out.json" 2>"$work/err.txt" || true
            end=$(date +%s%N)
            walls+=($(((end - start) / 1000)))
            rows=$(python3 - "$work/out.json" <<'PY'
import json, sys
try:
    d = json.load(open(sys.argv[1]))
except Exception:
    print("unreadable"); sys.exit()
# A row with an empty cell lost a reply.
def n(key):
    rows = d.get(key, [])
    gaps = sum(1 for r in rows if any(v == "" for v in r.values()))
    return f"{len(rows)}" + (f"({gaps} with gaps)" if gaps else "")
print(f"{n('clients')}/{n('periodic')}/{n('async')}")
PY
)
        done
        kill "$simpid"; wait "$simpid" 2>/dev/null || true
        median=$(printf '%s\n' "${walls[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
        if [ "$ms" -gt 0 ]; then
            trips=$(awk -v w="$median" -v ms="$ms" 'BEGIN { printf "%.1f", w / 1000 / ms }')
        else
            trips=-
        fi
        printf '%-16s %7s %10s %11s %s\n' "$clients/$periodic/$async" "$ms" \
            "$(awk -v w="$median" 'BEGIN { printf "%.1f", w / 1000 }')" "$trips" "$rows"
    done
done
