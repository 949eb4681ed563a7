# Cross build for 64-bit ARM (a Raspberry Pi 3, 4 or 5 on a 64-bit OS) with Debian's cross
# compiler; the target's libraries come from Debian multiarch (dpkg --add-architecture
# arm64; scripts/install-deps.sh arm64). Tests run under qemu-user.
set(SKRIB_TRIPLET aarch64-linux-gnu)
set(SKRIB_DEB_ARCH arm64)
set(SKRIB_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)
