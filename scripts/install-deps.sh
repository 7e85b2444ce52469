#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
# Run as root (CI and fresh machines); as another user it only names what is missing.
# On a distribution without dpkg it checks for the tools and pkg-config modules themselves and
# names what is missing (the README lists the package names of a few distributions).
set -euo pipefail

# CMake 3.25 reads the presets (version 6) of this repository.
cmake_too_old() {
  local version
  version=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
  [ -z "$version" ] && return 1
  [ "$(printf '%s\n3.25\n' "$version" | sort -V | head -n1)" != "3.25" ]
}

if ! command -v dpkg-query >/dev/null; then
  missing=()
  for tool in cmake ninja c++ clang++ pkg-config valgrind zsh man groff; do
    command -v "$tool" >/dev/null || missing+=("$tool")
  done
  for module in gtest gmock benchmark openssl; do
    pkg-config --exists "$module" 2>/dev/null || missing+=("$module (pkg-config module)")
  done
  if command -v cmake >/dev/null && cmake_too_old; then
    missing+=("cmake 3.25 or later (found $(cmake --version | head -n1))")
  fi
  [ ${#missing[@]} -eq 0 ] && exit 0
  echo "not a Debian system, and missing: ${missing[*]}" >&2
  echo "install them with the distribution's package manager (see README.md)" >&2
  exit 1
fi

# zsh and man-db (with groff) only for the tests of the CLI's zsh completion and man pages.
packages=(cmake ninja-build g++ clang libgtest-dev libgmock-dev libbenchmark-dev valgrind
          libclang-rt-14-dev pkg-config libssl-dev openssl zsh man-db)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  if cmake_too_old; then
    echo "cmake is older than 3.25: $(cmake --version | head -n1); see README.md" >&2
    exit 1
  fi
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "missing Debian packages: ${missing[*]}" >&2
  echo "install them with: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
