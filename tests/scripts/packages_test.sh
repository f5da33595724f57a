#!/usr/bin/env bash
# scripts/packages.sh as root with a package missing: every apt-get it runs
# waits for the package manager's lock (another apt, an unattended upgrade)
# instead of failing at once. apt-get and dpkg-query are stand-ins here that
# record their arguments; the first install fails, so the update and the
# second install are seen too.
#
#   tests/scripts/packages_test.sh SOURCE_DIR
set -euo pipefail
top=${1:?usage: packages_test.sh SOURCE_DIR}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
cat >"$scratch/bin/apt-get" <<'STAND_IN'
#!/bin/sh
echo "$*" >>"$CALLS"
case "$*" in *install*) [ -e "$CALLS.installed-once" ] && exit 0; touch "$CALLS.installed-once"; exit 100 ;; esac
STAND_IN
printf '#!/bin/sh\nexit 1\n' >"$scratch/bin/dpkg-query"  # nothing is installed
printf '#!/bin/sh\necho 0\n' >"$scratch/bin/id"          # as root
chmod +x "$scratch/bin/"*
export CALLS=$scratch/calls
PATH=$scratch/bin:$PATH bash -c ". '$top/scripts/packages.sh' && ensure_packages cmake" >/dev/null
[ "$(wc -l <"$CALLS")" -eq 3 ] || { echo "packages_test: FAIL: apt-get runs: $(cat "$CALLS")" >&2; exit 1; }
while read -r call; do
    case "$call" in
    "-o DPkg::Lock::Timeout=600 "*) ;;
    *) echo "packages_test: FAIL: apt-get without the lock's timeout: $call" >&2; exit 1 ;;
    esac
done <"$CALLS"
echo "ok: install, update and install again, each waiting for the lock"
