#!/bin/sh
# Writes a plain text listing of about SIZE_MB megabytes (default 1024) to
# FILE: numbered job-log lines of 40-130 bytes with CR LF line ends, about one
# line in eight holding the word "warning" in one of its letter cases.
# Usage: make_purge_listing.sh FILE [SIZE_MB]
set -eu
file=$1
size_mb=${2:-1024}
awk -v limit="$((size_mb * 1024 * 1024))" 'BEGIN {
  srand(7)
  split("Warning warning WARNING wArNiNg", warn, " ")
  split("started ended copied moved sorted merged printed skipped retried", verb, " ")
  split("PAYROLL LEDGER INVOICE STOCK ORDERS CLAIMS BILLING AUDIT", job, " ")
  split("record block file member volume dataset step", noun, " ")
  bytes = 0
  for (n = 1; bytes < limit; n++) {
    line = sprintf("%08d %-8s STEP%02d %s %d %s", n, job[int(rand() * 8) + 1], int(rand() * 40),
                   verb[int(rand() * 9) + 1], int(rand() * 100000), noun[int(rand() * 7) + 1])
    if (rand() < 0.125) line = line " " warn[int(rand() * 4) + 1] ": limit reached"
    pad = int(rand() * 60)
    line = line substr("  .......................................................................", 1, pad)
    if (rand() < 0.3) line = line " rc=" int(rand() * 16)
    printf "%s\r\n", line
    bytes += length(line) + 2
  }
}' > "$file"
