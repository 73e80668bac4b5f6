#!/usr/bin/env bash
# The message catalogues in translations/, one per language.
#   translations.sh update [LUPDATE]  brings every catalogue up to date with the
#                                     texts in src/ (new ones come in unfinished)
#   translations.sh new CODE [LUPDATE]  starts the catalogue of a new language,
#                                     CODE as in zentrel_CODE.ts (de, pt_BR)
#   translations.sh check [LUPDATE]   fails if a catalogue is out of date, or if
#                                     once brought up to date it has a message
#                                     unfinished or empty, or if the menu entry or
#                                     the AppStream text lacks a catalogue's
#                                     language or has one without a catalogue;
#                                     changes no file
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

    # The menu entry and the software centres' text speak the same languages
    # as the program: each catalogue's language, and no other.
    desktop=$root/data/zentrel.desktop
    metainfo=$root/data/zentrel.metainfo.xml.in
    languages=()
    for ts in "${catalogues[@]}"; do
        code=$(basename "$ts" .ts)
        languages+=("${code#zentrel_}")
    done
    english_paragraphs=$(xmllint --xpath 'count(//description/p[not(@xml:lang)])' "$metainfo")
    english_captions=$(xmllint --xpath 'count(//caption[not(@xml:lang)])' "$metainfo")
    for code in "${languages[@]}"; do
        gaps=()
        for key in Name GenericName Comment Keywords; do
            grep -q "^$key\[$code\]=[^[:space:]]" "$desktop" || gaps+=("$key[$code] in $(basename "$desktop")")
        done
        lang="@xml:lang='$code' and normalize-space()!=''"
        [ "$(xmllint --xpath "count(//summary[$lang])" "$metainfo")" -eq 1 ] ||
            gaps+=("the summary in $(basename "$metainfo")")
        [ "$(xmllint --xpath "count(//description/p[$lang])" "$metainfo")" -eq "$english_paragraphs" ] ||
            gaps+=("a paragraph of the description in $(basename "$metainfo")")
        [ "$(xmllint --xpath "count(//caption[$lang])" "$metainfo")" -eq "$english_captions" ] ||
            gaps+=("a screenshot caption in $(basename "$metainfo")")
        if ((${#gaps[@]})); then
            printf 'FAILED - %s is missing:\n' "$code"
            printf '    %s\n' "${gaps[@]}"
            status=1
        else
            echo "ok - $code: the menu entry and the AppStream text are translated"
        fi
    done
    known=" ${languages[*]} "
    stray=$( (grep -oE '^[A-Za-z]+\[[^]]+\]=' "$desktop" | sed 's/.*\[\(.*\)\]=/\1/'
        xmllint --xpath '//@xml:lang' "$metainfo" 2>/dev/null | sed 's/.*="\(.*\)"/\1/') | sort -u)
    for code in $stray; do
        if [[ $known != *" $code "* ]]; then
            echo "FAILED - the menu entry or the AppStream text has a translation into $code, which has no catalogue"
            status=1
        fi
    done
    exit "$status"
    ;;
*)
    echo "usage: $0 update|check [LUPDATE], or $0 new CODE [LUPDATE]" >&2
    exit 2
    ;;
esac
