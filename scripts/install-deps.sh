#!/bin/sh
# Installs everything the build and the tests need on a fresh Debian 12 machine (as root).
set -eu
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q \
  cmake ninja-build g++ make \
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev \
  googletest libgtest-dev zlib1g-dev nlohmann-json3-dev libcli11-dev \
  clang libclang-rt-14-dev \
  openjdk-17-jdk-headless \
  wine64 xvfb x11-utils imagemagick \
  python3 python3-pytest procps locales \
  openssl osslsigncode faketime
# The locales the code-page and message tests run Wine under (Wine takes the
# ANSI code page and the user-interface language from the locale of the
# process, and decodes names with its character set).
for l in ru_RU pl_PL el_GR ja_JP lv_LV en_US de_DE; do
  localedef -i "$l" -f UTF-8 "$l.UTF-8"
done
