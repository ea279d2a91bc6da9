#!/usr/bin/env bash
# Usage: run.sh NERVAC WORKDIR RUNS. Times each host-class operation and its reference tool on
# the same input in the same run (CPU seconds, user + system, median of RUNS) and prints the
# ratios. The inputs are made once and kept in WORKDIR.
set -euo pipefail
nervac=$1 work=$2 runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
[ -f mixed.bin ] || /usr/bin/python3 "$here/make_data.py" mixed.bin 50 lines.txt 100
[ -f big.bin ] || { cat mixed.bin mixed.bin > big.bin; }  # 100 MB for the digest

cat > compress.nvs <<'NVS'
StringStream.readFromFile(args[0]).compress().saveToFile(args[1]);
NVS
cat > uncompress.nvs <<'NVS'
StringStream.readFromFile(args[0]).uncompress().saveToFile(args[1]);
NVS
cat > lines.nvs <<'NVS'
var f = new FileStream(args[0], 'rb'); var n = 0; var total = 0;
while (true) { var line = f.readLine(); if (f.eof && line.length == 0) break; n++; total += line.length; }
print(n, total);
NVS
cat > lines.lua <<'LUA'
local n, total = 0, 0
for line in io.lines(arg[1]) do
  if line:sub(-1) == "\r" then line = line:sub(1, -2) end
  n = n + 1; total = total + #line
end
print(n, total)
LUA
cat > md5.nvs <<'NVS'
print(Encryption.md5File(args[0]));
NVS

# CPU seconds of one command (its output to the named file).
cpu() {
  local out=$1; shift
  /usr/bin/time -f "%U %S" -o time.txt "$@" > "$out"
  awk '{printf "%.3f\n", $1 + $2}' time.txt
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

measure() {  # name out command...
  local name=$1 out=$2; shift 2
  for _ in $(seq "$runs"); do cpu "$out" "$@"; done | median
}

check_same() { cmp -s "$1" "$2" || { echo "MISMATCH: $1 $2" >&2; exit 1; }; }

ours_c=$(measure compress /dev/null "$nervac" run compress.nvs mixed.bin ours.z)
ref_c=$(measure gzip-6 ref.gz gzip -6 -c mixed.bin)
ours_u=$(measure uncompress /dev/null "$nervac" run uncompress.nvs ours.z ours.out)
ref_u=$(measure gzip-d ref.out gzip -d -c ref.gz)
check_same ours.out mixed.bin
check_same ref.out mixed.bin

ours_l=$(measure lines ours.lines "$nervac" run lines.nvs lines.txt)
ref_l=$(measure lua ref.lines lua5.4 lines.lua lines.txt)
tr -s ' \t' ' ' < ours.lines > a.lines; tr -s ' \t' ' ' < ref.lines > b.lines
check_same a.lines b.lines

ours_m=$(measure md5 ours.md5 "$nervac" run md5.nvs big.bin)
ref_m=$(measure md5sum ref.md5 md5sum big.bin)
[ "$(cat ours.md5)" = "$(cut -d' ' -f1 ref.md5)" ] || { echo "MISMATCH: md5" >&2; exit 1; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
echo "CPU seconds, median of $runs runs (inputs: 50 MB mixed, 100 MB lines, 100 MB digest)"
printf "%-34s %8s %8s %6s\n" operation ours reference ratio
printf "%-34s %8s %8s %6s\n" "StringStream.compress vs gzip -6" "$ours_c" "$ref_c" "$(ratio "$ours_c" "$ref_c")"
printf "%-34s %8s %8s %6s\n" "StringStream.uncompress vs gzip -d" "$ours_u" "$ref_u" "$(ratio "$ours_u" "$ref_u")"
printf "%-34s %8s %8s %6s\n" "FileStream.readLine vs io.lines" "$ours_l" "$ref_l" "$(ratio "$ours_l" "$ref_l")"
printf "%-34s %8s %8s %6s\n" "Encryption.md5File vs md5sum" "$ours_m" "$ref_m" "$(ratio "$ours_m" "$ref_m")"
