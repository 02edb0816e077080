#!/usr/bin/env bash
# Writes a deterministic log-like text file of SIZE bytes (suffixes K, M, G
# allowed; default 2G) to OUT, for the buffer benchmarks. The same SIZE always
# gives the same bytes. Never commit the output.
#   bench/make_log.sh OUT [SIZE]
set -euo pipefail
out=${1:?usage: make_log.sh OUT [SIZE]}
size=${2:-2G}
case "$size" in
  *K) bytes=$(( ${size%K} * 1024 )) ;;
  *M) bytes=$(( ${size%M} * 1024 * 1024 )) ;;
  *G) bytes=$(( ${size%G} * 1024 * 1024 * 1024 )) ;;
  *)  bytes=$size ;;
esac

# One pass of awk with its own generator (Park-Miller, exact in doubles;
# awk's rand() differs between implementations). Lines are timestamps, a
# level, a component, a thread, a message with ids and numbers; CR LF now
# and then.
LC_ALL=C awk -v total="$bytes" '
function rnd(n) { seed = (seed * 16807) % 2147483647; return int(seed / 2147483647 * n) }
BEGIN {
  seed = 20240601
  split("INFO INFO INFO INFO DEBUG DEBUG WARN ERROR TRACE", level, " ")
  split("http.server db.pool cache auth scheduler io.reader net.client render gc metrics", comp, " ")
  split("request served|connection opened|connection closed|query finished|cache miss for key|cache hit for key|user logged in|token refreshed|job queued|job finished|retrying after timeout|slow response from upstream|disk usage at|heap after collection", msg, "|")
  split("GET POST PUT DELETE", verb, " ")
  written = 0; t = 0
  while (written < total) {
    t += rnd(997)
    s = int(t / 1000); ms = t % 1000
    line = sprintf("2024-06-%02d %02d:%02d:%02d.%03d [%-5s] %-11s (thread-%d) %s id=%08x",
                   1 + int(s / 86400) % 28, int(s / 3600) % 24, int(s / 60) % 60, s % 60, ms,
                   level[1 + rnd(9)], comp[1 + rnd(10)], rnd(64), msg[1 + rnd(14)], rnd(2147483647))
    k = rnd(4)
    if (k == 0) line = line sprintf(" %s /api/v%d/items/%d took %dms", verb[1 + rnd(4)], 1 + rnd(3), rnd(100000), rnd(5000))
    else if (k == 1) line = line sprintf(" bytes=%d remote=10.%d.%d.%d:%d", rnd(1048576), rnd(256), rnd(256), rnd(256), 1024 + rnd(60000))
    line = line (rnd(50) == 0 ? "\r\n" : "\n")
    if (written + length(line) > total) line = substr(line, 1, total - written)
    printf "%s", line
    written += length(line)
  }
}' > "$out"
