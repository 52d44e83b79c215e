#!/usr/bin/env bash
# The phone remote's server beside nginx serving the same bytes with the same headers, in a network
# namespace of its own (needs root): the program listens on a private address (the world's "bind": "self"),
# nginx on the same address with one worker per thread of the server's network runtime. wrk loads each with
# 6 connections (a browser's share per host) and keep-alive off, as a phone's browser meets the server.
# Prints requests per second, p99, the ratio ours/nginx and each server's CPU per request (user/system
# microseconds, all its threads) for GET /, GET /remote.js and a paired phone's POST /api/state (two
# monitors, 50 window and 50 display profiles; nginx answers the same JSON from its configuration); then the p99 of one phone while a second address holds 8 slow connections and a third
# floods connects. The program's own time per state answer and per "dim", in process: bench/remote_bench.
# The two servers take turns for ROUNDS rounds (default 3) and each keeps its best.
# Usage: bench/remote_vs_nginx.sh [BUILD_DIR] [SECONDS]   (BUILD_DIR holds tessaly, default build/bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
seconds="${2:-10}"
server=192.168.77.1
slow_peer=192.168.77.60
flood_peer=192.168.77.70
port=47901
nginx_port=47902
pages=(/ /remote.js)

if [[ ${REMOTE_BENCH_INSIDE:-} != 1 ]]; then
  for tool in nginx wrk curl node ip unshare; do
    if ! command -v "$tool" >/dev/null; then
      echo "remote_vs_nginx: $tool is not installed (scripts/install-deps.sh bench)" >&2
      exit 2
    fi
  done
  [[ -x $build/tessaly ]] || { echo "remote_vs_nginx: no $build/tessaly; build it first" >&2; exit 2; }
  if ! unshare -n true 2>/dev/null; then
    echo "remote_vs_nginx: cannot create a network namespace (unshare -n needs root)" >&2
    exit 2
  fi
  REMOTE_BENCH_INSIDE=1 exec unshare -n -- bash "$0" "$build" "$seconds"
fi

ip link set lo up
for a in $server $slow_peer $flood_peer; do ip addr add "$a/24" dev lo; done

source bench/lib.sh
tmp="$(mktemp -d /tmp/tessaly-remote-bench-XXXXXX)"
nginx_pid=""
load_pids=()
cleanup() {
  for p in "${load_pids[@]}"; do kill "$p" 2>/dev/null || true; done
  quit_program
  if [[ -n $nginx_pid ]]; then kill "$nginx_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

cat >"$tmp/world.json" <<WORLD
{"sandbox": "$tmp/sandbox", "inheritEnvironment": true,
 "network": {"adapters": [{"name": "Wi-Fi", "up": true, "ifType": 71, "gateway": true,
                           "addresses": ["$server"]}], "bind": "self"}}
WORLD
if ! start_program "$build" "$tmp" "$tmp/world.json" "$tmp/sandbox"; then
  echo "remote_vs_nginx: the program did not start" >&2
  cat "$tmp/tessaly.log" >&2
  exit 1
fi
invoke remote_set_config "{\"config\": {\"enabled\": true, \"port\": $port}}" >/dev/null
for _ in $(seq 100); do
  [[ "$(invoke remote_get_state '{}')" == *'"running":true'* ]] && break
  sleep 0.1
done
base="http://$server:$port"

# What a paired phone reads: 50 profiles of each kind, and a device token from a code shown on the PC.
for i in $(seq -w 1 50); do
  invoke save_window_layout "{\"name\": \"Layout $i\"}" >/dev/null
  invoke save_display_profile "{\"name\": \"Setup $i\"}" >/dev/null
done
code="$(json_field code "$(invoke remote_pair_start '{}')")"
paired="$(curl -s --noproxy '*' -X POST -H "Host: $server:$port" -H 'Content-Type: application/json' \
  -d "{\"code\": \"$code\", \"name\": \"Bench phone\"}" "$base/api/pair")"
phone_token="$(json_field token "$paired")"
if [[ -z $phone_token ]]; then
  echo "remote_vs_nginx: pairing answered $paired" >&2
  exit 1
fi
cat >"$tmp/state.lua" <<LUA
wrk.method = "POST"
wrk.body = "{}"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["X-TS-Token"] = "$phone_token"
LUA
state_post=(-X POST -H "Host: $server:$port" -H 'Content-Type: application/json' -H "X-TS-Token: $phone_token" -d '{}')

# Each answer's bytes and headers as our server sends them; nginx repeats both: the pages from files, the
# state answer (a POST, which nginx's file handler refuses) from its configuration.
mkdir -p "$tmp/site" "$tmp/nginx"
chmod 755 "$tmp" "$tmp/site"  # nginx's workers read the files as an unprivileged user
locations=""
body_file() {
  echo "$tmp/site/$(tr -c 'a-z0-9.\n' '_' <<<"$1" | tr -d '\n').body"
}
# capture PATH [CURL_OPTIONS...]: keeps the answer in $(body_file PATH) and adds PATH's nginx location.
capture() {
  local path="$1" file status type="" adds="" line name value answer
  shift
  file="$(body_file "$path")"
  status="$(curl -s --noproxy '*' "$@" -D "$file.headers" -o "$file" -w '%{http_code}' "$base$path")"
  if [[ $status != 200 ]]; then
    echo "remote_vs_nginx: $base$path answered $status" >&2
    exit 1
  fi
  while IFS= read -r line; do
    line="${line%$'\r'}"
    name="${line%%:*}"
    value="${line#*: }"
    case "${name,,}" in
      content-type) type="$value" ;;
      content-length | connection | date | http/* | "") ;;
      *)
        value="${value//\\/\\\\}"
        value="${value//\"/\\\"}"
        adds+="      add_header $name \"$value\" always;"$'\n'
        ;;
    esac
  done <"$file.headers"
  if [[ $# -eq 0 ]]; then
    locations+="    location = $path {
      root $tmp/site;
      try_files /${file##*/} =404;
      default_type \"$type\";
      types { }
