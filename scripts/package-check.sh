#!/usr/bin/env bash
# Builds the Debian packages the Debian way and checks them:
#   scripts/package-check.sh [--keep]
# 1. dpkg-buildpackage -us -uc -b on a copy of the tree (so the checkout gets no build
#    artefacts: dpkg-buildpackage writes them into the parent folder); the copy is a git
#    repository, and what the build leaves in it must all be ignored (.gitignore);
# 2. lintian: no error and no warning that is not overridden with its reason;
# 3. appstreamcli validate and desktop-file-validate on the installed metadata;
# 4. the packages unpacked into a temporary root: systemd-analyze verify of the service
#    template (no message at all), the journal catalog read by journalctl, systemd-analyze
#    security of an instance (exposure at most 2.0), the sysusers and tmpfiles configuration
#    applied to the temporary root;
# 5. the unpacked quorvix-capture files one protocol from the unpacked quorvix-counter-sim,
#    stops cleanly on SIGTERM, and the file, the event log and the profile are checked;
# 6. scripts/sandbox-check.sh: the same as the service's user in the unit's sandbox;
# 7. quorvix-capture installed into a temporary root and purged (dpkg --root, its maintainer
#    scripts run for that root): the install makes /etc/quorvix, a purge removes it when empty
#    and keeps it with a profile the administrator put there.
# Installs what it needs with apt-get (through sudo when not root). --keep leaves the work
# folder in place and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."
src="$PWD"

keep=0
case "${1:-}" in
  --keep) keep=1 ;;
  -h|--help) sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  "") ;;
  *) echo "package-check.sh: unknown option $1" >&2; exit 64 ;;
esac

step() { printf '\n== %s\n' "$*"; }
fail() { echo "package-check.sh: $*" >&2; exit 1; }

step "Installing what packaging needs"
scripts/install-deps.sh debhelper dpkg-dev fakeroot lintian appstream desktop-file-utils systemd \
  man-db groff-base strace git

. scripts/lib/work-folder.sh
work_folder quorvix-package

version="$(dpkg-parsechangelog -l debian/changelog -S Version)"
project_version="$(sed -n 's/^project(QuorvixMonitor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
[ "$version" = "$project_version" ] ||
  fail "debian/changelog has version $version, CMakeLists.txt $project_version"

step "Building the packages (dpkg-buildpackage -us -uc -b) in $work"
tree="$work/quorvix-$version"
mkdir "$tree"
tar -C "$src" --exclude=./build --exclude=./.git --exclude=./out -cf - . | tar -C "$tree" -xf -
# The copy as a checkout: what the build leaves behind is held against .gitignore.
git -C "$tree" init -q
git -C "$tree" add -A
git -C "$tree" -c user.name=package-check -c user.email=package-check@localhost commit -qm "the tree"
jobs="$(nproc)"
[ "$jobs" -gt 6 ] && jobs=6
(cd "$tree" && DEB_BUILD_OPTIONS="parallel=$jobs ${DEB_BUILD_OPTIONS:-}" \
  dpkg-buildpackage -us -uc -b > "$work/build.log" 2>&1) ||
  { tail -n 60 "$work/build.log"; fail "dpkg-buildpackage failed (log: $work/build.log)"; }
left="$(git -C "$tree" status --porcelain --untracked-files=all)"
[ -z "$left" ] || { echo "$left"; fail "dpkg-buildpackage leaves files in the tree that git does not ignore"; }
echo "the tree is clean after the build"
debs=("$work"/quorvix_"$version"_*.deb "$work"/quorvix-capture_"$version"_*.deb
      "$work"/quorvix-counter-sim_"$version"_*.deb)
for deb in "${debs[@]}"; do
  [ -f "$deb" ] || fail "no package $deb"
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

step "The headless package needs no desktop libraries"
capture_deps="$(dpkg-deb -f "$work"/quorvix-capture_"$version"_*.deb Depends)"
if grep -qE 'libqt6(gui|widgets|svg)|qt6-qpa' <<<"$capture_deps"; then
  fail "quorvix-capture depends on desktop libraries: $capture_deps"
fi

