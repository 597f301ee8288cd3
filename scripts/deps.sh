#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, if any is missing.
# Another apt or dpkg run (an unattended upgrade, a second CI job) holds
# apt's locks for a while: wait for it, up to ten minutes, instead of failing.
# Usage: scripts/deps.sh [extra packages...]
set -euo pipefail

need=(cmake ninja-build g++ libgtest-dev libseccomp-dev faketime acl man-db groff-base dpkg-dev
  nlohmann-json3-dev python3-jsonschema strace e2fsprogs tzdata "$@")
missing=()
for pkg in "${need[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "clanrank: missing Debian packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})" >&2
  exit 1
fi

# apt-get install waits for dpkg's lock by itself (DPkg::Lock::Timeout);
# apt-get update does not wait for the lock on the package lists, so every
# call is retried while it fails for a lock, until the deadline.
deadline=$((SECONDS + 600))
aptget() {
  local log rc
  log=$(mktemp)
  while :; do
    rc=0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" >"$log" 2>&1 || rc=$?
    if [ "$rc" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to (acquire|lock)' "$log" ||
      [ "$SECONDS" -ge "$deadline" ]; then
      break
    fi
    echo "apt is busy; waiting for its lock ..." >&2
    sleep 5
  done
  [ "$rc" -eq 0 ] || cat "$log" >&2
  rm -f "$log"
  return "$rc"
}

echo "Installing ${missing[*]} ..." >&2
aptget update -qq
aptget install -y -qq "${missing[@]}"
