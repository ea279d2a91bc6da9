#!/usr/bin/env bash
# Usage: run.sh SOCKET_BENCH NERVAC RUNS. Under a private Wine prefix: Socket moving 100 MB
# script to script against socat moving 100 MB over loopback, and Inet.getUrl fetching a
# 100 MB file from a private nginx against curl fetching it; seconds, median of RUNS.
set -euo pipefail
bench=$1 nervac=$2 runs=${3:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
state=$(mktemp -d /tmp/vantor-net-bench.XXXXXX)
harness=$root/cmake/wine/harness
"$harness" setup "$state" >/dev/null
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  "$harness" teardown "$state" >/dev/null 2>&1 || true
  rm -rf "$state"
}
trap cleanup EXIT
eval "$("$harness" env "$state")"
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
wall() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N); awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f\n", b - a}'; }
port() { /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# Sockets.
ours_socket=$(for _ in $(seq "$runs"); do /usr/lib/wine/wine64 "$bench" 100 2>/dev/null | tr -d '\r' | awk '$2 == 104857600 {print $1}'; done | median)
socat_once() {
  local p; p=$(port)
  socat -u TCP-LISTEN:"$p",bind=127.0.0.1,reuseaddr OPEN:/dev/null & local listener=$!
  sleep 0.2
  wall sh -c "head -c 104857600 /dev/zero | socat -u - TCP:127.0.0.1:$p"
  wait "$listener"
}
ref_socket=$(for _ in $(seq "$runs"); do socat_once; done | median)

# HTTP from a private nginx.
web=$state/web
mkdir -p "$web/root" "$web/logs"
head -c 104857600 /dev/urandom > "$web/root/big.bin"
chmod 755 "$state" "$web" "$web/root"  # the workers run as an unprivileged user
http_port=$(port)
cat > "$web/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $web/nginx.pid;
error_log $web/logs/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $web/body; proxy_temp_path $web/proxy; fastcgi_temp_path $web/fastcgi;
  uwsgi_temp_path $web/uwsgi; scgi_temp_path $web/scgi;
  server { listen 127.0.0.1:$http_port; root $web/root; }
}
CONF
/usr/sbin/nginx -p "$web" -c "$web/nginx.conf" & nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$http_port/" && break; sleep 0.1; done
# The fetch is timed inside the script: the time Wine takes to start a process is not the
# class's (curl's own start, a few milliseconds, stays in its figure).
cat > "$web/get.nvs" <<'NVS'
var start = new Date().getTime();
var fetched = new Inet().getUrl(args[0], args[1]);
print("fetched " + fetched + " " + (new Date().getTime() - start) / 1000);
NVS
ours_http=$(for _ in $(seq "$runs"); do /usr/lib/wine/wine64 "$nervac" run "$(windows_path "$web/get.nvs")" \
  "http://127.0.0.1:$http_port/big.bin" "$(windows_path "$web/got.bin")" 2>/dev/null | tr -d '\r' | awk '$1 == "fetched" {print $3}'; done | median)
cmp "$web/got.bin" "$web/root/big.bin" >&2 || { echo "MISMATCH: getUrl ($(cat "$web/logs/error.log" | tail -3))" >&2; ls -la "$web" >&2; exit 1; }
ref_http=$(for _ in $(seq "$runs"); do wall curl -s -o "$web/curl.bin" "http://127.0.0.1:$http_port/big.bin"; done | median)

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "Seconds, median of $runs runs (100 MB each; ours timed in the process, the tools by wall clock)"
printf "%-40s %8s %8s %6s\n" operation ours reference ratio
printf "%-40s %8s %8s %6s\n" "Socket script to script vs socat" "$ours_socket" "$ref_socket" "$(ratio "$ours_socket" "$ref_socket")"
printf "%-40s %8s %8s %6s\n" "Inet.getUrl (nginx) vs curl" "$ours_http" "$ref_http" "$(ratio "$ours_http" "$ref_http")"
