#!/usr/bin/env bash
# Posts the bundled sample .tic files into a fresh sample message base and shows the result.
# Usage: demo/run.sh BUILD_DIR   (the directory that holds vornak and vornak-base)
set -euo pipefail

build=${1:?usage: demo/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
demo=$(cd "$(dirname "$0")" && pwd)
for tool in vornak vornak-base; do
  [ -x "$build/$tool" ] || { echo "demo: $build/$tool not found; build first" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/vornak-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
conference=1
areatag=DEMOFILES

step() {
  echo
  echo "+ $*"
  "$@"
}

# The highest message number of the conference, from its record in MWORK/MCONF.DAT.
high_message_number() {
  od -An -tu4 -j $(((conference - 1) * 256 + 102)) -N4 "$work/bbs/MWORK/MCONF.DAT" | tr -d ' '
}

step "$build/vornak-base" init "$work/bbs"
cp -R "$demo/inbound" "$work/inbound"
before=$(high_message_number)

step "$build/vornak" "Sysop" "$conference" "$work/bbs" "$work/inbound" "$areatag"
echo

after=$(high_message_number)
echo
echo "conference $conference: highest message number $before before the run, $after after it"
[ "$after" -gt "$before" ] || { echo "demo: nothing was posted" >&2; exit 1; }

step "$build/vornak-base" list "$work/bbs" "$conference"
for ((number = before + 1; number <= after; number++)); do
  step "$build/vornak-base" read "$work/bbs" "$conference" "$number"
done

echo
echo "+ ls $work/bbs/MWORK"
ls "$work/bbs/MWORK"
