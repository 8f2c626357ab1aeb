# Sourced: starts a persistent Wine server in the given prefix, so that each
# test process starts in well under a second, and stops it on exit.
# Usage: . scripts/wine-session.sh PREFIX
bw_wine_prefix=$1
mkdir -p "$bw_wine_prefix"
export WINEPREFIX=$bw_wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=d'
# The server must stay up for the whole session. One that a program started
# ends with the prefix's last program (at once here: this distribution's
# wrapper gives it -p0), and a program that starts while it shuts down can be
# cut off halfway: its main thread ends when the server drops it, another
# thread waits for good, and the run shows nothing more until its time-out.
# `wineserver -p` does nothing (status 2) while any server of the prefix
# runs, so one left without persistence (by the build's programs, say) is
# waited for first.
bw_server_persistent() {
  local pid
  for pid in $(pgrep -x 'wineserver(64|32)?'); do
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$bw_wine_prefix" || continue
    # -p or -pN with N > 0 after the wrapper's -p0; the last one counts.
    tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline" | grep -E '^-p[0-9]*$' | tail -n 1 | grep -qvx -- '-p0' && return 0
  done
  return 1
}
if ! wineserver -p >/dev/null 2>&1 && ! bw_server_persistent; then
  timeout 60 wineserver -w >/dev/null 2>&1 || true
  wineserver -p >/dev/null 2>&1 ||
    echo "wine-session: the Wine server of $bw_wine_prefix is not persistent; a program starting as it shuts down may hang" >&2
fi
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 || true
# Wine links the user's Documents, Desktop and the like to $HOME; plain folders
# keep what tests put there (Halyard.cfg) inside this prefix.
for bw_link in "$bw_wine_prefix"/drive_c/users/*/*; do
  if [ -L "$bw_link" ]; then rm -f "$bw_link" && mkdir -p "$bw_link"; fi
done
trap 'WINEPREFIX=$bw_wine_prefix wineserver -k >/dev/null 2>&1 || true' EXIT