step "lintian"
changes=("$work"/quorvix_"$version"_*.changes)
lint_status=0
lint="$(lintian --fail-on error,warning --display-info --show-overrides "${changes[0]}" 2>&1)" ||
  lint_status=$?
grep -vE '^(N:|running with root privileges)' <<<"$lint" || true
[ "$lint_status" -eq 0 ] || fail "lintian reports an error or a warning that is not overridden"
echo "lintian: no error, no warning"

step "Unpacking the packages into a temporary root"
root="$work/root"
mkdir "$root"
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done

step "appstreamcli validate, desktop-file-validate"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
desktop-file-validate "$root"/usr/share/applications/quorvix.desktop

step "systemd-analyze verify"
unit="$root/lib/systemd/system/quorvix-capture@.service"
[ -f "$unit" ] || fail "no $unit"
# What the unit needs from the system (sysinit.target and the like, the shell of
# ExecStartPre=) is the host's, copied into the root, not linked (links would lead out of it).
mkdir -p "$work/host-units" "$root/bin"
cp -r /lib/systemd/system/. "$work/host-units/"
cp -rn "$work/host-units/." "$root/lib/systemd/system/"
[ -e "$root/bin/sh" ] || cp "$(readlink -f /bin/sh)" "$root/bin/sh"
verify="$(MANPATH="$root/usr/share/man" systemd-analyze verify --root="$root" \
  quorvix-capture@lab1.service 2>&1)" || { echo "$verify"; fail "systemd-analyze verify failed"; }
[ -z "$verify" ] || { echo "$verify"; fail "systemd-analyze verify has something to say"; }
echo "quorvix-capture@.service: accepted"

step "The journal catalog (journalctl -x)"
catalog="$root/usr/lib/systemd/catalog/quorvix.catalog"
[ -f "$catalog" ] || fail "no $catalog"
mkdir -p "$root/var/lib/systemd/catalog"
journalctl --root="$root" --update-catalog
entries="$(journalctl --root="$root" --list-catalog | grep -c ' quorvix: ' || true)"
[ "$entries" -gt 0 ] && [ "$entries" -eq "$(grep -c '^-- ' "$catalog")" ] ||
  fail "journalctl reads $entries of the catalog's $(grep -c '^-- ' "$catalog") entries"
echo "quorvix.catalog: $entries entries"

step "systemd-analyze security (the sandbox of an instance)"
# The threshold counts tenths: 20 is an exposure of 2.0 ("OK"). The lines shown are the
# settings that are not at their safest, each explained in the README.
LC_ALL=C.UTF-8 systemd-analyze security --offline=yes --root="$root" --threshold=20 \
  quorvix-capture@lab1.service 2>&1 | grep -E '✗|Overall' ||
  fail "the instance's exposure is above 2.0"

step "The system user and the profile folder"
mkdir -p "$root/etc"
cp /etc/passwd /etc/group "$root/etc/"
systemd-sysusers --root="$root"
systemd-tmpfiles --root="$root" --create quorvix-capture.conf
grep -q '^quorvix:x:[0-9]*:[0-9]*:[^:]*:/var/lib/quorvix:' "$root/etc/passwd" ||
  fail "no system user quorvix with the home /var/lib/quorvix"
grep -qE '^dialout:x:[0-9]+:(.*,)?quorvix(,|$)' "$root/etc/group" || fail "quorvix is not in dialout"
gid="$(awk -F: '$1 == "quorvix" { print $3 }' "$root/etc/group")"
[ "$(stat -c '%a %u %g' "$root/etc/quorvix" 2>/dev/null)" = "775 0 $gid" ] ||
  fail "/etc/quorvix is not 775 root:quorvix"
echo "quorvix: $(grep '^quorvix:' "$root/etc/passwd")"

step "The unpacked quorvix-capture files a protocol from the unpacked simulator"
run="$work/run"
mkdir -p "$run/data" "$run/home"
device="$run/counter"
# One Plain protocol of three samples, numbered 7; its file holds the lines as printed.
printf '07,1,001,1,1200.00,2.00,400.00\n07,1,002,2,1300.00,2.10,410.00\n07,1,003,3,1400.00,2.20,420.00\n07,EOP\n' \
  > "$run/protocol.txt"
