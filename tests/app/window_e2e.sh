#!/usr/bin/env bash
# The real desktop app under Xvfb, against the service stand-in and the paper gateway.
#
#   window_e2e.sh APP STANDIN PAPER_GATEWAY X_CLOSE_WINDOW STANDIN_PORT ARTIFACT_DIR [HEADLESS]
#
# APP must offer http://127.0.0.1:STANDIN_PORT as its staging server. Two runs, each with a
# temporary home folder:
#   1. a stored token: the app connects by itself, the stand-in records heartbeats, the rows
#      turn green (checked on a screenshot), and closing the window ends the process in ~5 s;
#   2. a stored token that is too short: the page shows the refusal; the token typed into the
#      field with blanks around it and Connect pressed (mouse and keyboard, through X) connect
#      the app, bridge.json then holds the trimmed token, readable by its owner only, and the
#      stand-in accepts what the app sends with it;
#   4. (with the paper gateway) a settings file with a client id, a port, an order cap and a key
#      of the trader's own: the app's Connect keeps them all and runs with them (an OPEN above
#      the cap is refused); with the API made read-only, the gateway row turns red after the
#      first refused order (counted on a screenshot); then the headless program, beside the window on the same file, is
#      refused client id 18 by the gateway and says so at WARNING; once the window is closed it
#      connects with that id and refuses the same OPEN, and a window started beside it shows
#      the taken id in red;
#   3. a paper gateway whose account is a live-looking "U…" id: the Account row carries the live
#      mark (its colour counted on a screenshot) and the window title says LIVE. Then the token
#      is rejected and the gateway stops answering, so the bridge hangs in its connect attempt;
#      a new token is typed and Connect pressed (no Disconnect first), and the window is closed
#      while that Connect waits for the old bridge: the process ends within 5 s all the same.
# Exits 77 (skipped) when Xvfb, xdotool or ImageMagick is missing.
set -euo pipefail

if [[ -z ${E2E_INNER:-} ]]; then
  for tool in xvfb-run xdotool import convert curl xprop; do
    if ! command -v "$tool" >/dev/null; then
      echo "app window test skipped: $tool is not installed"
      exit 77
    fi
  done
  export E2E_INNER=1
  # A session bus of the test's own: the app's single instance and its notifications are
  # seen there (dbus-monitor), never on the desktop of whoever runs the tests.
  if command -v dbus-run-session >/dev/null && command -v dbus-monitor >/dev/null; then
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
  fi
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

APP=$1 STANDIN=$2 PAPER=$3 CLOSE=$4 STANDIN_PORT=$5 ARTIFACTS=$6 HEADLESS=${7:-}
# The settings folder is the one under each run's home.
unset XDG_CONFIG_HOME
GATEWAY_PORT=4002
TOKEN=ovb_e2e_0123456789abcdefghij
STAGING=http://127.0.0.1:$STANDIN_PORT
mkdir -p "$ARTIFACTS"
WORK=$(mktemp -d)
pids=()

cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$WORK"/*.log "$WORK"/home*/.config/"Orvane Bridge"/bridge.log; do
    [[ -f $f ]] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

