# Every third-party library comes from a Debian package that
# scripts/bootstrap installs; each is found here and nowhere else.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(FMT REQUIRED IMPORTED_TARGET fmt)
pkg_check_modules(URIPARSER REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(DNSSD REQUIRED IMPORTED_TARGET avahi-compat-libdns_sd)
pkg_check_modules(UUID REQUIRED IMPORTED_TARGET uuid)

find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(tarvo_asio INTERFACE)
target_include_directories(tarvo_asio SYSTEM INTERFACE "${ASIO_INCLUDE_DIR}")
target_link_libraries(tarvo_asio INTERFACE Threads::Threads)

find_library(MBEDCRYPTO_LIBRARY mbedcrypto REQUIRED)
find_path(MBEDTLS_INCLUDE_DIR mbedtls/md.h REQUIRED)
add_library(tarvo_mbedcrypto INTERFACE)
target_include_directories(tarvo_mbedcrypto SYSTEM INTERFACE "${MBEDTLS_INCLUDE_DIR}")
target_link_libraries(tarvo_mbedcrypto INTERFACE "${MBEDCRYPTO_LIBRARY}")

find_library(ACL_LIBRARY acl REQUIRED)

# The system's password hashing (crypt with SHA-512) for the local directory.
find_library(CRYPT_LIBRARY crypt REQUIRED)
find_path(CRYPT_INCLUDE_DIR crypt.h REQUIRED)
# Host names and Wi-Fi: Avahi's client library for the local host name, GIO's
# D-Bus client for NetworkManager.
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