$adds    }
"
  else
    answer="$(cat "$file")"
    if [[ $answer != \{* || $answer == *[\'\\\$]* ]]; then
      echo "remote_vs_nginx: $path answered $answer, which nginx cannot repeat" >&2
      exit 1
    fi
    locations+="    location = $path {
      default_type \"$type\";
$adds      return 200 '$answer';
    }
"
  fi
}
for page in "${pages[@]}"; do capture "$page"; done
capture /api/state "${state_post[@]}"
state_answer="$(cat "$(body_file /api/state)")"
if [[ $state_answer != *'"Layout 50"'* || $state_answer != *'"Setup 50"'* ||
      $(grep -o '"n":' <<<"$state_answer" | wc -l) -ne 2 ]]; then
  echo "remote_vs_nginx: the state answer is not two monitors with 50 profiles of each kind: $state_answer" >&2
  exit 1
fi
cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  keepalive_timeout 0;
  server_tokens off;
  client_body_temp_path $tmp/nginx;
  proxy_temp_path $tmp/nginx;
  fastcgi_temp_path $tmp/nginx;
  uwsgi_temp_path $tmp/nginx;
  scgi_temp_path $tmp/nginx;
  server {
    listen $server:$nginx_port;
$locations  }
}
CONF
timeout 900 nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 50); do
  curl -s --noproxy '*' -o /dev/null "http://$server:$nginx_port/" && break
  sleep 0.1
done
for page in "${pages[@]}" /api/state; do
  opts=()
  [[ $page == /api/state ]] && opts=("${state_post[@]}")
  if ! curl -s --noproxy '*' "${opts[@]}" "http://$server:$nginx_port$page" | cmp -s - "$(body_file "$page")"; then
    echo "remote_vs_nginx: nginx does not answer $page as the program does" >&2
    cat "$tmp/nginx/error.log" >&2
    exit 1
  fi
done

# "rate p99 errors cpu" of wrk on one address served by the process SERVER_PID, keep-alive off: requests
# per second, p99 in microseconds, the read errors wrk saw (a connection that ended or was reset before
# its whole answer came) and the server's CPU time per request in microseconds as USER/SYSTEM (all its
# threads): measure SERVER_PID ADDRESS [wrk options...].
measure() {
  local pid="$1" before after out rate p99 read n
  shift
  before="$(cpu_ticks "$pid")"
  out="$(wrk -t2 -c6 -d"${seconds}s" --timeout 5s --latency -H "Connection: close" -H "Host: $server:$port" "$@")"
  after="$(cpu_ticks "$pid")"
  read -r rate p99 read n <<<"$(awk '
    function us(t) {
      if (t ~ /us$/) return t + 0
      if (t ~ /ms$/) return t * 1000
      if (t ~ /s$/) return t * 1000000
      return t + 0
    }
    /requests in/ { n = $1 }
    /^Requests\/sec:/ { rate = $2 }
    $1 == "99%" { p99 = us($2) }
    /Socket errors:/ { gsub(",", ""); read = $6 }
    END { printf "%s %s %d %d\n", rate, p99, read, n }' <<<"$out")"
  echo "$rate $p99 $read $(cpu_per_request "$before" "$after" "$n")"
}

