#!/usr/bin/env bash
# Builds build-package/fielddrop_<version>_<arch>.deb with dpkg-deb: the Release server, its
# systemd unit, the settings file the unit reads and the README. Prints the package's path.
set -euo pipefail
umask 022
root="$(cd "$(dirname "$0")/.." && pwd)"
FD_WITH_PACKAGE=1 "$root/scripts/deps.sh"
out="$root/build-package"
cmake -S "$root" -B "$out/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFD_TESTS=OFF >/dev/null
cmake --build "$out/release" --target fielddrop >&2
bin="$out/release/fielddrop"
version="$("$bin" -v | awk '{print $NF}')"
revision="$("$bin" -v | awk '{print $(NF - 1)}')"
arch="$(dpkg --print-architecture)"
files="$root/packaging/linux"
# Dates in the package: the last commit's, so that one revision gives one package.
epoch="${SOURCE_DATE_EPOCH:-$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)}"

# The tree as installed, where dpkg-shlibdeps looks for it.
pkg="$out/debian/fielddrop"
rm -rf "$out/debian"
install -d "$pkg/DEBIAN"
install -D -m 0755 "$bin" "$pkg/usr/bin/fielddrop"
strip --strip-unneeded --remove-section=.comment --remove-section=.note "$pkg/usr/bin/fielddrop"
install -D -m 0644 "$files/fielddrop.service" "$pkg/lib/systemd/system/fielddrop.service"
install -D -m 0600 "$files/default" "$pkg/etc/default/fielddrop"
doc="$pkg/usr/share/doc/fielddrop"
install -D -m 0644 "$root/README.md" "$doc/README.md"
first="$(git -C "$root" log --reverse --format=%ad --date=format:%Y 2>/dev/null | sed -n 1p)"
last="$(date -u -d "@$epoch" +%Y)"
years="${first:-$last}"
if [[ "$years" != "$last" ]]; then years+="-$last"; fi
sed "s/YEARS/$years/" "$files/copyright" >"$doc/copyright"
chmod 0644 "$doc/copyright"
install -D -m 0644 "$files/lintian-overrides" "$pkg/usr/share/lintian/overrides/fielddrop"
stamp="$(date -R -u -d "@$epoch")"
maintainer="fielddrop developers <fielddrop@example.org>"
printf '%s\n' "fielddrop ($version) stable; urgency=medium" "" \
  "  * Built from revision $revision." "" " -- $maintainer  $stamp" |
  gzip -9n >"$doc/changelog.gz"
chmod 0644 "$doc/changelog.gz"

install -m 0755 "$files/postinst" "$files/prerm" "$files/postrm" "$pkg/DEBIAN/"
echo /etc/default/fielddrop >"$pkg/DEBIAN/conffiles"
(cd "$pkg" && find . -type f ! -path './DEBIAN/*' -printf '%P\0' | LC_ALL=C sort -z |
  xargs -0 md5sum) >"$pkg/DEBIAN/md5sums"

# The shared libraries the binary needs, with their minimum versions.
printf 'Source: fielddrop\n\nPackage: fielddrop\nArchitecture: any\n' >"$out/debian/control"
shlibs="$(cd "$out" && dpkg-shlibdeps -O -e debian/fielddrop/usr/bin/fielddrop |
  sed -n 's/^shlibs:Depends=//p')"
rm "$out/debian/control"
cat >"$pkg/DEBIAN/control" <<CONTROL
Package: fielddrop
Version: $version
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $shlibs, adduser, init-system-helpers (>= 1.54~)
Section: net
Priority: optional
Description: upload server for field devices
 A stand-alone HTTP/1.1 server for cameras, recorders and other field
 devices: it stores their event and alarm uploads, records the serial
 numbers they report, lets operators list and download what was stored,
 and deletes entries older than a retention period every day.
 .
 The package runs it as a systemd service under its own user, with the
 settings in /etc/default/fielddrop and the data in /var/lib/fielddrop.
CONTROL

deb="$out/fielddrop_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >&2
echo "$deb"
