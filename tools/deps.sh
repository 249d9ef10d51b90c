# Sourced by ./tarq and ./run-tests: make sure the Debian packages listed in
# tools/packages.txt are installed.
tq_missing_packages() {
    command -v dpkg-query >/dev/null 2>&1 || return 0
    local p
    while read -r p; do
        case "$p" in ''|'#'*) continue ;; esac
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || printf '%s ' "$p"
    done < "$TQ_TOP/tools/packages.txt"
}

tq_ensure_packages() {
    local missing
    missing=$(tq_missing_packages)
    [ -z "$missing" ] && return 0
    if [ "$(id -u)" = 0 ]; then
        echo "Installing missing packages: $missing" >&2
        { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing; } >&2 || {
            echo "apt-get failed; install by hand: apt-get install $missing" >&2; return 1; }
    else
        echo "tarq needs these Debian packages; install them with:" >&2
        echo "  sudo apt-get install $missing" >&2
        return 1
    fi
}

# The build type for a set of cmake -D options: an optimised release
# build, but the sanitizer build keeps its debug information.
tq_build_type() {
    case " $* " in
        *" -DTARQ_SANITIZE=ON "*) echo RelWithDebInfo ;;
        *) echo Release ;;
    esac
}

# Configure a build folder if needed and build it.  $1 = folder, rest = cmake -D options.
tq_build() {
    local dir=$1; shift
    if [ ! -f "$TQ_TOP/$dir/build.ninja" ]; then
        cmake -S "$TQ_TOP" -B "$TQ_TOP/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$(tq_build_type "$@")" "$@" >&2 || return 1
    fi
    if [ -n "${TARQ_JOBS:-}" ]; then
        cmake --build "$TQ_TOP/$dir" -- -j "$TARQ_JOBS" >&2
    else
        cmake --build "$TQ_TOP/$dir" >&2
    fi
}