# Every connection is closed by the server and leaves a socket in TIME-WAIT for a minute: tens of
# thousands of them from one run slow the connects of the next run to the same port, so whichever server
# is measured later on its port would pay for the one before. The namespace keeps only a few.
sysctl -qw net.ipv4.tcp_max_tw_buckets=256

# The better of two "rate p99 errors cpu": the higher rate with its p99 and CPU, and the read errors of
# both added up.
better() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    w = (y[1] + 0 > x[1] + 0) ? 1 : 0
    printf "%s %s %d %s\n", w ? y[1] : x[1], w ? y[2] : x[2], x[3] + y[3], w ? y[4] : x[4] }'
}

# The two servers take turns for ROUNDS rounds (default 3), who goes first changing each round, and each
# keeps its best round: a slow spell of the shared machine that falls on one turn does not decide a ratio.
# The read errors are those of all rounds; the CPU time is that of the best round.
printf '%-12s %12s %12s %10s %10s %11s %10s %10s %9s %9s\n' page "ours req/s" "nginx req/s" "ours p99" "nginx p99" \
  ours/nginx "ours cpu" "nginx cpu" "ours err" "nginx err"
for page in "${pages[@]}" /api/state; do
  opts=()
  [[ $page == /api/state ]] && opts=(-s "$tmp/state.lua")
  best_ours="0 0 0 0"
  best_theirs="0 0 0 0"
  for ((round = 0; round < ${ROUNDS:-3}; round++)); do
    if ((round % 2 == 0)); then
      best_ours="$(better "$best_ours" "$(measure "$ours_pid" "$base$page" "${opts[@]}")")"
      best_theirs="$(better "$best_theirs" "$(measure "$nginx_pid" "http://$server:$nginx_port$page" "${opts[@]}")")"
    else
      best_theirs="$(better "$best_theirs" "$(measure "$nginx_pid" "http://$server:$nginx_port$page" "${opts[@]}")")"
      best_ours="$(better "$best_ours" "$(measure "$ours_pid" "$base$page" "${opts[@]}")")"
    fi
  done
  read -r ours ours_p99 ours_err ours_cpu <<<"$best_ours"
  read -r theirs theirs_p99 theirs_err theirs_cpu <<<"$best_theirs"
  awk -v p="$page" -v a="$ours" -v b="$theirs" -v c="$ours_p99" -v d="$theirs_p99" -v e="$ours_cpu" \
    -v f="$theirs_cpu" -v g="$ours_err" -v h="$theirs_err" \
    'BEGIN { printf "%-12s %12.0f %12.0f %8.0fus %8.0fus %11.2f %10s %10s %9d %9d\n", p, a, b, c, d, a / b, e, f, g, h }'
done

# One phone's p99 while 8 slow connections from one address trickle their heads and another address
# connects and drops as fast as it can.
cat >"$tmp/load.js" <<'JS'
const net = require('node:net');
const [mode, local, host, port] = process.argv.slice(2);
if (mode === 'slow') {
  const open = () => {
    const s = net.connect({ host, port: +port, localAddress: local });
    s.on('error', () => {});
    s.on('close', () => setTimeout(open, 100));
    s.on('connect', () => {
      s.write('GET / HTTP/1.1\r\n');
      const t = setInterval(() => s.write('X-Slow: 1\r\n'), 1000);
      s.on('close', () => clearInterval(t));
    });
  };
  for (let i = 0; i < 8; i++) open();
} else {
  const flood = () => {
    const s = net.connect({ host, port: +port, localAddress: local });
    s.on('error', () => {});
    s.on('connect', () => s.destroy());
    s.on('close', () => setImmediate(flood));
  };
  for (let i = 0; i < 16; i++) flood();
}
JS
node "$tmp/load.js" slow "$slow_peer" "$server" "$port" &
load_pids+=($!)
node "$tmp/load.js" flood "$flood_peer" "$server" "$port" &
load_pids+=($!)
sleep 1
read -r busy busy_p99 _ <<<"$(measure "$ours_pid" "$base/")"
awk -v a="$busy" -v c="$busy_p99" \
  'BEGIN { printf "under attack: GET / %.0f req/s, p99 %.0fus (8 slow connections and a connect flood beside)\n", a, c }'
