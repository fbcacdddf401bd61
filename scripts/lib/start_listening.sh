# Sourced by scripts that start the project's programs. start_listening NAME COMMAND... starts a
# program that prints "listening on 127.0.0.1:PORT" first, keeps its output, log and pid in
# $work (which the caller sets), and echoes the port; it ends the calling script when the
# program does not start within 10 s.
start_listening() {
  local name=$1; shift
  "$@" >"$work/$name.out" 2>"$work/$name.log" &
  echo $! >"$work/$name.pid"
  for _ in $(seq 100); do
    if grep -q '^listening on ' "$work/$name.out" 2>/dev/null; then
      sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$name.out" | head -1
      return
    fi
    sleep 0.1
  done
  echo "$(basename "$0"): $name did not start; its log:" >&2
  cat "$work/$name.log" >&2
  exit 1
}
