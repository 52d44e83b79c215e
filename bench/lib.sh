# Shared by the benchmark scripts that drive the program from outside: reading its control file, starting
# it on a sandbox of its own and quitting it. Source it; it defines functions and a few variables only.

# The value of a string member of a one-line JSON object: json_field NAME TEXT.
json_field() {
  sed -n "s/.*\"$1\" *: *\"\([^\"]*\)\".*/\1/p" <<<"$2"
}

# Starts BUILD/tessaly on the world file WORLD, whose "sandbox" is SANDBOX, with its output in
# TMP/tessaly.log: start_program BUILD TMP WORLD SANDBOX. `timeout` ends it should nobody quit it.
# Sets ours_pid, and once the main window answers: control and token (the control endpoint), origin and
# key (the main window's page origin and secret key). Returns 1 when the program did not come up.
ours_pid=""
control=""
token=""
origin=""
key=""
start_program() {
  local build="$1" tmp="$2" world="$3" sandbox="$4" text reply
  mkdir -p "$tmp/run"
  chmod 700 "$tmp/run"
  XDG_RUNTIME_DIR="$tmp/run" timeout 900 "$build/tessaly" --world "$world" >"$tmp/tessaly.log" 2>&1 &
  ours_pid=$!
  for _ in $(seq 300); do
    if [[ -f $sandbox/control.json ]]; then
      text="$(cat "$sandbox/control.json")"
      control="$(json_field address "$text")"
      token="$(json_field token "$text")"
      if [[ -n $control && -n $token ]]; then
        reply="$(curl -s --noproxy '*' -m 5 -H "Authorization: Bearer $token" "http://$control/shell/main-key" || true)"
        origin="$(json_field origin "$reply")"
        key="$(json_field key "$reply")"
        [[ -n $origin ]] && return 0
      fi
    fi
    kill -0 "$ours_pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# A page command as the main window sends it: invoke COMMAND JSON_ARGUMENTS (prints the answer).
invoke() {
  curl -s --noproxy '*' -X POST -H 'Content-Type: application/json' -H "Origin: $origin" \
    -H "X-Tessaly-Key: $key" -d "$2" "$origin/ipc/invoke/$1"
}

# Quits the program through its tray menu and waits up to 5 s for it to end, then ends it.
quit_program() {
  [[ -n $ours_pid ]] || return 0
  if [[ -n $control ]]; then
    curl -s --noproxy '*' -m 5 -H "Authorization: Bearer $token" -d '{"id":"quit"}' \
      "http://$control/shell/tray/click" >/dev/null || true
  fi
  for _ in $(seq 50); do
    kill -0 "$ours_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$ours_pid" 2>/dev/null || true
  ours_pid=""
}

# "user system": CPU time in clock ticks used so far by a process and its descendants (the servers run
# under `timeout`), in user and in system mode. The two are kept apart because the servers differ mostly
# in user time: the kernel's share of a connection is much the same for both.
cpu_ticks() {
  local user=0 system=0 pid u s
  for pid in "$1" $(pgrep -P "$1" || true); do
    if [[ $pid != "$1" ]]; then
      read -r u s <<<"$(cpu_ticks "$pid")"
    elif [[ -r /proc/$pid/stat ]]; then
      read -r u s <<<"$(awk '{print $14, $15}' "/proc/$pid/stat")"
    else
      continue
    fi
    user=$((user + u)) system=$((system + s))
  done
  echo "$user $system"
}

# "USER/SYSTEM": the CPU microseconds per request between two cpu_ticks readings for N requests (0.0/0.0
# when none was answered): cpu_per_request BEFORE AFTER N.
cpu_per_request() {
  local u0 s0 u1 s1
  read -r u0 s0 <<<"$1"
  read -r u1 s1 <<<"$2"
  awk -v u=$((u1 - u0)) -v s=$((s1 - s0)) -v n="$3" -v hz="$ticks_per_second" \
    'BEGIN { if (n <= 0) { print "0.0/0.0"; exit } printf "%.1f/%.1f\n", u / hz * 1e6 / n, s / hz * 1e6 / n }'
}
ticks_per_second="$(getconf CLK_TCK)"