cat > "$run/lab1.ini" <<INI
[Data]
Dir=$run/data/
[Devices]
COM1=$device
[OutputSettings]
Out7=0
INI
"$root/usr/bin/quorvix-counter-sim" --file "$run/protocol.txt" --link "$device" > "$run/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$device" ] && break; sleep 0.05; done
[ -e "$device" ] || fail "the simulator made no $device"
QUORVIX_PROFILE="$run/lab1.ini" HOME="$run/home" "$root/usr/bin/quorvix-capture" --quiet \
  > "$run/capture.out" 2> "$run/capture.err" &
capture_pid=$!
deadline=$((SECONDS + 30))
until [ -f "$run/data/QUORVIX.LOG" ] &&
  "$root/usr/bin/quorvix-capture" --print-log "$run/data/QUORVIX.LOG" | grep -q "Finished writing"; do
  [ $SECONDS -lt $deadline ] || { cat "$run/capture.err"; fail "the protocol was not filed in 30 s"; }
  kill -0 "$capture_pid" 2>/dev/null || { cat "$run/capture.err"; fail "quorvix-capture ended early"; }
  sleep 0.2
done
kill -TERM "$capture_pid"
status=0
wait "$capture_pid" || status=$?
capture_pid=""
cat "$run/capture.err"
[ "$status" -eq 0 ] || fail "quorvix-capture exited with status $status after SIGTERM"

files=("$run"/data/07/*.TXT)
[ ${#files[@]} -eq 1 ] && [ -f "${files[0]}" ] || fail "not exactly one file in data/07/: ${files[*]}"
expected="$run/expected.txt"
sed 's/$/\r/' "$run/protocol.txt" > "$expected"
cmp "$expected" "${files[0]}" ||
  { od -c "${files[0]}" | head -20; fail "${files[0]} is not the protocol as printed"; }
log="$("$root/usr/bin/quorvix-capture" --print-log "$run/data/QUORVIX.LOG")"
echo "$log"
name="07/$(basename "${files[0]}")"
for entry in "Online" "Started writing $name" "Finished writing $name" "Offline"; do
  grep -q "  $entry\$" <<<"$log" || fail "the event log has no entry \"$entry\""
done
[ "$(tail -n 1 <<<"$log" | sed 's/^.*  //')" = "Offline" ] || fail "the last log entry is not Offline"
grep -qx 'Recover=0' "$run/lab1.ini" || fail "the profile's power-fail key is not reset"
echo "filed: $name ($(stat -c %s "${files[0]}") bytes), stopped cleanly"

step "The service's sandbox, emulated: the unpacked quorvix-capture as quorvix-capture@lab1"
scripts/sandbox-check.sh "$root"

step "Installing and purging quorvix-capture in a temporary root (dpkg --root)"
installed="$work/installed"
mkdir -p "$installed/var/lib/dpkg/info" "$installed/var/lib/dpkg/updates" "$installed/etc"
touch "$installed/var/lib/dpkg/status"
cp /etc/passwd /etc/group "$installed/etc/"
capture_deb=("$work"/quorvix-capture_"$version"_*.deb)
# The package's scripts run on this system for the root (DPKG_ROOT), as they are written to.
in_root() {
  dpkg --root="$installed" --force-script-chrootless --force-depends --log=/dev/null "$@" \
    > "$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --root $* failed"; }
}
in_root --install "${capture_deb[0]}"
[ -d "$installed/etc/quorvix" ] || fail "the install made no /etc/quorvix"
in_root --purge quorvix-capture
[ ! -e "$installed/etc/quorvix" ] || fail "the purge left /etc/quorvix: $(ls -A "$installed/etc/quorvix")"
echo "purged: /etc/quorvix removed"
in_root --install "${capture_deb[0]}"
printf '[Devices]\nCOM1=/dev/ttyUSB0\n' > "$installed/etc/quorvix/lab1.ini"
in_root --purge quorvix-capture
[ -f "$installed/etc/quorvix/lab1.ini" ] || fail "the purge removed the administrator's profile"
echo "purged: /etc/quorvix kept with the administrator's lab1.ini"

step "Packages checked"
ls -l "$work"/*.deb
