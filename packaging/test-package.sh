#!/usr/bin/env bash
# The package test (ctest: package.deb). Builds the Debian package with cpack,
# unpacks it into a temporary root with dpkg -x (no root rights, nothing
# installed on the machine), checks the control fields and the installed
# layout, runs desktop-file-validate and appstreamcli on the installed files
# and lintian on the .deb, resolves the desktop entry's Exec to the unpacked
# binary and starts that binary under Xvfb with a home of its own: it must
# stay up and map its window with the desktop entry's StartupWMClass, then end
# when told to (SIGTERM).
#
# Arguments (all required, given by packaging/CMakeLists.txt):
#   --cpack PATH --config CPackConfig.cmake --package NAME --version X.Y.Z
#   --identifier APP_IDENTIFIER --executable NAME --icon-dirs "16x16;..."
#   --work DIR (emptied first)
#   --extension FILE (may be empty: the web-process extension's file name,
#   looked for under /usr/lib/<package>/)
# Environment: KELVOR_PACKAGE_STAY (seconds the program must stay up, 5).
set -euo pipefail

if [ "${1:-}" = "--under-xvfb" ]; then
  # Second half, run by xvfb-run inside a private D-Bus session: start the
  # program, watch it, stop it. Arguments: binary, WM class, log, work dir.
  shift
  exe=$1 wmclass=$2 log=$3 work=$4
  stay=${KELVOR_PACKAGE_STAY:-5}
  "$exe" >"$log" 2>&1 &
  pid=$!
  start=$SECONDS window=""
  while :; do
    sleep 0.5
    if ! kill -0 "$pid" 2>/dev/null; then
      rc=0; wait "$pid" || rc=$?
      echo "FAIL: the program ended by itself after $((SECONDS - start)) s with status $rc" >&2
      exit 1
    fi
    if [ -z "$window" ]; then
      # A mapped top-level window whose WM_CLASS instance is the desktop
      # entry's StartupWMClass (GTK's unmapped client leader does not count).
      for id in $(xwininfo -root -tree 2>/dev/null | grep -F "(\"$wmclass\" " | awk '{print $1}'); do
        if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then
          window=$(xwininfo -root -tree | grep -F "$id ")
          echo "window mapped after $((SECONDS - start)) s:$window"
          break
        fi
      done
    fi
    if [ $((SECONDS - start)) -ge "$stay" ] && [ -n "$window" ]; then break; fi
    if [ $((SECONDS - start)) -ge $((stay + 30)) ]; then
      echo "FAIL: no mapped window with WM_CLASS instance \"$wmclass\" within $((stay + 30)) s; windows:" >&2
      xwininfo -root -tree >&2 || true
      kill -KILL "$pid" 2>/dev/null || true
      exit 1
    fi
  done
  if command -v import >/dev/null 2>&1; then   # ImageMagick, when there
    import -window root "$work/screen.png" 2>/dev/null || true
  fi
  kill -TERM "$pid"
  rc=0
  for _ in $(seq 1 20); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  if kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
    echo "FAIL: the program did not end within 10 s of SIGTERM" >&2
    exit 1
  fi
  wait "$pid" || rc=$?
  # 0: it handled the signal and quit; 143: the default action of SIGTERM.
  if [ "$rc" -ne 0 ] && [ "$rc" -ne 143 ]; then
    echo "FAIL: the program ended with status $rc after SIGTERM" >&2
    exit 1
  fi
  echo "stayed up ${stay} s, ended with status $rc when told"
  exit 0
fi

