#!/usr/bin/env bash
# Stored pages served by the program beside the same files served from disk by nginx, both on loopback
# and both on one thread (nginx with one worker, no access log), loaded by wrk for a few seconds per page.
# Prints requests per second and the speed ratio ours/nginx (above 1: ours is faster) for each page, and
# the CPU time each server spent per request (user/system microseconds, all its threads): on a loaded
# machine the rates swing with what else runs, the CPU cost per request much less. The two servers take
# turns for ROUNDS rounds (default 3), and each keeps its best round: a slow spell of the machine that falls
# on one server's turn does not decide the ratio.
# Both send the same body bytes without a content encoding (wrk asks for none), but not the same head:
# ours carries the content security policy on HTML (about 3 KB with the script hashes), nginx its Date,
# Last-Modified and ETag. The head columns give each side's head in bytes. nginx sends the body from the
# file with sendfile; ours writes it from the bytes it keeps in memory.
# Then the page command get_app_info beside nginx answering the same JSON text with the same headers: the
# rate under 16 clients, and the p50 and p99 latency with one client.
# Usage: bench/pages_vs_nginx.sh [BUILD_DIR] [SECONDS] [pages|commands]
#   (BUILD_DIR holds tessaly, default build/bench; the third word runs only that half)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/bench}"
seconds="${2:-5}"
only="${3:-}"
pages=(/index.html /app.js /i18n/en.js /assets/logo.png)

for tool in nginx wrk curl; do
  if ! command -v "$tool" >/dev/null; then
    echo "pages_vs_nginx: $tool is not installed (scripts/install-deps.sh bench)" >&2
    exit 2
  fi
done
[[ -x $build/tessaly ]] || { echo "pages_vs_nginx: no $build/tessaly; build it first" >&2; exit 2; }

