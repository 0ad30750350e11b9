#!/usr/bin/env bash
# Installs every Debian 12 package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake git pkg-config
  qtbase5-dev qttools5-dev qttools5-dev-tools
  librapidxml-dev
  python3 python3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-dejavu-core
  locales
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${PACKAGES[@]}"
