# Sourced: starts a persistent Wine server in the given prefix, so that each
# test process starts in well under a second, and stops it on exit.
# Usage: . scripts/wine-session.sh PREFIX
bw_wine_prefix=$1
mkdir -p "$bw_wine_prefix"
export WINEPREFIX=$bw_wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=d'
wineserver -p >/dev/null 2>&1 || true
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 || true
# Wine links the user's Documents, Desktop and the like to $HOME; plain folders
# keep what tests put there (Halyard.cfg) inside this prefix.
for bw_link in "$bw_wine_prefix"/drive_c/users/*/*; do
  if [ -L "$bw_link" ]; then rm -f "$bw_link" && mkdir -p "$bw_link"; fi
done
trap 'WINEPREFIX=$bw_wine_prefix wineserver -k >/dev/null 2>&1 || true' EXIT
