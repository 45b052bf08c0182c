#!/usr/bin/env bash
# Builds (quietly; the build's output goes to a log), starts the plant simulator on 127.0.0.1
# (HTTP 8184, TCP scale 9091, serial scale on a pseudo-terminal, ZPL printer 9100) and the
# terminal already pointed at it. Without a display the terminal runs under Xvfb (1280x800, or
# 360x640 with --handheld) and screenshots of it are saved. Ctrl-C stops everything.
#
#   ./demo.sh [--handheld] [--screenshot-every SECONDS] [other options of the terminal]
set -euo pipefail
cd "$(dirname "$0")"

demo_dir=${TP_DEMO_DIR:-/tmp/terminal-producao-demo}
mkdir -p "$demo_dir/labels" "$demo_dir/state"
export COMPUTERNAME=${COMPUTERNAME:-TERMINAL-DEMO}

screenshot_every=0
handheld=0
client_args=()
while (($#)); do
  case "$1" in
    --screenshot-every) screenshot_every=${2:?--screenshot-every precisa de um número de segundos}; shift 2 ;;
    --handheld) handheld=1; client_args+=("$1"); shift ;;
    *) client_args+=("$1"); shift ;;
  esac
done

if [ ! -x build/terminal/terminal-producao ]; then
  echo "Primeira compilação: leva de 10 a 20 minutos numa máquina de 2 núcleos (as próximas, segundos)."
fi
echo "Compilando… (saída em $demo_dir/build.log)"
if ! tools/setup.sh build > "$demo_dir/build.log" 2>&1; then
  tail -n 30 "$demo_dir/build.log"
  echo "A compilação falhou; veja $demo_dir/build.log" >&2
  exit 1
fi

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
grep -v '^ready' "$demo_dir/planta-sim.log" || true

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
screen_size=1280x800
((handheld)) && screen_size=360x640
if [ -z "${DISPLAY:-}" ]; then
  export DISPLAY=:${TP_DEMO_DISPLAY:-77}
  Xvfb "$DISPLAY" -screen 0 "${screen_size}x24" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && break; sleep 0.1; done
  ((screenshot_every)) || screenshot_every=5
fi
"${client[@]}" ${client_args[@]+"${client_args[@]}"} &
client_pid=$!
pids+=($client_pid)

echo "Etiquetas impressas: $demo_dir/labels/   Log do simulador: $demo_dir/planta-sim.log"
if ((screenshot_every)); then
  # A display without a screen of its own (Xvfb): a screenshot every few seconds, always at the
  # same path, so any image viewer that reloads the file shows the terminal as it goes.
  echo "O terminal roda no display $DISPLAY (${screen_size}). Captura da tela a cada ${screenshot_every} s em"
  echo "  $demo_dir/tela.png   (abra com um visualizador de imagens; DISPLAY=$DISPLAY xdotool envia teclas)"
  ( while sleep "$screenshot_every"; do
      import -window root "$demo_dir/tela.tmp.png" 2>/dev/null && mv "$demo_dir/tela.tmp.png" "$demo_dir/tela.png"
    done ) &
  pids+=($!)
fi
echo "Ctrl-C (ou kill $$) encerra o terminal, o simulador e o display; fechar o terminal também."
wait "$client_pid"
