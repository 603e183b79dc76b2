# The throwaway work folder of a script that runs the simulator and quorvix-capture; sourced
# from the top of the tree, after `cd`.

# Makes $work; on exit the simulator ($sim_pid) and quorvix-capture ($capture_pid), where
# running, are ended and the folder removed, or kept and named when $keep is 1.
work_folder() { # name
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  sim_pid=""
  capture_pid=""
  trap work_folder_cleanup EXIT
}
work_folder_cleanup() {
  [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "Kept: $work"; else rm -rf "$work"; fi
}
