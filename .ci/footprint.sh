# What a run of the test suite could leave on the machine that runs it,
# listed so that .ci/run can compare before and after: the entries of /tmp,
# /dev/shm and /dev, the mounts, the loop devices, the accounts and groups,
# and the processes the suite started (those that carry the run's tag in
# their environment, set by .ci/run; the listing's own processes aside).
# Sourced; footprint DIR writes the lists into DIR.

footprint_processes() {
  local proc pid ppid
  for proc in /proc/[0-9]*; do
    pid=${proc#/proc/}
    [ "$pid" = "$$" ] || [ "$pid" = "$BASHPID" ] && continue
    grep -qz "^CLANRANK_SUITE_RUN=$CLANRANK_SUITE_RUN\$" "$proc/environ" 2>/dev/null || continue
    ppid=$(awk '{sub(/.*\) /, ""); print $2}' "$proc/stat" 2>/dev/null) || continue
    [ "$ppid" = "$$" ] || [ "$ppid" = "$BASHPID" ] && continue
    ps -o pid=,ppid=,user=,args= -p "$pid" || true
  done
}

footprint() {
  local dir=$1
  mkdir -p "$dir"
  ls -A /tmp >"$dir/tmp"
  ls -A /dev/shm >"$dir/dev-shm"
  ls -A /dev >"$dir/dev"
  # Root, mount point, type and source of each mount.
  awk '{ for (i = 7; i <= NF; i++) if ($i == "-") { print $4, $5, $(i + 1), $(i + 2); break } }' \
    /proc/self/mountinfo | sort >"$dir/mounts"
  { losetup -a 2>&1 || true; } | sort >"$dir/loop-devices"
  cat /etc/passwd /etc/group >"$dir/accounts"
  footprint_processes >"$dir/processes"
}

# Prints every difference between two footprints; fails if there is one.
footprint_compare() {
  local before=$1 after=$2 list status=0
  for list in tmp dev-shm dev mounts loop-devices accounts processes; do
    if ! diff -u --label "$list before" --label "$list after" "$before/$list" "$after/$list"; then
      status=1
    fi
  done
  return $status
}
