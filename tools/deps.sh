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

# The cmake -D options of the normal build (build/), for ./run-tests and
# ./tarq alike: a folder that one of them configured is the other's too.
# Warnings are errors, as in CI.  (A plain word list: ./tarq is a POSIX
# shell script.)
TQ_BUILD_OPTS="-DTARQ_WERROR=ON"

# True when the cache of build folder $1 lacks one of the -DNAME=VALUE
# settings that follow (or there is no cache).  An option set another way
# (TARQ_LTO=OFF for shorter links) stays as it is.
tq_cache_differs() {
    local cache=$TQ_TOP/$1/CMakeCache.txt o; shift
    [ -f "$cache" ] || return 0
    for o in "$@"; do
        o=${o#-D}
        awk -v name="${o%%=*}" -v val="${o#*=}" '
            { i = index($0, "="); if (i == 0) next
              n = substr($0, 1, i - 1); sub(/:.*/, "", n)
              if (n == name) { found = substr($0, i + 1) == val; exit } }
            END { exit !found }' "$cache" || return 0
    done
    return 1
}

# Configure a build folder if needed and build it.  $1 = folder, rest = cmake -D options.
# An existing folder given options is configured again only when its cache
# lacks one of them (or the build type that goes with them): cmake
# regenerates files on every run, and a configure that changes nothing must
# not cost a rebuild.  Without options an existing folder keeps its settings.
tq_build() {
    local dir=$1 type; shift
    type=$(tq_build_type "$@")
    if [ ! -f "$TQ_TOP/$dir/build.ninja" ]; then
        cmake -S "$TQ_TOP" -B "$TQ_TOP/$dir" -G Ninja -DCMAKE_BUILD_TYPE="$type" "$@" >&2 || return 1
    elif [ $# -gt 0 ] && tq_cache_differs "$dir" -DCMAKE_BUILD_TYPE="$type" "$@"; then
        cmake "$TQ_TOP/$dir" -DCMAKE_BUILD_TYPE="$type" "$@" >/dev/null || return 1
    fi
    if [ -n "${TARQ_JOBS:-}" ]; then
        cmake --build "$TQ_TOP/$dir" -- -j "$TARQ_JOBS" >&2
    else
        cmake --build "$TQ_TOP/$dir" >&2
    fi
}
