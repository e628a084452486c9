#!/usr/bin/env bash
# Plants, from the Linux side, what the Windows file tests must meet but cannot make under Wine
# (Wine shows a Linux symlink to a directory as a reparse point, and creates no links itself):
#   <work>/real/                         a plain directory the tests fill
#   <work>/link -> real                  a directory link on a file's path
#   <work>/appdata-target/               where the planted state-directory links point
# and in the prefix's local application data folder (C:\users\<user>\AppData\Local):
#   <name>-file                          a plain file where the application folder belongs
#   <name>-link -> <work>/appdata-target a directory link where the application folder belongs
#   <name>-inner-file/Updater            a plain file where "Updater" belongs
#   <name>-inner-link/Updater -> ...     a directory link where "Updater" belongs
# Idempotent. Creates the prefix through the build's wine-run wrapper if it does not exist yet.
#   plant.sh <work> <wineprefix> <wine-run> <name>
set -euo pipefail
work="${1:?usage: plant.sh <work> <wineprefix> <wine-run> <name>}"
prefix="${2:?}"
wine_run="${3:?}"
name="${4:?}"

if [ ! -f "$prefix/system.reg" ]; then
  "$wine_run" cmd /c exit </dev/null >/dev/null 2>&1
fi
users=()
for d in "$prefix"/drive_c/users/*/; do
  d="${d%/}"
  if [ "$(basename "$d")" != Public ] && [ ! -L "$d" ]; then
    users+=("$d")
  fi
done
if [ ${#users[@]} -ne 1 ]; then
  echo "plant.sh: expected one user folder in $prefix/drive_c/users, found ${#users[@]}" >&2
  exit 1
fi
local_data="${users[0]}/AppData/Local"
mkdir -p "$local_data"

rm -rf "$work"
mkdir -p "$work/real" "$work/appdata-target"
ln -s real "$work/link"

rm -rf "$local_data/$name-file" "$local_data/$name-link" "$local_data/$name-inner-file" \
  "$local_data/$name-inner-link"
printf 'not a directory\n' >"$local_data/$name-file"
ln -s "$work/appdata-target" "$local_data/$name-link"
mkdir -p "$local_data/$name-inner-file" "$local_data/$name-inner-link"
printf 'not a directory\n' >"$local_data/$name-inner-file/Updater"
ln -s "$work/appdata-target" "$local_data/$name-inner-link/Updater"