# Read from the kernel's socket tables rather than by connecting: a trader's own IB Gateway on
# one of these ports must never see a connection from a test.
port_free() {
  local hex
  hex=$(printf '%04X' "$1")
  ! awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
                         END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# Waits until the program's first stdout line says it listens.
wait_listening() {
  local out=$1 what=$2
  for _ in $(seq 100); do
    grep -q '^listening on' "$out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "$what did not start"
}

# Every notification the app sends, as the session bus carries it.
if [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
  dbus-monitor --session "interface='org.freedesktop.Notifications'" \
    "interface='org.gtk.Notifications'" >"$WORK/notifications.log" 2>&1 &
  pids+=($!)
fi

# ---- the stand-in and the paper gateway ----
port_free "$STANDIN_PORT" || fail "port $STANDIN_PORT is taken"
umask 077
printf '%s\n' "$TOKEN" > "$WORK/token"
"$STANDIN" --port "$STANDIN_PORT" --token-file "$WORK/token" >"$WORK/standin.out" \
  2>"$WORK/standin.log" &
pids+=($!)
wait_listening "$WORK/standin.out" "orvane-standin"
CONTROL=http://127.0.0.1:$STANDIN_PORT/control

have_gateway=0
if [[ -x $PAPER ]]; then
  for p in 4002 4001 7497 7496; do
    if ! port_free "$p"; then
      echo "skipped: port $p is taken (a gateway of this machine's own?): the app would find it"
      exit 77
    fi
  done
  # Its clock pinned to a day whose front micro future is MESZ6, which run 4 names.
  printf '{"date": "2026-12-01"}\n' >"$WORK/scenario.json"
  "$PAPER" --port "$GATEWAY_PORT" --scenario "$WORK/scenario.json" --control-port 0 \
    >"$WORK/paper.out" 2>"$WORK/paper.log" &
  paper_pid=$!
  pids+=($!)
  wait_listening "$WORK/paper.out" "paper-gateway"
  for _ in $(seq 100); do
    grep -q '^control on' "$WORK/paper.out" && break
    sleep 0.1
  done
  FIRST_CONTROL=http://$(sed -n 's/^control on //p' "$WORK/paper.out")
  have_gateway=1
else
  echo "note: no paper-gateway at $PAPER; the IB Gateway row will stay red"
fi

# ---- helpers for one app run ----
new_home() {
  local home=$WORK/$1
  mkdir -p "$home/.config/Orvane Bridge"
  printf '{\n  "apiBase": "%s",\n  "token": "%s"\n}\n' "$STAGING" "$2" \
    >"$home/.config/Orvane Bridge/bridge.json"
  echo "$home"
}

start_app() {
  HOME=$1 "$APP" >"$WORK/$2.log" 2>&1 &
  app_pid=$!
  pids+=("$app_pid")
  # A live account's window is titled "Orvane Bridge · LIVE account", which the page may set
  # before the window first shows on a busy machine: either title is the window.
  window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Orvane Bridge( · LIVE account)?$' |
    head -n 1) || fail "no window titled 'Orvane Bridge'"
}

# Record lines of the stand-in for a path, from index $2 on, waiting up to 20 s for one.
record_since() {
  curl -sf "$CONTROL/record?since=$2&path=$1&waitMs=20000"
}

# Pixels of exactly this colour in the screenshot.
pixels() {
  convert "$1" -fill black +opaque "$2" -fill white -opaque "$2" -format '%[fx:int(mean*w*h+0.5)]' info:
}

screenshot() {
  import -window root "$ARTIFACTS/$1.png"
  echo "screenshot: $ARTIFACTS/$1.png"
}

close_shots=0
# Closes the window, answering its question with "Stop and close" when it asks. $1 the time
# limit of the exit, $2 "ask" (the default: the window must ask) or "maybe".
close_window_and_time_exit() {
  local limit=${1:-7} start end
  "$CLOSE" "$window" || fail "could not ask the window to close"
  # A running bridge: the window asks first, saying what stops; the answer is "Stop and close"
  # (the default button).
  local dialog=""
  for _ in $(seq 30); do
    dialog=$(xdotool search --onlyvisible --name '^Stop the bridge and close\?$' 2>/dev/null | head -n 1) || true
    [[ -n $dialog ]] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ${2:-ask} == ask ]]; then
    [[ -n $dialog ]] || fail "closing on a running bridge did not ask first"
  fi
  if [[ -n $dialog ]]; then
    close_shots=$((close_shots + 1))
    screenshot "close-question-$close_shots"
    xdotool windowfocus --sync "$dialog" key Return
  fi
  start=$(date +%s.%N)
  for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$app_pid" 2>/dev/null && fail "the app still runs 15 s after its window closed"
  local rc=0
  wait "$app_pid" || rc=$?
  end=$(date +%s.%N)
  [[ $rc == 0 ]] || fail "the app ended with status $rc"
  local took
  took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')
  echo "the app ended ${took} s after its window was closed"
  # The stop waits at most 5 s; a little more for the toolkit and the process to go.
  awk -v t="$took" -v l="$limit" 'BEGIN { exit !(t < l) }' || fail "closing took ${took} s"
}

# The window is 640×560 with a minimum size of 520×480.
check_window_shape() {
  local geometry hints
  geometry=$(xdotool getwindowgeometry "$window")
  grep -q 'Geometry: 640x560' <<<"$geometry" || fail "window geometry: $geometry"
  hints=$(xprop -id "$window" WM_NORMAL_HINTS)
  grep -q 'minimum size: 520 by 480' <<<"$hints" || fail "size hints: $hints"
}

