# The user's desktop in the client namespace and the program on it, as a session starts it
# (sourced by world.sh and block_lab.sh, after lablib.sh). The caller sets C (the client
# namespace), W (the world's folder, reachable by USER_ID), TAG, USER_ID and
# DBUS_SYSTEM_BUS_ADDRESS (the world's NetworkManager). In this order: desktop_start,
# program_folder, program_settings, program_start; desktop_remove once the namespace is gone.
# The program runs from $PROG, its home is $W/home and its runtime folder $W/run.

PROG=$W/DurEravoduv
XVFB_PID= XDISPLAY= DISPLAY= SESSION_BUS= APP=

# A virtual screen and a session bus inside the client namespace. The display number is one no
# X server holds, above the smoke test's range; each world of a run (LAB_WORLD_INDEX) starts
# looking elsewhere, from a place of the run's own (LAB_DISPLAY_SEED, or the digits of TAG).
desktop_start() {
    local seed=${LAB_DISPLAY_SEED:-${TAG//[!0-9]/}} display
    display=$((200 + (seed % 100) * 32 + ${LAB_WORLD_INDEX:-0}))
    mkdir -p "$W/home" "$W/run"
    chmod 700 "$W/run"
    chown $USER_ID:$USER_ID "$W/home" "$W/run"
    x_settled() { [ -S /tmp/.X11-unix/X$1 ] || not_alive "$XVFB_PID"; }
    for _ in $(seq 1 40); do
        if [ ! -e /tmp/.X$display-lock ] && [ ! -e /tmp/.X11-unix/X$display ]; then
            ip netns exec $C Xvfb :$display -nolisten tcp -screen 0 1024x768x24 -dpi 96 \
                >"$W/xvfb.log" 2>&1 &
            XVFB_PID=$!
            wait_until 10000 x_settled $display
            if [ -S /tmp/.X11-unix/X$display ] && ! not_alive "$XVFB_PID"; then XDISPLAY=$display; break; fi
        fi
        display=$((display + 32))
    done
    [ -n "$XDISPLAY" ] || return 1
    DISPLAY=:$XDISPLAY
    ip netns exec $C setpriv --reuid $USER_ID --regid $USER_ID --clear-groups dbus-daemon --session \
        --fork --address="unix:path=$W/run/session-bus" --print-pid >"$W/session.pid" || return 1
    SESSION_BUS=unix:path=$W/run/session-bus
}
# A virtual screen that had to be killed leaves its lock and socket behind.
desktop_remove() {
    if [ -n "$XDISPLAY" ] && [ "$(cat /tmp/.X$XDISPLAY-lock 2>/dev/null | tr -d ' ')" = "$XVFB_PID" ]; then
        rm -f /tmp/.X$XDISPLAY-lock /tmp/.X11-unix/X$XDISPLAY
    fi
}

# program_folder PROGRAM: the program and the language files beside it, in a folder the user
# unpacked it into.
program_folder() {
    mkdir -p "$PROG"
    chmod 755 "$PROG"
    cp "$1" "$PROG/DurEravoduv" || return 1
    cp "$(dirname "$1")"/*.lng "$(dirname "$1")/LangSetting.ini" "$PROG/"
}

# program_settings EXCLUSIVE BLOCKING GATEWAY MANAGED: "VPN Tessavon.ini" as the configuration
# dialog leaves it: automatic start that starts the managed programs, the exclusive mode and its
# block as chosen, the disconnection log on, one managed program. ALWAYS_BLOCK=1 ticks "always
# block the internet without the VPN"; AUTO_START=0 leaves the automatic start off; VPN_ADDRESS
# is the VPN's local address an earlier run saved.
program_settings() {
    printf '%s\r\n' \
        "[Paramètres du VPN]" "Adresse IP=${VPN_ADDRESS:-}" "En cas de problème=0" \
        "N° connexion choisis ; listConnexionsReseaux.ListIndex=0" \
        "[Sécurisation du tunnel VPN]" "Adresse IP de la passerelle=$3" "Adresse IP par défaut=" \
        "Activer=$1" "Bloquer internet pendant la reconnexion=$2" "Toujours bloquer=${ALWAYS_BLOCK:-0}" \
        "[Autodémarrage]" "Windows=0" "Démarrer=${AUTO_START:-1}" "Applications gérées=1" "Réduire=0" \
        "[Divers]" "Bouton croix pour réduire=0" "Fermer applications gérées en quittant=0" \
        "Lancer le widget au démarrage=0" "Log de déconnexions=1" \
        "[Paramètres des applications]" "Nombre d'applications=1" "Application1=$4" \
        "Checkbox0=1" |
        iconv -f UTF-8 -t CP1252 >"$PROG/VPN Tessavon.ini" || return 1
    # The program folder is the user's own, as a folder they unpacked the program into.
    chown -R $USER_ID:$USER_ID "$PROG"
}

# Started as a desktop session starts it: an ordinary user, no capability can ever be gained.
# Its output is appended to $W/program.out, so that a second start keeps the first one's.
program_start() {
    ip netns exec $C setpriv --reuid $USER_ID --regid $USER_ID --clear-groups --bounding-set=-all \
        --no-new-privs env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 HOME="$W/home" \
        XDG_RUNTIME_DIR="$W/run" TMPDIR="$PROG" DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb \
        DBUS_SYSTEM_BUS_ADDRESS="$DBUS_SYSTEM_BUS_ADDRESS" DBUS_SESSION_BUS_ADDRESS="$SESSION_BUS" \
        ${ASAN_OPTIONS:+ASAN_OPTIONS=$ASAN_OPTIONS} ${UBSAN_OPTIONS:+UBSAN_OPTIONS=$UBSAN_OPTIONS} \
        "$PROG/DurEravoduv" >>"$W/program.out" 2>&1 &
    APP=$!
}
# The program's own processes (by their executable), whatever started them.
program_pids() {
    local p
    for p in $(ip netns pids $C 2>/dev/null); do
        [ "$(readlink /proc/$p/exe 2>/dev/null)" = "$PROG/DurEravoduv" ] && ! not_alive "$p" && echo "$p"
    done
}

# The window as a user sees it on the virtual screen: its buttons are clicked where they are drawn.
XDO() { ip netns exec $C env DISPLAY="$DISPLAY" xdotool "$@"; }
main_window() { XDO search --name '^VPN Tessavon - 1\.4\.14$' 2>/dev/null | head -1; }
# Centres of the controls of the main window, in pixels of a 96 dpi screen (twips / 15).
declare -A CONTROL_AT=([cmdDemarrer]="56 204" [cmdArreter]="144 204" [cmdQuitter]="328 204"
    [chkDecoOFF]="310 251" [cmdConfigurer]="224 204"
    [CheckToujoursBloquer]="290 491" [cmdFermer]="504 536")
config_window() { XDO search --name 'Configuration' 2>/dev/null | head -1; }
click() {
    local win=$1 control=$2
    set -- ${CONTROL_AT[$control]}
    XDO mousemove --window "$win" "$1" "$2" click 1
    say "clicked $control"
}
screenshot() {
    command -v import >/dev/null || return 0
    ip netns exec $C env DISPLAY="$DISPLAY" import -window root "$OUT/$1.png" 2>/dev/null
}
