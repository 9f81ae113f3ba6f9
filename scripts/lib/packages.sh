# Debian packages for the scripts: source it, then `install_missing PACKAGE...`
# installs those not installed yet (with sudo when not run as root). apt waits
# for another apt or dpkg run to let go of its lock instead of failing at once.

missing_packages() {  # missing_packages PACKAGE...: prints those not installed
  local package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || echo "$package"
  done
}

as_root() {
  if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

install_missing() {  # install_missing PACKAGE...
  local missing
  mapfile -t missing < <(missing_packages "$@")
  [[ ${#missing[@]} -eq 0 ]] && return 0
  echo "Installing: ${missing[*]}"
  local apt=(apt-get -o DPkg::Lock::Timeout=600 -qq)
  as_root env DEBIAN_FRONTEND=noninteractive "${apt[@]}" update
  as_root env DEBIAN_FRONTEND=noninteractive "${apt[@]}" install -y --no-install-recommends "${missing[@]}" >/dev/null
}
