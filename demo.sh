#!/usr/bin/env bash
# Builds, starts the plant simulator on 127.0.0.1 (HTTP 8184, TCP scale 9091, serial scale on
# a pseudo-terminal, ZPL printer 9100) and the terminal already pointed at it. Without a
# display the terminal runs under Xvfb and a screenshot of its first page is saved. Ctrl-C
# stops everything.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh build

demo_dir=${TP_DEMO_DIR:-/tmp/terminal-producao-demo}
mkdir -p "$demo_dir/labels" "$demo_dir/state"
export COMPUTERNAME=${COMPUTERNAME:-TERMINAL-DEMO}

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
trap 'exit 130' INT TERM

# Both scales (TCP 9091 and the serial one on a pseudo-terminal) weigh the same looping script.
build/sim/planta-sim --bind 127.0.0.1 --http-port 8184 --scale-port 9091 --printer-port 9100 \
  --serial-scale "$demo_dir/balanca-serial" --scale-script "0:3s,12.345~:1s,12.345:5s,0:3s,8.75:5s" \
  --labels-dir "$demo_dir/labels" > "$demo_dir/planta-sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$demo_dir/planta-sim.log" && break; sleep 0.1; done
cat "$demo_dir/planta-sim.log"

# The simulator's label printer, declared as a network printer of this terminal under the
# name the simulator answers to when the server is asked to print; the serial scale as the
# COM3 of terminal TERMINAL-SERIAL-DEMO.
cat > "$demo_dir/terminal-producao.ini" <<INI
[impressoras]
ZEBRA-SIM=127.0.0.1:9100

[portas_seriais]
COM3=$demo_dir/balanca-serial
INI

client=(build/terminal/terminal-producao --server 127.0.0.1:8184 --state-dir "$demo_dir/state"
        --settings "$demo_dir/terminal-producao.ini")
if [ -n "${DISPLAY:-}" ]; then
  "${client[@]}" "$@" &
  pids+=($!)
else
  export DISPLAY=:${TP_DEMO_DISPLAY:-77}
  Xvfb "$DISPLAY" -screen 0 1280x800x24 >/dev/null 2>&1 &
  pids+=($!)
  sleep 1
  "${client[@]}" "$@" &
  pids+=($!)
  sleep 3
  import -window root "$demo_dir/primeira-pagina.png"
  echo "Captura da primeira página: $demo_dir/primeira-pagina.png"
  echo "O terminal roda no display $DISPLAY (Xvfb). Ctrl-C encerra tudo."
fi
wait "${pids[@]}"