# ---- run 1: a stored token connects by itself ----
home1=$(new_home home1 "$TOKEN")
next=$(curl -sf "$CONTROL/health" >/dev/null && curl -sf "$CONTROL/record" | sed -n 's/.*"next": *\([0-9]*\).*/\1/p')
start_app "$home1" app1
check_window_shape

beat=$(record_since /heartbeat "${next:-0}") || fail "the stand-in's record cannot be read"
grep -q '"path": *"/ib/bridge/heartbeat"' <<<"$beat" || fail "no heartbeat reached the stand-in in 20 s"
grep -q '"status": *200' <<<"$beat" || fail "the stand-in did not accept the heartbeat: $beat"
echo "the stand-in recorded a heartbeat"

# Let a tick or two draw the rows, then look at them.
sleep 5
screenshot app-connected
ok=$(pixels "$ARTIFACTS/app-connected.png" '#00897b')
bad=$(pixels "$ARTIFACTS/app-connected.png" '#b3401b')
echo "ok-coloured pixels: $ok, bad-coloured pixels: $bad"
if ((have_gateway)); then
  # IB Gateway, Orvane and Account green (a 9 px dot has about 45 pixels of its exact colour);
  # nothing red.
  ((ok >= 105)) || fail "fewer than three green rows"
  ((bad == 0)) || fail "a row is red"
else
  ((ok >= 35)) || fail "the Orvane row is not green"
fi
grep -q 'Orvane Bridge .* starting; API '"$STAGING" "$home1/.config/Orvane Bridge/bridge.log" ||
  fail "bridge.log lacks the start line"
if ((have_gateway)); then
  grep -q "INFO Connected to IB Gateway 127.0.0.1:$GATEWAY_PORT account DU" \
    "$home1/.config/Orvane Bridge/bridge.log" || fail "bridge.log lacks the connect line"
fi
# Open the activity log as a person would and keep a picture of it.
xdotool mousemove --window "$window" 73 412 click 1
sleep 2.5
screenshot app-activity
close_window_and_time_exit

# ---- run 2: a token typed by hand ----
home2=$(new_home home2 "too-short")
next=$(curl -sf "$CONTROL/record" | sed -n 's/.*"next": *\([0-9]*\).*/\1/p')
start_app "$home2" app2
sleep 3
screenshot app-refused
(($(pixels "$ARTIFACTS/app-refused.png" '#b3401b') > 0)) || fail "no refusal shown"

# Click into the token field, replace its text, Tab to Connect and press it.
xdotool mousemove --window "$window" 320 155 click 1
sleep 0.3
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 20 "  $TOKEN "
xdotool key Tab
xdotool key Return

for _ in $(seq 100); do
  grep -q "$TOKEN" "$home2/.config/Orvane Bridge/bridge.json" && break
  sleep 0.1
done
settings=$(cat "$home2/.config/Orvane Bridge/bridge.json")
expected=$(printf '{\n  "apiBase": "%s",\n  "token": "%s",\n  "host": "127.0.0.1",\n  "port": 0,\n  "clientId": 17\n}' \
  "$STAGING" "$TOKEN")
[[ $settings == "$expected" ]] || fail "bridge.json after Connect:"$'\n'"$settings"
mode=$(stat -c %a "$home2/.config/Orvane Bridge/bridge.json")
[[ $mode == 600 ]] || fail "bridge.json has mode $mode"
echo "bridge.json holds the typed token, trimmed, mode $mode"

beat=$(record_since /heartbeat "${next:-0}") || fail "the stand-in's record cannot be read"
grep -q '"path": *"/ib/bridge/heartbeat"' <<<"$beat" || fail "no heartbeat after the typed Connect"
grep -q '"status": *200' <<<"$beat" || fail "the stand-in refused the typed token: $beat"
sleep 4
screenshot app-typed
(($(pixels "$ARTIFACTS/app-typed.png" '#00897b') >= 35)) || fail "the Orvane row is not green"
close_window_and_time_exit

# ---- run 4: settings the app does not own, shared with the headless program ----
# Queues an OPEN of MESZ6 and waits for its report, which lands in $report.
open_order() {
  local id=$1 quantity=$2 next
  next=$(curl -sf "$CONTROL/record" | sed -n 's/.*"next": *\([0-9]*\).*/\1/p')
  curl -sf -XPOST -H "Content-Type: application/json" "$CONTROL/commands" \
    -d '[{"_id": "'"$id"'", "command": "OPEN", "params": {"symbol": "MESZ6", "side": "BUY", "quantity": '"$quantity"', "stopPrice": 1, "targetPrice": 100000}}]' \
    >/dev/null || fail "could not queue an OPEN"
  for _ in $(seq 5); do
    report=$(record_since /report "${next:-0}") || fail "the stand-in's record cannot be read"
    grep -q "\"$id\"" <<<"$report" && return 0
  done
  fail "no report of $id"
}

