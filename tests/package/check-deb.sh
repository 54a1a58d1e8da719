#!/usr/bin/env bash
# Packs the build tree with cpack -G DEB and checks the package: its fields and dependencies,
# its files, the desktop entry, the AppStream metainfo, the manual pages, the example unit, the
# programs it holds, and no lintian error. Ends with 77 (skipped) when a tool is not installed.
# Arguments: build directory, cpack, version text, programs (comma-separated), help2man.
set -uo pipefail
build=$1 cpack=$2 version=$3 programs=$4 help2man=${5:-}
IFS=, read -r -a programs <<<"$programs"

for tool in dpkg-deb dpkg-shlibdeps lintian desktop-file-validate appstreamcli man; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup installs it)"
    exit 77
  fi
done
if [ -z "$help2man" ] || [[ "$help2man" == *NOTFOUND ]]; then
  echo "SKIPPED: help2man was not found when the build was configured"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/farweave-deb.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
has() {
  local program
  for program in "${programs[@]}"; do
    [ "$program" = "$1" ] && return 0
  done
  return 1
}

if ! (cd "$build" && "$cpack" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1); then
  cat "$work/cpack.log"
  echo "FAIL: cpack -G DEB"
  exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "FAIL: cpack made ${#debs[@]} packages"
  exit 1
fi
deb=${debs[0]}
dpkg-deb --info "$deb"

# Fields and dependencies.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = farweave ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not '$version'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
depends=$(field Depends)
needed=(libc6 libstdc++6)
if has farweave-monitor; then
  needed+=(libqt6core6 libqt6widgets6 libqt6svg6 qt6-qpa-plugins)
fi
depends_names=$(tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//')
for package in "${needed[@]}"; do
  grep -qxF "$package" <<<"$depends_names" || fail "Depends lacks $package: $depends"
done

# Files: each program with its manual page, the desktop files with the desktop program, the
# example unit with the exporter, the documents; nothing outside /usr, nothing to build with.
dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./|/|; s|/$||' | sort >"$work/files"
expected=(/usr/share/doc/farweave/copyright /usr/share/doc/farweave/changelog.gz)
for program in "${programs[@]}"; do
  expected+=("/usr/bin/$program" "/usr/share/man/man1/$program.1.gz")
done
if has farweave-monitor; then
  expected+=(/usr/share/applications/com.keltro.farweave.monitor.desktop
             /usr/share/icons/hicolor/scalable/apps/com.keltro.farweave.monitor.svg
             /usr/share/metainfo/com.keltro.farweave.monitor.metainfo.xml)
fi
if has farweave-exporter; then
  expected+=(/usr/share/doc/farweave/examples/farweave-exporter.service
             /usr/share/doc/farweave/examples/farweave-rules.yml
             /usr/share/doc/farweave/examples/farweave-rules.test.yml
             /usr/share/doc/farweave/examples/farweave-exporter-web.yml)
fi
for file in "${expected[@]}"; do
  grep -qxF "$file" "$work/files" || fail "missing $file"
done
while read -r file; do
  case "$file" in
    /usr | /usr/bin | /usr/share | /usr/share/doc | /usr/share/man | /usr/share/man/man1) ;;
    /usr/share/applications | /usr/share/metainfo | /usr/share/icons*) ;;
    /usr/share/doc/farweave | /usr/share/doc/farweave/examples) ;;
    *)
      printf '%s\n' "${expected[@]}" | grep -qxF "$file" || fail "unexpected file $file"
      ;;
  esac
done <"$work/files"

