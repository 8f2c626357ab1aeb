# Sourced: starts a persistent Wine server in the given prefix, so that each
# test process starts in well under a second, and stops it on exit.
# Usage: . scripts/wine-session.sh PREFIX
bw_wine_prefix=$1
mkdir -p "$bw_wine_prefix"
export WINEPREFIX=$bw_wine_prefix WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=d'
wineserver -p >/dev/null 2>&1 || true
/usr/lib/wine/wine64 wineboot >/dev/null 2>&1 || true
trap 'WINEPREFIX=$bw_wine_prefix wineserver -k >/dev/null 2>&1 || true' EXIT
