#!/usr/bin/env bash
# The message catalogues in translations/, one per language.
#   translations.sh update [LUPDATE]  brings every catalogue up to date with the
#                                     texts in src/ (new ones come in unfinished)
#   translations.sh new CODE [LUPDATE]  starts the catalogue of a new language,
#                                     CODE as in zentrel_CODE.ts (de, pt_BR)
#   translations.sh check [LUPDATE]   fails if a catalogue is out of date, or if
#                                     once brought up to date it has a message
#                                     unfinished or empty; changes no catalogue
# LUPDATE is Qt 5's or Qt 6's lupdate; the build passes its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-}
if [ "$mode" = new ]; then
    code=${2:-}
    [[ $code =~ ^[a-z]{2,3}(_[A-Z]{2})?$ ]] || { echo "usage: $0 new CODE [LUPDATE]" >&2; exit 2; }
    shift
fi
lupdate=${2:-}
if [ -z "$lupdate" ]; then
    lupdate=/usr/lib/qt5/bin/lupdate
    [ -x "$lupdate" ] || lupdate=lupdate
fi

# update CATALOGUE...: drops messages no longer in the sources; no line numbers,
# so a change elsewhere in a file leaves the catalogues as they are.
update() {
    "$lupdate" -silent -no-obsolete -locations none "$root/src" -ts "$@"
}

catalogues=("$root"/translations/zentrel_*.ts)
case $mode in
new)
    ts=$root/translations/zentrel_$code.ts
    [ ! -e "$ts" ] || { echo "$ts exists already" >&2; exit 1; }
    update -target-language "$code" "$ts"
    echo "Created $ts: add $code to ZENTREL_LANGUAGES in CMakeLists.txt and translate it."
    ;;
update)
    update "${catalogues[@]}"
    ;;
check)
    command -v xmllint >/dev/null || { echo "xmllint is not installed (Debian: libxml2-utils)" >&2; exit 1; }
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    copies=()
    for ts in "${catalogues[@]}"; do
        cp "$ts" "$work/"
        copies+=("$work/$(basename "$ts")")
    done
    update "${copies[@]}"
    bad='//message[not(translation) or translation[@type="unfinished" or @type="vanished" or @type="obsolete"]
                   or translation[not(numerusform) and normalize-space()=""]
                   or translation/numerusform[normalize-space()=""]]'
    status=0
    for ts in "${catalogues[@]}"; do
        if ! cmp -s "$ts" "$work/$(basename "$ts")"; then
            echo "FAILED - $(basename "$ts") is out of date with the texts in src/"
            status=1
        fi
    done
    for ts in "${copies[@]}"; do
        total=$(xmllint --xpath 'count(//message)' "$ts")
        count=$(xmllint --xpath "count($bad)" "$ts")
        if [ "$total" -eq 0 ] || [ "$count" -ne 0 ]; then
            echo "FAILED - $(basename "$ts"): $count of $total messages unfinished or empty:"
            xmllint --xpath "$bad/source" "$ts" 2>/dev/null | sed 's/^/    /' || true
            echo
            status=1
        else
            echo "ok - $(basename "$ts"): all $total messages translated"
        fi
    done
    [ "$status" -eq 0 ] || echo "Run scripts/translations.sh update, then translate what is marked unfinished."
    exit "$status"
    ;;
*)
    echo "usage: $0 update|check [LUPDATE], or $0 new CODE [LUPDATE]" >&2
    exit 2
    ;;
esac
