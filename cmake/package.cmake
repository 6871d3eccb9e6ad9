# The Debian package, made by `cpack -G DEB` from an installed tree:
# scripts/package makes it from the Release build. It installs below /usr,
# whatever prefix `cmake --install` would use.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Tessaro)
set(CPACK_PACKAGE_CONTACT "Tessaro CLI maintainers <cli@tessaro.io>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "command-line client for the Tessaro payments and billing API")
set(CPACK_PACKAGE_DESCRIPTION
    "tessaro manages customers, invoices, products, subscriptions, payments and
the rest of a Tessaro account from the terminal. Every operation of the API is
a command with typed flags; answers print as tables, JSON, YAML or CSV, and
an agent mode gives compact JSON for scripts. It also logs in with OAuth,
forwards webhook events to a local server and sends raw API requests.
.
This package holds the program, a manual page for every command and the
completion scripts for bash, zsh and fish.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessaro.io")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Libraries opened with dlopen on first use, which dpkg-shlibdeps cannot
# see: libcurl (built with HTTP/2) for every request, libcrypto for OAuth and
# webhook signatures, libjq for --jq and libyaml for -o yaml.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4 (>= 7.88.1), libssl3, libjq1, libyaml-0-2")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
