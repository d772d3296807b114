#!/bin/sh
# A plain install trusts no publisher key; the demo component brings the demo key.
#   install_keys.sh BUILD_FOLDER
set -eu
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/plain" >/dev/null
if [ -e "$tmp/plain/UpdateKeys.txt" ]; then
  echo "a plain install trusts: $(cat "$tmp/plain/UpdateKeys.txt")"
  exit 1
fi
[ -x "$tmp/plain/PlovanUpdateDownload" ] || { echo "the plain install has no updater"; exit 1; }
cmake --install "$build" --prefix "$tmp/demo" --component demo >/dev/null
if [ ! -s "$tmp/demo/UpdateKeys.txt" ]; then
  echo "the demo component brings no key"
  exit 1
fi
echo "plain install: no trusted key; demo component: the demo key"
