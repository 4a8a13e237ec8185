# SPDX-License-Identifier: MIT
# Copyright (c) 2026 The vozid5 developers
# The Debian packages each job needs.
build_packages=(cmake ninja-build g++ gcc binutils libc-bin locales libx11-dev libx11-data)
# The X server and real clients, and what building libX11 from Debian's
# source package takes.
xserver_packages=(xvfb x11-utils)
# The Chinese bitmap font, served under the Chinese charsets, and what the
# screenshot is taken and written with.
font_packages=(xfonts-wqy pcf2bdf xfonts-utils x11-xserver-utils x11-apps netpbm gawk)
libx11_source_packages=(dpkg-dev make patch pkg-config xtrans-dev x11proto-dev libxcb1-dev)
# The benchmark, and the packages whose zh_TW message catalogs its real text
# is made from (bench/CMakeLists.txt names the catalogs).
bench_packages=(libbenchmark-dev git coreutils bash dpkg libc-l10n)
# clang and its runtime, for the libFuzzer targets.
fuzz_packages=(clang-14 libclang-rt-14-dev)
test_packages=("${build_packages[@]}" libgtest-dev "${xserver_packages[@]}" "${font_packages[@]}"
               "${libx11_source_packages[@]}" "${bench_packages[@]}" "${fuzz_packages[@]}")
