#!/bin/sh
# Turns the UTF-8, LF sources of this folder into the language files shipped beside the
# executable: Windows-1252 contents, CR LF line ends. iconv stops on any character that
# Windows-1252 cannot hold, so a bad source never produces a file with '?' in it.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=$(dirname "$here")
for lang in "Français" "English"; do
    src="$here/$lang.lng.utf8"
    tmp="$here/$lang.lng.tmp"
    # Two steps, not a pipe: a failing iconv must stop the script.
    iconv -f UTF-8 -t WINDOWS-1252 "$src" > "$tmp"
    sed -i 's/$/\r/' "$tmp"
    size=$(wc -c < "$tmp")
    if [ "$size" -ge 60000 ]; then
        echo "$lang.lng: $size bytes, too large" >&2
        rm -f "$tmp"
        exit 1
    fi
    mv "$tmp" "$out/$lang.lng"
    echo "$out/$lang.lng: $size bytes"
done
