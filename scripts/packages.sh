# Sourced by run.sh and test.sh: installs the Debian packages that are missing.
# Run as your own user: sudo is called for apt-get alone, and only when
# something is missing; as root, apt-get is called directly.

ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$pkg")
        fi
    done
    ((${#missing[@]})) || return 0
    local as_root=()
    if [ "$(id -u)" -ne 0 ]; then
        if ! command -v sudo >/dev/null 2>&1; then
            echo "Missing packages: ${missing[*]}. Installing them needs root, and sudo is not installed:" \
                "install them as root (apt-get install ${missing[*]}), then run this again." >&2
            return 1
        fi
        as_root=(sudo)
        echo "Installing with sudo apt-get (sudo may ask for your password): ${missing[*]}"
    else
        echo "Installing with apt-get: ${missing[*]}"
    fi
    wait_for_apt_lock || return 1
    # The lock wait again inside apt, for one taken between the check and the call.
    local apt=(env DEBIAN_FRONTEND=noninteractive apt-get -o "DPkg::Lock::Timeout=$apt_lock_wait")
    if ! { "${as_root[@]}" "${apt[@]}" update -qq && wait_for_apt_lock &&
        "${as_root[@]}" "${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}"; }; then
        echo "apt-get could not install ${missing[*]} (its message is above);" \
            "install them by hand, then run this again." >&2
        return 1
    fi
}

# On a freshly booted machine, unattended-upgrades or a software centre may hold
# the package manager's lock for minutes; apt-get would fail at once.
apt_lock_wait=300 # seconds, five minutes
apt_lock_files=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock /var/cache/apt/archives/lock)

# apt_lock_holders: "PID NAME" of each process holding one of apt_lock_files,
# read from /proc/locks, so no extra tool and no root are needed.
apt_lock_holders() {
    local file dev inode
    for file in "${apt_lock_files[@]}"; do
        read -r dev inode < <(stat -c '%d %i' "$file" 2>/dev/null) || continue
        # /proc/locks names a file as MAJOR:MINOR:INODE, the numbers in hex.
        local id
        id=$(printf '%02x:%02x:%d' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$inode")
        awk -v id="$id" '$2 != "->" && $6 == id { print $5 }' /proc/locks 2>/dev/null
    done | sort -u | while read -r pid; do
        echo "$pid $(cat "/proc/$pid/comm" 2>/dev/null || echo unknown)"
    done
}

# wait_for_apt_lock: returns once no process holds the lock, saying what it
# waits for; fails after apt_lock_wait seconds by the clock.
wait_for_apt_lock() {
    local holders started=${EPOCHREALTIME//[!0-9]/} waited next_report=30 told=
    while holders=$(apt_lock_holders) && [ -n "$holders" ]; do
        waited=$(((${EPOCHREALTIME//[!0-9]/} - started) / 1000000)) # whole seconds since the first look
        if [ -z "$told" ]; then
            echo "Waiting up to $apt_lock_wait s for the package manager's lock, held by:" \
                $(sed 's/\([0-9]*\) \(.*\)/\2 (pid \1)/' <<<"$holders" | paste -sd, -)
            told=yes
        elif ((waited >= next_report)); then
            echo "Still waiting for the package manager's lock (${waited} s)"
            next_report=$((next_report + 30))
        fi
        if ((waited >= apt_lock_wait)); then
            echo "The package manager's lock is still held after $waited s; try again once" \
                "$(cut -d' ' -f2- <<<"$holders" | paste -sd, -) has finished." >&2
            return 1
        fi
        sleep 1
    done
}

# What building the program and its tests needs.
build_packages=(cmake make g++ qtbase5-dev qtbase5-private-dev qttools5-dev qttools5-dev-tools)

# What builds the Debian package from debian/ and checks it as Debian does: the
# package itself, its AppStream metadata, its desktop entry, its manual page and
# its autopkgtest (the null runner, on this machine); git exports the trees the
# two builds start from.
# diffoscope explains how two builds of the package differ, should they.
package_check_packages=(dpkg-dev build-essential debhelper lintian autopkgtest appstream desktop-file-utils man-db
                        groff-base git diffoscope-minimal)

build_jobs() { nproc 2>/dev/null || echo 2; }
