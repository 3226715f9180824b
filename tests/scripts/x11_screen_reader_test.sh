#!/usr/bin/env bash
# Reads the real program over AT-SPI as a screen reader does, on a private session bus: under the
# C locale, with LANGUAGE=ru and with LANGUAGE=en. The main window is a frame; the boxes and bars
# have their names in the language, each box labelled by the label beside it; every control
# that can take the focus has a name.
set -euo pipefail
source "$(dirname "$0")/lib/x11.sh"

# pyatspi comes with the system's Python (Debian package python3-pyatspi), not with another on
# the PATH.
python=/usr/bin/python3
command -v dbus-launch >/dev/null || x11_skip "dbus-launch is missing"
"$python" -c 'import pyatspi' 2>/dev/null || x11_skip "pyatspi is missing"

# Prints what the reader finds, one line per check, and fails on the first that does not hold.
read_program() {
    "$python" - "$@" <<'EOF'
import sys
import time

import pyatspi

title, white, blink, show, hide, horizontal, vertical, manual = sys.argv[1:9]


def application():
    for _ in range(150):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "kestrovan" and app.childCount > 0:
                return app
        time.sleep(0.2)
    sys.exit("the program is not on the accessibility bus")


def descendants(node):
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is None:
            continue
        yield child
        yield from descendants(child)


def labelled_by(node):
    names = []
    for relation in node.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(relation.getTarget(i).name.strip())
    return names


window = None
for _ in range(50):
    window = next((w for w in application() if w.name == title), None)
    if window is not None and any(True for _ in descendants(window)):
        break
    time.sleep(0.2)
if window is None:
    sys.exit("no window named " + title)
failures = []
if window.getRoleName() != "frame":
    failures.append("the main window is a %s" % window.getRoleName())

nodes = list(descendants(window))
expected = {
    white: "check box", blink: "check box",
    show: "scroll bar", hide: "scroll bar", horizontal: "scroll bar", vertical: "scroll bar",
    manual: "push button",
}
for name, role in expected.items():
    found = [n for n in nodes if n.name == name and n.getRoleName() == role]
    if not found:
        failures.append("no %s named %r" % (role, name))
    elif role == "check box" and labelled_by(found[0]) != [name]:
        failures.append("%r is labelled by %r" % (name, labelled_by(found[0])))
    else:
        print("%s %r" % (role, name))
for node in nodes:
    states = node.getState()
    if states.contains(pyatspi.STATE_FOCUSABLE) and states.contains(pyatspi.STATE_SHOWING):
        if not node.name.strip():
            failures.append("a %s without a name" % node.getRoleName())
if failures:
    sys.exit("\n".join(failures))
EOF
}

run_on_display() {
    eval "$(dbus-launch --sh-syntax)"
    trap 'kill ${program:-} ${wm:-} ${DBUS_SESSION_BUS_PID:-} 2>/dev/null || true; rm -rf "$work"' EXIT
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
    local language
    for language in C ru en; do
        case $language in
            C) program_env=() ;;
            *) program_env=("LANGUAGE=$language") ;;
        esac
        start_program
        if [ "$language" = en ]; then
            read_program 'Kestrovan 1.23   ( Brightfold )' white blink 'show duration' \
                'hide duration' 'horizontal position' 'vertical position' 'manual (Space)'
        else
            read_program 'Kestrovan 1.23   ( Brightfold )' 'белый' 'фон менять' \
                'длительность показа' 'длительность скрытия' 'положение по горизонтали' \
                'положение по вертикали' 'пробелом ручное'
        fi
        echo "$1, language $language: a screen reader names every control"
        kill "$program"
        wait "$program" 2>/dev/null || true
        program=""
    done
}

x11_main "$@"