cpack="" config="" package="" version="" identifier="" executable="" icon_dirs="" work="" extension=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cpack) cpack=$2 ;;
    --config) config=$2 ;;
    --package) package=$2 ;;
    --version) version=$2 ;;
    --identifier) identifier=$2 ;;
    --executable) executable=$2 ;;
    --icon-dirs) icon_dirs=$2 ;;
    --work) work=$2 ;;
    --extension) extension=$2 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
  [ $# -ge 2 ] || { echo "$1 needs a value" >&2; exit 2; }
  shift 2
done
for v in cpack config package version identifier executable icon_dirs work; do
  [ -n "${!v}" ] || { echo "missing --${v//_/-}" >&2; exit 2; }
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
die() { echo "FAIL: $*" >&2; exit 1; }
step() { echo; echo "== $* ($SECONDS s)"; }
need() { command -v "$1" >/dev/null 2>&1 || die "$1 is missing (scripts/install-deps installs it)"; }
for tool in dpkg-deb dpkg-shlibdeps file desktop-file-validate appstreamcli lintian xvfb-run \
            xwininfo dbus-run-session; do
  need "$tool"
done

rm -rf "$work"
mkdir -p "$work"
arch=$(dpkg --print-architecture)
deb="$work/out/${package}_${version}_${arch}.deb"

step "cpack"
if ! "$cpack" --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  die "cpack failed"
fi
[ -f "$deb" ] || { ls -l "$work/out" >&2; die "cpack made no $(basename "$deb")"; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

step "control fields"
dpkg-deb --info "$deb" control
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = "$package" ] || fail "Package is \"$(field Package)\", not \"$package\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not \"$version\""
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is \"$(field Architecture)\""
# The libraries, and the sandbox the program turns on for its web pages.
for dep in libwebkit2gtk-4.1-0 libgtk-3-0 libc6 bubblewrap xdg-dbus-proxy; do
  field Depends | tr ',' '\n' | grep -Eq "^ *$dep( |$)" || fail "Depends lacks $dep: $(field Depends)"
done
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
# H.264/AAC playback, GL video sinks and spell checking need these beside WebKitGTK.
for rec in gstreamer1.0-libav gstreamer1.0-plugins-bad gstreamer1.0-gl hunspell-ru hunspell-en-us; do
  field Recommends | tr ',' '\n' | grep -Eq "^ *$rec( |$)" || fail "Recommends lacks $rec: $(field Recommends)"
done

step "unpack (dpkg -x)"
root="$work/root"
dpkg -x "$deb" "$root"
exe="$root/usr/bin/$executable"
desktop="$root/usr/share/applications/$identifier.desktop"
metainfo="$root/usr/share/metainfo/$identifier.metainfo.xml"
doc="$root/usr/share/doc/$package"
for f in "$exe" "$desktop" "$metainfo" "$doc/copyright" "$doc/changelog.gz" \
         "$root/usr/share/man/man1/$executable.1.gz"; do
  [ -f "$f" ] || fail "missing ${f#"$root"}"
done
[ -x "$exe" ] || die "${exe#"$root"} is not an executable file"
file -b "$exe" | grep -q '^ELF 64-bit LSB pie executable' || fail "${exe#"$root"}: $(file -b "$exe")"
if [ -n "$extension" ]; then
  found=$(find "$root/usr/lib" -path "*/$package/*" -name "$extension" -type f 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    fail "the web-process extension $extension is not under /usr/lib/.../$package/"
  else
    echo "web-process extension: ${found#"$root"}"
  fi
fi
IFS=';' read -r -a dirs <<<"$icon_dirs"
for d in "${dirs[@]}"; do
  icon="$root/usr/share/icons/hicolor/$d/apps/$identifier.png"
  n=${d%%x*}
  [[ $d == *@2 ]] && n=$((n * 2))
  if [ ! -f "$icon" ]; then
    fail "missing icon ${icon#"$root"}"
  elif ! file -b "$icon" | grep -q "^PNG image data, $n x $n, 8-bit/color RGBA"; then
    fail "${icon#"$root"}: $(file -b "$icon") (want $n x $n RGBA)"
  fi
done
# Nothing else: install rules added elsewhere must not leak into the package.
stray=$(cd "$root" && find . ! -type d | sed 's|^\./|/|' | grep -Ev \
  -e "^/usr/bin/$executable\$" \
  -e "^/usr/lib/([^/]+/)?$package/" \
  -e "^/usr/share/applications/$identifier\.desktop\$" \
  -e "^/usr/share/metainfo/$identifier\.metainfo\.xml\$" \
  -e "^/usr/share/icons/hicolor/[^/]+/apps/$identifier\.png\$" \
  -e "^/usr/share/man/man1/$executable\.1\.gz\$" \
  -e "^/usr/share/doc/$package/(copyright|changelog\.gz)\$" || true)
[ -z "$stray" ] || fail "files the package should not carry:"$'\n'"$stray"
echo "$(find "$root" -type f | wc -l) files; icons: ${dirs[*]}"

step "desktop entry"
cat "$desktop"
# Hints and warnings too: they exit 0 but name real faults (two main
# categories put the program twice into some menus).
validate_log=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate"
[ -z "$validate_log" ] || fail "desktop-file-validate is not silent:"$'\n'"$validate_log"
key() { sed -n "s/^$1=//p" "$desktop" | head -n 1; }
[ "$(key Icon)" = "$identifier" ] || fail "Icon is \"$(key Icon)\", not \"$identifier\""
[ "$(key StartupWMClass)" = "$identifier" ] || fail "StartupWMClass is not \"$identifier\""
[ "$(key Categories)" = "Education;" ] || fail "Categories is \"$(key Categories)\""
for k in 'Name' 'Name\[ru\]' 'Comment' 'Comment\[ru\]'; do
  [ -n "$(key "$k")" ] || fail "no $k"
done

step "AppStream metadata"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
grep -q "<id>$identifier</id>" "$metainfo" || fail "metainfo id is not $identifier"
grep -q "<launchable type=\"desktop-id\">$identifier.desktop</launchable>" "$metainfo" \
  || fail "metainfo launchable is not $identifier.desktop"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo has no release $version"
grep -q '<summary xml:lang="ru">' "$metainfo" || fail "metainfo has no Russian summary"

step "lintian"
lintian_rc=0
lintian --fail-on error --tag-display-limit 0 --display-info "$deb" >"$work/lintian.log" 2>&1 || lintian_rc=$?
grep -v '^running with root privileges' "$work/lintian.log" || true
if [ "$lintian_rc" -ne 0 ] || grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors (status $lintian_rc)"
fi

step "Exec resolves to the installed binary"
exec_cmd=$(key Exec)
exec_cmd=${exec_cmd%% *}
case "$exec_cmd" in
  /*) resolved="$root$exec_cmd" ;;
  *) resolved=$(PATH="$root/usr/bin" /bin/bash -c 'command -v "$1"' _ "$exec_cmd" || true) ;;
esac
if [ -z "$resolved" ] || [ ! "$resolved" -ef "$exe" ]; then
  die "Exec \"$exec_cmd\" does not resolve to ${exe#"$root"} (got \"${resolved:-nothing}\")"
fi
try_exec=$(key TryExec)
if [ -n "$try_exec" ] && [ ! "$(PATH="$root/usr/bin" /bin/bash -c 'command -v "$1"' _ "$try_exec")" -ef "$exe" ]; then
  fail "TryExec \"$try_exec\" does not resolve to ${exe#"$root"}"
fi
echo "Exec=$exec_cmd -> ${resolved#"$root"}"

step "start under Xvfb"
[ "$failures" -eq 0 ] || die "$failures check(s) failed before the start"
home="$work/home"
mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/.local/state" "$work/run"
chmod 700 "$work/run"
run_rc=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS -u XDG_SESSION_TYPE \
  HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
  XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state" \
  XDG_RUNTIME_DIR="$work/run" GDK_BACKEND=x11 NO_AT_BRIDGE=1 \
  dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24" \
  /bin/bash "$0" --under-xvfb "$resolved" "$(key StartupWMClass)" "$work/app.log" "$work" \
  || run_rc=$?
if [ -s "$work/app.log" ]; then
  echo "-- program output (last 20 lines):"
  tail -n 20 "$work/app.log"
fi
[ "$run_rc" -eq 0 ] || die "the installed program did not start and stop as expected"

step "done"
[ "$failures" -eq 0 ] || die "$failures check(s) failed"
echo "package test passed in $SECONDS s: $(basename "$deb")"