# An OPEN of 3 against the cap of 2 must come back refused, whoever runs the bridge.
open_above_cap() {
  local id=$1 next
  next=$(curl -sf "$CONTROL/record" | sed -n 's/.*"next": *\([0-9]*\).*/\1/p')
  curl -sf -XPOST -H "Content-Type: application/json" "$CONTROL/commands" \
    -d '[{"_id": "'"$id"'", "command": "OPEN", "params": {"symbol": "MESZ6", "side": "BUY", "quantity": 3, "stopPrice": 1, "targetPrice": 100000}}]' \
    >/dev/null || fail "could not queue an OPEN"
  for _ in $(seq 5); do
    report=$(record_since /report "${next:-0}") || fail "the stand-in's record cannot be read"
    grep -q "\"$id\"" <<<"$report" && break
  done
  grep -q '"quantity 3.0 is above maxOrderQuantity 2.0 of bridge.json"' <<<"$report" ||
    fail "the OPEN above the cap was not refused by it: $report"
}

if ((have_gateway)); then
  home4=$(new_home home4 "$TOKEN")
  file4="$home4/.config/Orvane Bridge/bridge.json"
  printf '{\n  "apiBase": "%s",\n  "token": "%s",\n  "port": %s,\n  "clientId": 18,\n  "maxOrderQuantity": 2,\n  "mine": "kept"\n}\n' \
    "$STAGING" "$TOKEN" "$GATEWAY_PORT" >"$file4"
  log4="$home4/.config/Orvane Bridge/bridge.log"
  start_app "$home4" app4
  for _ in $(seq 200); do
    grep -q "Connected to IB Gateway 127.0.0.1:$GATEWAY_PORT" "$log4" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "Connected to IB Gateway 127.0.0.1:$GATEWAY_PORT" "$log4" || fail "the app did not connect"
  settings=$(cat "$file4")
  expected=$(printf '{\n  "apiBase": "%s",\n  "token": "%s",\n  "host": "127.0.0.1",\n  "port": %s,\n  "clientId": 18,\n  "maxOrderQuantity": 2,\n  "mine": "kept"\n}' \
    "$STAGING" "$TOKEN" "$GATEWAY_PORT")
  [[ $settings == "$expected" ]] || fail "bridge.json after the app's Connect:"$'\n'"$settings"
  echo "the app's Connect kept the client id, the port, the cap and the trader's own key"
  open_above_cap cap-app
  echo "the app refused an OPEN above the cap"
  # A tick or two to draw the connected rows.
  sleep 4
  screenshot app-advanced
  (($(pixels "$ARTIFACTS/app-advanced.png" '#b3401b') == 0)) || fail "a row is red before any refusal"

  # A read-only API: the gateway row turns red after the first refused order, then green
  # again once an order goes through.
  curl -sf -XPOST -H "Content-Type: application/json" "$FIRST_CONTROL/fault/read-only" \
    -d '{"on": true}' >/dev/null || fail "could not make the API read-only"
  open_order read-only 1
  grep -q 'Read-Only mode' <<<"$report" || fail "the OPEN on a read-only API was not refused: $report"
  sleep 3
  screenshot app-read-only
  red=$(pixels "$ARTIFACTS/app-read-only.png" '#b3401b')
  echo "red pixels with a read-only API: $red"
  ((red >= 35)) || fail "the gateway row is not red after an order was refused as read-only"
  grep -q "WARNING order .* (321)" "$log4" || fail "bridge.log lacks the refusal"

  if [[ -n ${DBUS_SESSION_BUS_ADDRESS:-} ]]; then
    # A second start raises the running window and ends: no second bridge on client id 18.
    second_start=$(date +%s)
    HOME=$home4 timeout 20 "$APP" >"$WORK/app4-second.log" 2>&1 || fail "the second start failed"
    (($(date +%s) - second_start < 10)) || fail "the second start took too long"
    windows=$(xdotool search --onlyvisible --name '^Orvane Bridge' | wc -l)
    ((windows == 1)) || fail "$windows windows after a second start"
    grep -c "starting; API" "$log4" | grep -qx 1 || fail "the second start began a bridge of its own"
    echo "a second start raised the running window and ended"

    # A trade through its stop: two plain lines in the Activity's log and two notifications.
    curl -sf -XPOST -H "Content-Type: application/json" "$FIRST_CONTROL/fault/read-only" \
      -d '{"on": false}' >/dev/null || fail "could not make the API writable again"
    last=$(curl -sf "$FIRST_CONTROL/quote?symbol=MESZ6" |
      python3 -c 'import json, sys; print(json.load(sys.stdin)["last"])')
    stop=$(python3 -c "print(round(($last - 10) * 4) / 4)")
    target=$(python3 -c "print(round(($last + 50) * 4) / 4)")
    next=$(curl -sf "$CONTROL/record" | sed -n 's/.*"next": *\([0-9]*\).*/\1/p')
    curl -sf -XPOST -H "Content-Type: application/json" "$CONTROL/commands" \
      -d '[{"_id": "through-stop", "command": "OPEN", "params": {"symbol": "MESZ6", "side": "BUY", "quantity": 1, "stopPrice": '"$stop"', "targetPrice": '"$target"'}}]' \
      >/dev/null || fail "could not queue the OPEN"
    for _ in $(seq 400); do
      grep -q "INFO Bought 1 MESZ6 at " "$log4" && break
      sleep 0.1
    done
    grep -q "INFO Bought 1 MESZ6 at .* (entry; commission " "$log4" || fail "no plain line of the fill"
    curl -sf -XPOST -H "Content-Type: application/json" "$FIRST_CONTROL/price" \
      -d '{"symbol": "MESZ6", "price": '"$(python3 -c "print($stop - 2)")"'}' >/dev/null ||
      fail "could not move the price through the stop"
    for _ in $(seq 300); do
      grep -q ": stop hit (commission " "$log4" && break
      sleep 0.1
    done
    grep -q "INFO Sold 1 MESZ6 at .*: stop hit (commission " "$log4" || fail "no plain line of the stop"
    sleep 1
    for text in "Bought 1 MESZ6 at" "Sold 1 MESZ6 at" "refused by the gateway"; do
      grep -q "string \".*$text" "$WORK/notifications.log" ||
        fail "no desktop notification \"$text…\"; the bus saw:"$'\n'"$(tail -n 30 "$WORK/notifications.log")"
    done
    grep "INFO \(Bought\|Sold\) 1 MESZ6" "$log4"
    echo "the trade through its stop: two plain lines and two notifications (and one of the refusal)"
  else
    echo "note: no session bus; the single instance and the notifications are not checked"
  fi

  if [[ -x $HEADLESS ]]; then
    # Beside the window: the same file, so the same client id, which the gateway refuses.
    HOME=$home4 "$HEADLESS" >"$WORK/headless4.log" 2>&1 &
    headless_pid=$!
    pids+=("$headless_pid")
    for _ in $(seq 150); do
      grep -q "WARNING client id 18 is in use" "$WORK/headless4.log" && break
      sleep 0.1
    done
    grep -q "WARNING client id 18 is in use by another program (IB error 326)" "$WORK/headless4.log" ||
      fail "the headless program did not name the taken client id at WARNING"
    grep -q "not reachable" "$WORK/headless4.log" &&
      fail "the headless program called a gateway that refused its client id not reachable"
    echo "the headless program names client id 18 as taken"
    close_window_and_time_exit
    for _ in $(seq 150); do
      grep -q "Connected to IB Gateway 127.0.0.1:$GATEWAY_PORT" "$WORK/headless4.log" && break
      sleep 0.1
    done
    grep -q "Connected to IB Gateway 127.0.0.1:$GATEWAY_PORT" "$WORK/headless4.log" ||
      fail "the headless program did not connect once the window closed"
    open_above_cap cap-headless
    echo "the headless program honours the app's file: client id 18, port $GATEWAY_PORT, cap 2"
    # Now the window beside the headless program: its gateway row names the taken id (red),
    # not an unreachable gateway.
    start_app "$home4" app4-beside
    for _ in $(seq 100); do
      [[ $(grep -c "WARNING client id 18 is in use" "$log4") -ge 1 ]] && break
      sleep 0.1
    done
    grep -q "WARNING client id 18 is in use by another program (IB error 326)" "$log4" ||
      fail "the window did not log the taken client id at WARNING"
    sleep 3
    screenshot app-client-id-taken
    red=$(pixels "$ARTIFACTS/app-client-id-taken.png" '#b3401b')
    ((red >= 35)) || fail "the gateway row is not red while the client id is taken"
    close_window_and_time_exit
    kill -INT "$headless_pid"
    wait "$headless_pid" 2>/dev/null || true
  else
    echo "note: no headless program given; its half of run 4 is left out"
    close_window_and_time_exit
  fi
