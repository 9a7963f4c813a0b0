# Sourced by the set-up scripts: makes sure the build tools are present.
# As root it installs what is missing with apt-get; otherwise it prints the
# one install line that would do it and stops.
kvar_need_packages() {
  local missing=()
  command -v cmake >/dev/null 2>&1 || missing+=(cmake)
  command -v g++ >/dev/null 2>&1 || missing+=(g++)
  command -v bison >/dev/null 2>&1 || missing+=(bison)
  command -v make >/dev/null 2>&1 || missing+=(make)
  local p
  for p in "$@"; do
    case "$p" in
      libgtest-dev) [ -e /usr/include/gtest/gtest.h ] || missing+=(libgtest-dev) ;;
      libpugixml-dev) [ -e /usr/include/pugixml.hpp ] || missing+=(libpugixml-dev) ;;
      libzip-dev) [ -e /usr/include/zip.h ] || missing+=(libzip-dev) ;;
      libxml2-utils) command -v xmllint >/dev/null 2>&1 || missing+=(libxml2-utils) ;;
      pkg-config) command -v pkg-config >/dev/null 2>&1 || missing+=(pkg-config) ;;
      *) dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p") ;;
    esac
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update && apt-get install -y "${missing[@]}" || {
      echo "apt-get could not install: ${missing[*]}" >&2
      return 1
    }
  else
    echo "Missing: ${missing[*]}. Install them with:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    return 1
  fi
}

# The audio output (/wav) loads FluidSynth, found when the build is set up,
# and plays with the General MIDI sound font; nothing else needs them.
kvar_audio_packages=(pkg-config libfluidsynth-dev fluid-soundfont-gm)

# The live run is a JACK client (libjack-jackd2-dev); its tests start a
# JACK server of their own (jackd2, with the dummy backend).
kvar_live_packages=(pkg-config libjack-jackd2-dev jackd2)

kvar_jobs() {
  nproc 2>/dev/null || echo 2
}