source bench/lib.sh
tmp="$(mktemp -d /tmp/tessaly-pages-bench-XXXXXX)"
nginx_pid=""
cleanup() {
  quit_program
  if [[ -n $nginx_pid ]]; then kill "$nginx_pid" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT

# The program on a fresh sandbox; the cleanup quits it through its tray (and `timeout` ends it regardless).
printf '{"sandbox": "%s", "inheritEnvironment": true}\n' "$tmp/sandbox" >"$tmp/world.json"
if ! start_program "$build" "$tmp" "$tmp/world.json" "$tmp/sandbox"; then
  echo "pages_vs_nginx: the program did not start" >&2
  cat "$tmp/tessaly.log" >&2
  exit 1
fi

# The command as a page sends it (wrk reads the method, body and headers from a script).
command=/ipc/invoke/get_app_info
cat >"$tmp/command.lua" <<LUA
wrk.method = "POST"
wrk.body = "{}"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = "$origin"
wrk.headers["X-Tessaly-Key"] = "$key"
LUA
answer="$(invoke get_app_info '{}')"
# nginx answers the same text from its configuration, quoted there in single quotes.
if [[ $answer != \{* || $answer == *[\'\\\$]* ]]; then
  echo "pages_vs_nginx: $command answered $answer, which nginx cannot repeat" >&2
  exit 1
fi

# nginx with the site root as its root, on a loopback port that was free.
mkdir -p "$tmp/nginx"
start_nginx() {
  cat >"$tmp/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/error.log;
events { worker_connections 256; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path $tmp/nginx;
  proxy_temp_path $tmp/nginx;
  fastcgi_temp_path $tmp/nginx;
  uwsgi_temp_path $tmp/nginx;
  scgi_temp_path $tmp/nginx;
  server {
    listen 127.0.0.1:$port;
    root $PWD/pages;
    location = $command {
      default_type application/json;
      add_header Cache-Control no-store always;
      add_header Referrer-Policy no-referrer always;
      add_header X-Content-Type-Options nosniff always;
      add_header Cross-Origin-Resource-Policy same-origin always;
      return 200 '$answer';
    }
  }
}
CONF
  timeout 600 nginx -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 50); do
    kill -0 "$nginx_pid" 2>/dev/null || return 1
    curl -s --noproxy '*' -o /dev/null "http://127.0.0.1:$port/index.html" && return 0
    sleep 0.1
  done
  return 1
}
for _ in $(seq 10); do
  port=$((20000 + RANDOM % 40000))
  start_nginx && break
  kill "$nginx_pid" 2>/dev/null || true
  nginx_pid=""
done
if [[ -z $nginx_pid ]]; then
  echo "pages_vs_nginx: nginx did not start" >&2
  cat "$tmp/nginx/error.log" >&2
  exit 1
fi


# "requests/s cpu-us/request" that wrk reached on one address served by the process SERVER_PID, the CPU
# as USER/SYSTEM (further wrk options may follow the address): rate SERVER_PID ADDRESS [OPTIONS...]. Four
# client threads: with two, wrk itself is the limit on the larger pages (both servers idle half the time
# on /i18n/en.js).
rate() {
  local server="$1" before after r n
  shift
  before="$(cpu_ticks "$server")"
  out="$(wrk -t4 -c16 -d"${seconds}s" --timeout 5s "$@")"
  after="$(cpu_ticks "$server")"
  read -r r n <<<"$(awk '
    /requests in/ { n = $1 }
    /^Requests\/sec:/ { r = $2 }
    END { printf "%s %d\n", r, n }' <<<"$out")"
  echo "$r $(cpu_per_request "$before" "$after" "$n")"
}

# "ours cpu theirs cpu": each server's best rate of ROUNDS turns taken in alternation, with the CPU cost
# per request of that turn: compare OURS_PID OURS_URL THEIRS_PID THEIRS_URL [OPTIONS...]
compare() {
  local ours_pid="$1" ours_url="$2" theirs_pid="$3" theirs_url="$4" round a ac b bc
  shift 4
  local best_a=0 best_ac=0 best_b=0 best_bc=0
  for ((round = 0; round < ${ROUNDS:-3}; round++)); do
    read -r a ac <<<"$(rate "$ours_pid" "$ours_url" "$@")"
    read -r b bc <<<"$(rate "$theirs_pid" "$theirs_url" "$@")"
    if awk -v x="$a" -v y="$best_a" 'BEGIN { exit !(x > y) }'; then best_a=$a best_ac=$ac; fi
    if awk -v x="$b" -v y="$best_b" 'BEGIN { exit !(x > y) }'; then best_b=$b best_bc=$bc; fi
  done
  echo "$best_a $best_ac $best_b $best_bc"
}

# "p50 p99" in microseconds of one client's requests, one after the other.
latency() {
  wrk -t1 -c1 -d"${seconds}s" --timeout 5s --latency "$@" | awk '
    function us(t) {
      if (t ~ /us$/) return t + 0
      if (t ~ /ms$/) return t * 1000
      if (t ~ /s$/) return t * 1000000
      return t + 0
    }
    $1 == "50%" { p50 = us($2) }
    $1 == "99%" { p99 = us($2) }
    END { print p50, p99 }'
}

if [[ $only != commands ]]; then
  printf '%-18s %12s %12s %11s %12s %12s %11s %11s\n' page "ours req/s" "nginx req/s" ours/nginx "ours cpu us" \
    "nginx cpu us" "ours head" "nginx head"
  for page in "${pages[@]}"; do
    # Both must serve the whole file, or the comparison means nothing.
    for url in "$origin$page" "http://127.0.0.1:$port$page"; do
      if ! curl -s --noproxy '*' "$url" | cmp -s - "pages$page"; then
        echo "pages_vs_nginx: $url does not serve pages$page as it is" >&2
        exit 1
      fi
    done
    ours_head="$(curl -s --noproxy '*' -D - -o /dev/null "$origin$page" | wc -c)"
    theirs_head="$(curl -s --noproxy '*' -D - -o /dev/null "http://127.0.0.1:$port$page" | wc -c)"
    read -r ours ours_cpu theirs theirs_cpu <<<"$(compare "$ours_pid" "$origin$page" "$nginx_pid" "http://127.0.0.1:$port$page")"
    awk -v p="$page" -v a="$ours" -v b="$theirs" -v ac="$ours_cpu" -v bc="$theirs_cpu" -v ah="$ours_head" \
      -v bh="$theirs_head" 'BEGIN { printf "%-18s %12.0f %12.0f %11.2f %12s %12s %11d %11d\n", p, a, b, a / b, ac, bc, ah, bh }'
  done
  echo
fi
[[ $only == pages ]] && exit 0

# The page command: nginx must answer exactly what the program answers.
if [[ "$(curl -s --noproxy '*' -X POST -d '{}' "http://127.0.0.1:$port$command")" != "$answer" ]]; then
  echo "pages_vs_nginx: nginx does not answer $command as the program does" >&2
  exit 1
fi
read -r ours ours_cpu theirs theirs_cpu <<<"$(compare "$ours_pid" "$origin$command" "$nginx_pid" \
  "http://127.0.0.1:$port$command" -s "$tmp/command.lua")"
read -r ours_p50 ours_p99 <<<"$(latency "$origin$command" -s "$tmp/command.lua")"
read -r theirs_p50 theirs_p99 <<<"$(latency "http://127.0.0.1:$port$command" -s "$tmp/command.lua")"
printf '%-18s %12s %12s %11s %12s %12s\n' command "ours req/s" "nginx req/s" ours/nginx "ours cpu us" "nginx cpu us"
awk -v p=get_app_info -v a="$ours" -v b="$theirs" -v ac="$ours_cpu" -v bc="$theirs_cpu" \
  'BEGIN { printf "%-18s %12.0f %12.0f %11.2f %12s %12s\n", p, a, b, a / b, ac, bc }'
printf '%-18s %12s %12s\n' "one client" "ours us" "nginx us"
printf '%-18s %12.0f %12.0f\n' p50 "$ours_p50" "$theirs_p50" p99 "$ours_p99" "$theirs_p99"
