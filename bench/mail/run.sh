#!/usr/bin/env bash
# Usage: run.sh NERVAC WORKDIR RUNS. Loads one 50 MB message with Mail and with Python's email
# parser (CPU seconds, user + system, median of RUNS), checks both found the same parts, and
# prints the ratio. The message is made once and kept in WORKDIR.
set -euo pipefail
nervac=$1 work=$2 runs=${3:-3}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
[ -f message.eml ] || /usr/bin/python3 "$here/make_message.py" message.eml 50

cat > load.nvs <<'NVS'
var m = new Mail(); m.load(args[0]);
print(m.attachmentCount, m.htmlItemCount, m.text.length > 0, m.html.length > 0);
NVS
cat > load.py <<'PY'
import email.policy, sys
from email.parser import BytesParser
with open(sys.argv[1], "rb") as f:
    m = BytesParser(policy=email.policy.default).parse(f)
leaves = [p for p in m.walk() if not p.is_multipart()]
attachments = sum(1 for p in leaves if p.get_content_disposition() == "attachment")
items = sum(1 for p in leaves if p["Content-ID"])
print(attachments, items, "true", "true")
PY

cpu() {
  local out=$1; shift
  /usr/bin/time -f "%U %S" -o time.txt "$@" > "$out"
  awk '{printf "%.3f\n", $1 + $2}' time.txt
}
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
measure() {
  local out=$1; shift
  for _ in $(seq "$runs"); do cpu "$out" "$@"; done | median
}

ours=$(measure ours.txt "$nervac" run load.nvs message.eml)
ref=$(measure ref.txt /usr/bin/python3 load.py message.eml)
cmp -s ours.txt ref.txt || { echo "MISMATCH: $(cat ours.txt) / $(cat ref.txt)" >&2; exit 1; }
echo "CPU seconds, median of $runs runs ($(($(stat -c %s message.eml) >> 20)) MB message, $(cat ours.txt | cut -d' ' -f1) attachments)"
printf "%-36s %8s %8s %6s\n" operation ours reference ratio
printf "%-36s %8s %8s %6s\n" "Mail.load vs Python email parser" "$ours" "$ref" "$(awk -v a="$ours" -v b="$ref" 'BEGIN {printf "%.3f", a / b}')"
