#!/usr/bin/env bash
# Installs the built Wickly into a temporary prefix and home the way a user does
# (scripts/install), then checks its folder, that the desktop knows it as the quillomac handler
# and that the entry starts the installed program; then that the installed wickly, paired with
# the dev server, shows Quillo's page inside its main window (installed-window.sh).
set -euo pipefail
source_dir=$1
build_dir=$2
window_pixels=$3
dev_server=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share"
mkdir -p "$HOME"
prefix="$HOME/.local"

fail() { echo "install-test: $*" >&2; exit 1; }

"$source_dir/scripts/install" --no-build --build-dir "$build_dir" --prefix "$prefix"

entry="$prefix/share/applications/wickly.desktop"
[[ -f "$entry" ]] || fail "no desktop entry at $entry"
[[ -x "$prefix/bin/wickly" ]] || fail "no program at $prefix/bin/wickly"
for file in wickly wickly-headless wickly-web.so; do
    [[ -f "$prefix/lib/wickly/$file" ]] || fail "no $file in Wickly's folder $prefix/lib/wickly"
done
[[ $(readlink -f "$prefix/bin/wickly") == "$prefix/lib/wickly/wickly" ]] ||
    fail "$prefix/bin/wickly does not lead to $prefix/lib/wickly/wickly"
[[ -f "$prefix/share/icons/hicolor/scalable/apps/wickly.svg" ]] || fail "no icon"
grep -qx "Exec=\"$prefix/bin/wickly\" %u" "$entry" || fail "the entry does not start $prefix/bin/wickly: $(grep ^Exec= "$entry")"
grep -qx 'MimeType=x-scheme-handler/quillomac;' "$entry" || fail "the entry does not declare the quillomac scheme"
desktop-file-validate "$entry" || fail "the entry is not a valid desktop entry"
grep -qx 'x-scheme-handler/quillomac=wickly.desktop' "$XDG_CONFIG_HOME/mimeapps.list" ||
    fail "wickly.desktop is not this user's default for quillomac links"
handler=$(xdg-mime query default x-scheme-handler/quillomac)
[[ "$handler" == wickly.desktop ]] || fail "the quillomac handler is '$handler', not wickly.desktop"
grep -q '^x-scheme-handler/quillomac=.*wickly.desktop' "$prefix/share/applications/mimeinfo.cache" ||
    fail "the desktop database does not list wickly.desktop for quillomac"
echo "install-test: installed into $prefix and registered as the quillomac handler"

mkdir -p "$scratch/window"
xvfb-run -a -s "-screen 0 1280x1024x24" "$source_dir/scripts/with-keyring" \
    bash "$(dirname "$0")/installed-window.sh" "$prefix" "$window_pixels" "$dev_server" "$scratch/window"
