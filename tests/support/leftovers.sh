#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 the 151TO300 authors
# SPDX-License-Identifier: MIT
# Runs after the tests of a build that mount, loop-mount or change a sysctl
# (the ctest fixture "scratch"), as the test scratch.leftovers: finds what
# they left under this user's scratch root (tests/support/cleanup.h), undoes
# it and fails if there was any: mounts (FUSE ones with fusermount -u),
# loop devices backed by an image there, sysctl settings noted there. Then
# removes the scratch root, never crossing into a mount.
#
#   leftovers.sh PREFIX    the root is PREFIX-UID
set -uo pipefail
root="$1-$(id -u)"
left=()

# Mount points below the root, deepest first, with their file system type.
mounts_below_root() {
    awk -v root="$root/" '{
        for (i = 7; $i != "-"; i++) {}
        point = $5
        gsub(/\\040/, " ", point)
        if (index(point, root) == 1) print length(point) "\t" $(i + 1) "\t" point
    }' /proc/self/mountinfo | sort -rn | cut -f2-
}

while IFS=$'\t' read -r type point; do
    [ -n "$point" ] || continue
    left+=("mount of $type at $point")
    case "$type" in
        fuse*) fusermount -u -z "$point" 2>/dev/null || fusermount3 -u -z "$point" 2>/dev/null ;;
        *) umount -l "$point" 2>/dev/null ;;
    esac || echo "could not unmount $point" >&2
done < <(mounts_below_root)

for backing in /sys/block/loop*/loop/backing_file; do
    [ -r "$backing" ] || continue
    file=$(cat "$backing")
    case "$file" in
        "$root"/*)
            device=/dev/$(basename "$(dirname "$(dirname "$backing")")")
            left+=("loop device $device on $file")
            losetup -d "$device" 2>/dev/null || echo "could not detach $device" >&2
            ;;
    esac
done

if [ -d "$root/sysctl" ]; then
    for note in "$root"/sysctl/*; do
        [ -f "$note" ] || continue
        name=$(basename "$note")
        left+=("sysctl $name, put back to $(cat "$note")")
        cat "$note" >"/proc/sys/${name//.//}" || echo "could not put back $name" >&2
    done
fi

if [ -n "$(mounts_below_root)" ]; then
    echo "mounts are still there; $root is kept" >&2
    left+=("mounts that could not be undone")
elif [ -e "$root" ]; then
    rm -rf --one-file-system "$root"
fi

if [ ${#left[@]} -ne 0 ]; then
    echo "The tests left behind (now undone):"
    printf '  %s\n' "${left[@]}"
    exit 1
fi
echo "No mount, loop device or sysctl setting was left under $root"
