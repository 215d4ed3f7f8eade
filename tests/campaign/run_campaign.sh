#!/usr/bin/env bash
# Runs the bad-input campaign in several fresh Octave processes, one seed
# each (and one more seed with a limited address space), and counts the
# processes that died (a host crash). A failing seed
# is reproduced by running campaign.m with that seed alone.
# Usage: run_campaign.sh TOOLBOX_DIR SUPPORT_DIR [FIRST_SEED] [SEEDS] [CALLS]
set -u
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolbox="$1"
support="$2"
first="${3:-1}"
seeds="${4:-8}"
calls="${5:-1500}"
total=0
crashes=0
failures=0
# The last seed runs tight: within a limited address space, where the host
# cannot allocate the outputs of a large volume or point set.
for ((seed = first; seed <= first + seeds; seed++)); do
  mode=normal
  [ $seed -eq $((first + seeds)) ] && mode=tight
  out="$(octave-cli --no-gui --norc --no-history --quiet "$here/campaign.m" \
         "$toolbox" "$support" "$seed" "$calls" "$mode" 2>&1)"
  rc=$?
  line="$(grep '^campaign seed' <<<"$out")"
  if [ -n "$line" ]; then
    echo "$line"
    total=$((total + calls))
    [ $rc -eq 0 ] || failures=$((failures + 1))
  elif [ $rc -ge 128 ] || ! grep -q '^error:' <<<"$out"; then
    crashes=$((crashes + 1))
    echo "campaign seed $seed: host crash (exit $rc)"
    tail -5 <<<"$out"
  else
    failures=$((failures + 1))
    echo "campaign seed $seed: failed"
    grep -E 'error|unclear' <<<"$out" | head -5
  fi
  grep '^unclear' <<<"$out" | head -5
done
echo "campaign: $total calls, $crashes host crashes, $failures failing seeds"
[ $crashes -eq 0 ] && [ $failures -eq 0 ]
