# The Debian packages each job needs.
build_packages=(cmake ninja-build g++ gcc binutils libc-bin locales libx11-dev libx11-data)
test_packages=("${build_packages[@]}" libgtest-dev)
