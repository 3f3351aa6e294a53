#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need. Quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git python3
  libsqlite3-dev sqlite3 libzstd-dev libssl-dev openssl libargon2-dev
  nlohmann-json3-dev libsimdjson-dev libutf8proc-dev libicu-dev libcurl4-openssl-dev libcli11-dev
  libboost1.81-dev libboost-system1.81-dev
  libsecret-1-dev gnome-keyring dbus dbus-user-session
  libgtest-dev libgmock-dev libbenchmark-dev
  restic hyperfine time
  libnfs-dev libnfs-utils nfs-ganesha nfs-ganesha-vfs
  libfuse3-dev fuse3 rsync
  nodejs
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
  qt6-qpa-plugins qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick
  qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qml6-module-qttest
  xvfb xauth locales
)

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Test peers from npm, kept in .cache/npm-peers of the checkout: s3rver for the
# object store, the official MCP SDK as the client of the MCP server. One npm
# call installs both, since a later --no-save install would prune the other.
npm_peer_present() {  # package, version prefix
  local manifest="$root/.cache/npm-peers/node_modules/$1/package.json"
  [[ -f "$manifest" ]] && grep -q "\"version\": \"${2//./\\.}\\." "$manifest"
}
install_npm_peers() {
  local peers="$root/.cache/npm-peers"
  if npm_peer_present s3rver 3.7 && npm_peer_present @modelcontextprotocol/sdk 1.32; then
    return 0
  fi
  mkdir -p "$peers"
  npm install --prefix "$peers" --no-audit --no-fund --no-save --loglevel=error \
    s3rver@3.7 @modelcontextprotocol/sdk@1.32 >&2
}

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if ((${#missing[@]} == 0)); then
  install_npm_peers
  exit 0
fi

sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
if ! command -v npm >/dev/null; then
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends npm
fi
install_npm_peers
