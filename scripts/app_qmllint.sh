#!/usr/bin/env bash
# app_qmllint.sh <build dir> [--list]: runs qmllint's compiler check over every
# QML and script file of the app, with the built OltoDrive module resolved, and
# counts the bindings and functions the QML compiler cannot compile, by reason.
# --list prints those warnings too. Build the oltodrive_qml target first.
# Outer ids read inside a Loader's component or a list's header stay uncompiled:
# Qt 6.4's Loader and ListView refuse to make a bound component ("pragma
# ComponentBehavior: Bound"), so the files holding them stay unbound.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: app_qmllint.sh <build dir> [--list]}" && pwd)"
qmllint=/usr/lib/qt6/bin/qmllint
[[ -x $qmllint ]] || qmllint="$(command -v qmllint)"
qt_qml="$(qtpaths6 --query QT_INSTALL_QML 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/qml)"
module="$build/src/app/qml"

cd "$root/src/app/qml"
mapfile -t files < <(find . -name '*.qml' -o -name '*.js' | sort)
warnings="$("$qmllint" --bare -I "$module" -I "$qt_qml" \
  --resource "$module/.rcc/qmake_OltoDrive.qrc" --resource "$module/.rcc/oltodrive_qml_raw_qml_0.qrc" \
  --compiler warning "${files[@]}" 2>&1 | grep 'Could not compile' || true)"

[[ ${2:-} == --list ]] && printf '%s\n' "$warnings"
printf '%s\n' "$warnings" | awk '
  /^$/ { next }
  { total++ }
  /function without type annotation|Functions without type annotations/ { reason["functions without type annotations"]++; next }
  /Instruction "[^"]*" not implemented/ { reason["instructions the compiler lacks"]++; next }
  /Cannot access value for name/ { reason["outer ids read from a delegate or component"]++; next }
  /QVariant|QJSValue/ { reason["reads through a var"]++; next }
  { reason["other"]++ }
  END {
    printf "%d bindings and functions not compiled\n", total
    n = split("reads through a var|outer ids read from a delegate or component|instructions the compiler lacks|functions without type annotations|other", order, "|")
    for (i = 1; i <= n; i++) printf "%5d  %s\n", reason[order[i]], order[i]
  }'