fi

# ---- run 3: a live account, then the window closed while a Connect is under way ----
if ((have_gateway)); then
  kill "$paper_pid" 2>/dev/null || true
  wait "$paper_pid" 2>/dev/null || true
  for _ in $(seq 50); do port_free "$GATEWAY_PORT" && break; sleep 0.1; done
  printf '{"accounts": ["U7654321"]}\n' >"$WORK/live.json"
  # The gateway picks its control port and names it: a port chosen here and bound later can be
  # taken meanwhile by any connection of the machine (it failed so beside a parallel suite).
  "$PAPER" --port "$GATEWAY_PORT" --scenario "$WORK/live.json" \
    --control-port 0 >"$WORK/paper-live.out" 2>"$WORK/paper-live.log" &
  pids+=($!)
  wait_listening "$WORK/paper-live.out" "paper-gateway (live account)"
  for _ in $(seq 100); do
    grep -q '^control on' "$WORK/paper-live.out" && break
    sleep 0.1
  done
  PAPER_CONTROL=http://$(sed -n 's/^control on //p' "$WORK/paper-live.out")
  [[ $PAPER_CONTROL == http://127.0.0.1:* ]] || fail "paper-gateway named no control port"

  home3=$(new_home home3 "$TOKEN")
  log3="$home3/.config/Orvane Bridge/bridge.log"
  start_app "$home3" app3
  for _ in $(seq 200); do
    grep -q "account U7654321" "$log3" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "account U7654321" "$log3" || fail "the app did not reach the live account"
  sleep 5
  screenshot app-live
  live=$(pixels "$ARTIFACTS/app-live.png" '#6a3fc9')
  echo "live-mark pixels: $live"
  # The dot with its ring and the "Real money" badge: far more than one 9 px dot.
  ((live >= 150)) || fail "no live mark on the Account row"
  title=$(xdotool getwindowname "$window")
  [[ $title == *LIVE* ]] || fail "the window title does not say live: $title"
  echo "window title: $title"
  perm=$(stat -c %a "$home3/.config/Orvane Bridge")
  [[ $perm == 700 ]] || fail "the settings folder has mode $perm"
  perm=$(stat -c %a "$log3")
  [[ $perm == 600 ]] || fail "bridge.log has mode $perm"

  # The service turns the token down: the page offers the field and Connect again.
  curl -sf -XPOST -H "Content-Type: application/json" "$CONTROL/faults" \
    -d '{"endpoint": "*", "kind": "status", "status": 401, "json": {"error": "bad token"}}' \
    >/dev/null || fail "could not make the stand-in refuse the token"
  sleep 8
  screenshot app-token-rejected
  # The gateway drops the bridge and then leaves new connections unanswered, so the bridge's
  # next pass spends seconds in its connect attempt.
  curl -sf -XPOST -H "Content-Type: application/json" "$PAPER_CONTROL/fault/mute-greeting" -d '{"seconds": 60}' >/dev/null ||
    fail "could not mute the paper gateway"
  curl -sf -XPOST -H "Content-Type: application/json" \
    "$PAPER_CONTROL/fault/drop" -d "{}" >/dev/null || fail "could not drop the bridge"
  for _ in $(seq 100); do
    grep -q "WARNING connection to .* lost" "$log3" && break
    sleep 0.1
  done
  sleep 2
  # A new token typed into the field and Connect pressed, with no Disconnect first.
  xdotool mousemove --window "$window" 320 155 click 1
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "${TOKEN}x"
  xdotool key Tab
  xdotool key Return
  for _ in $(seq 50); do
    grep -q "${TOKEN}x" "$home3/.config/Orvane Bridge/bridge.json" && break
    sleep 0.1
  done
  grep -q "${TOKEN}x" "$home3/.config/Orvane Bridge/bridge.json" ||
    fail "Connect with the new token did not start"
  sleep 0.5
  # The old bridge may or may not have ended by now: the question may or may not come.
  close_window_and_time_exit 5.8 maybe
fi
echo "PASS"
