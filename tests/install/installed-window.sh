#!/usr/bin/env bash
# Run by install-test.sh under Xvfb (no window manager) in a private D-Bus session and keyring:
# pairs the installed Wickly with the dev server headless, then starts the installed desktop
# wickly and checks on the root window's pixels that Quillo's page is drawn inside the main
# window's own area, by the installed web view plugin.
set -euo pipefail
prefix=$1
window_pixels=$2
dev_server=$3
work=$4
fail() {
    echo "install-test: $*" >&2
    for log in "$work"/*.out "$work"/*.err; do [[ -s "$log" ]] && { echo "--- $log" >&2; tail -n 20 "$log" >&2; }; done
    exit 1
}
pids=()
trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
# The web engine does not start as root with its sandbox on.
[[ $(id -u) != 0 ]] || export QTWEBENGINE_DISABLE_SANDBOX=1
export QT_QPA_PLATFORM=xcb

printf '{"contacts": [], "texts": [], "look": {"appearance": "light", "darkLook": "graphite"}}\n' >"$work/seed.json"
"$dev_server" --port 0 --seed "$work/seed.json" --check-in-seconds 5 >"$work/server.out" 2>"$work/server.err" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/server.out" ]] && break; sleep 0.1; done
base=$(head -n 1 "$work/server.out")
[[ -n "$base" ]] || fail "the dev server did not start"
mkdir -p "$HOME/.config/Quillo"
printf '[General]\nQuilloServer=%s\n' "$base" >"$HOME/.config/Quillo/Wickly.conf"

# Pairing, as the demo does: the headless run asks to open the connect page, whose answer sends
# the browser to the callback.
"$prefix/bin/wickly" --headless >"$work/headless.out" 2>"$work/headless.err" &
headless=$!
pids+=($headless)
page=""
for _ in $(seq 300); do
    page=$(sed -n 's/^open \(.*\/settings\/integrations\/mac\/connect?.*\)$/\1/p' "$work/headless.out" | head -n 1)
    [[ -n "$page" ]] && break
    sleep 0.1
done
[[ -n "$page" ]] || fail "the installed headless wickly did not ask to pair"
[[ $(readlink "/proc/$headless/exe") == "$prefix/lib/wickly/wickly-headless" ]] ||
    fail "wickly --headless runs $(readlink "/proc/$headless/exe"), not the installed wickly-headless"
callback=$(curl -sS -o /dev/null -w '%{redirect_url}' "$page")
"$prefix/bin/wickly" "$callback" || fail "the callback could not be handed to the running wickly"
# Signed in, it loads the window's page (headless, it prints its URL).
for _ in $(seq 300); do grep -q '^window ' "$work/headless.out" && break; sleep 0.1; done
grep -q '^window ' "$work/headless.out" || fail "the installed headless wickly did not sign in"
kill -TERM "$headless"
wait "$headless" || true

# The desktop Wickly, signed in, opens its window with Quillo's page (there is no tray here).
"$prefix/bin/wickly" >"$work/desktop.out" 2>"$work/desktop.err" &
desktop=$!
pids+=($desktop)
# Quillo's page begins with its links, drawn in the browser's own link colours, which nothing of
# Wickly's is.
counts=""
for _ in $(seq 120); do
    counts=$("$window_pixels" Wickly 0000ee 551a8b || true)
    read -r _ inside _ outside _ windows <<<"${counts:-x 0 x 0 x 0}"
    ((inside > 20)) && break
    kill -0 "$desktop" 2>/dev/null || fail "the installed wickly ended"
    sleep 0.5
done
read -r _ inside _ outside _ windows <<<"${counts:-x 0 x 0 x 0}"
((inside > 20)) || fail "Quillo's page is not drawn inside the main window ($counts)"
((outside == 0)) || fail "Quillo's page is drawn outside the main window ($counts)"
((windows == 1)) || fail "wickly mapped $windows top-level windows, not only its main window ($counts)"
grep -q " $prefix/lib/wickly/wickly-web.so$" "/proc/$desktop/maps" ||
    fail "the window's page does not come from the installed plugin $prefix/lib/wickly/wickly-web.so"
echo "install-test: the installed wickly shows Quillo's page inside its main window ($counts)"