# What the files hold, unpacked.
root="$work/root"
dpkg-deb -x "$deb" "$root"
if has farweave-monitor; then
  desktop-file-validate "$root"/usr/share/applications/*.desktop || fail "desktop-file-validate"
  appstreamcli validate --no-net --pedantic "$root"/usr/share/metainfo/*.xml ||
    fail "appstreamcli validate"
  # The metainfo, its desktop entry and icon together, as software centres read them.
  appstreamcli validate-tree --no-net "$root/usr" || fail "appstreamcli validate-tree"
  grep -qF "<release version=\"$version\"" "$root"/usr/share/metainfo/*.xml ||
    fail "the metainfo does not name release $version"
fi
for program in "${programs[@]}"; do
  page="$root/usr/share/man/man1/$program.1.gz"
  [ -f "$page" ] || continue
  text=$(MANWIDTH=100 man -l "$page" 2>"$work/man.err")
  [ -s "$work/man.err" ] && grep -v "cannot adjust line" "$work/man.err" | grep . &&
    fail "man reports errors in $program.1"
  grep -q "^NAME" <<<"$text" && grep -q "$program" <<<"$text" || fail "$program.1 has no NAME"
done
if has farweave-console; then
  # Made from the console's own --help, so the page has every option of this build.
  zcat "$root/usr/share/man/man1/farweave-console.1.gz" | grep -q -- 'jsonl' ||
    fail "farweave-console.1 lacks --jsonl"
  out=$("$root/usr/bin/farweave-console" --version) || fail "the packed console does not run"
  [ "$out" = "farweave-console $version" ] || fail "the packed console says '$out'"
fi
if has farweave-broker-sim; then
  "$root/usr/bin/farweave-broker-sim" --help >/dev/null || fail "the packed simulator does not run"
fi

# The example unit: with the exporter, as packed; before it, the source's, on another program.
if command -v systemd-analyze >/dev/null; then
  unit_source=$(dirname "$0")/../../resources/linux/farweave-exporter.service
  program="$root/usr/bin/${programs[0]}"
  if has farweave-exporter; then
    unit_source="$root/usr/share/doc/farweave/examples/farweave-exporter.service"
    program="$root/usr/bin/farweave-exporter"
  fi
  mkdir -p "$work/unit"
  sed "s|/usr/bin/farweave-exporter|$program|" "$unit_source" >"$work/unit/farweave-exporter.service"
  if ! systemd-analyze verify --man=no "$work/unit/farweave-exporter.service" >"$work/unit.log" 2>&1 ||
    [ -s "$work/unit.log" ]; then
    cat "$work/unit.log"
    fail "systemd-analyze verify farweave-exporter.service"
  fi
else
  echo "note: systemd-analyze is not installed; the example unit is not verified"
fi

# The alerting rules as packed pass their own tests; the example web configuration, given a
# certificate, starts the packed exporter on HTTPS.
if has farweave-exporter; then
  examples="$root/usr/share/doc/farweave/examples"
  if command -v promtool >/dev/null; then
    (cd "$examples" && promtool test rules farweave-rules.test.yml >"$work/rules.log" 2>&1) ||
      { cat "$work/rules.log"; fail "promtool test rules on the packed rules"; }
  fi
  mkdir -p "$work/web"
  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
    -keyout "$work/web/exporter.key" -out "$work/web/exporter.crt" >/dev/null 2>&1 ||
    fail "openssl req"
  sed "s|/etc/farweave-exporter/|$work/web/|" "$examples/farweave-exporter-web.yml" \
    >"$work/web/web.yml"
  "$root/usr/bin/farweave-exporter" --server 127.0.0.1:1 --listen 127.0.0.1:0 \
    --web.config.file "$work/web/web.yml" >"$work/web/out" 2>&1 &
  exporter=$!
  for _ in $(seq 100); do grep -q serving "$work/web/out" && break; sleep 0.1; done
  kill "$exporter" 2>/dev/null; wait "$exporter" 2>/dev/null || true
  grep -q "serving https://" "$work/web/out" ||
    { cat "$work/web/out"; fail "the example web configuration does not start the exporter"; }
fi

# lintian: no error (warnings are printed, not counted).
lintian --allow-root --fail-on error "$deb" || fail "lintian reports errors"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package $(basename "$deb"): all checks passed"
