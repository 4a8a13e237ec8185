# The Debian packages each job needs.
build_packages=(cmake ninja-build g++ gcc binutils libc-bin locales libx11-dev libx11-data)
# The X server and real clients, and what building libX11 from Debian's
# source package takes.
xserver_packages=(xvfb x11-utils)
libx11_source_packages=(dpkg-dev make patch pkg-config xtrans-dev x11proto-dev libxcb1-dev)
test_packages=("${build_packages[@]}" libgtest-dev "${xserver_packages[@]}" "${libx11_source_packages[@]}")
