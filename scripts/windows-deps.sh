#!/usr/bin/env bash
# Cross-builds, for the Windows build, the libraries that Windows has no facility for: RE2, Brotli,
# libpng, libjpeg-turbo, libwebp, libcurl (on Schannel) and qrcodegen, each from Debian's own source package
# (apt-get source), as static libraries. zlib comes as Debian's mingw-w64 package.
#
# Each library is installed into its own folder of the cache outside the checkout, keyed by the compiler's
# version and the source package's version, so a warm machine (or a fresh clone on it) builds nothing
# again and a new package version rebuilds only that library. Prints the folders, separated by ";", on
# its last line. Usage: scripts/windows-deps.sh
set -euo pipefail
cd "$(dirname "$0")/.."

cache="${TESSALY_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/tessaly/windows-deps}"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
toolchain="$PWD/cmake/mingw-w64.cmake"
host=x86_64-w64-mingw32
cc="$host-gcc-posix"
cxx="$host-g++-posix"
sysroot="/usr/$host"

# Raised when a recipe below changes, so that older builds are not taken for the new ones.
recipe=2
compiler="$($cxx -dumpfullversion 2>/dev/null || $cxx -dumpversion)"
compiler_dir="$cache/gcc-$compiler-r$recipe"
mkdir -p "$compiler_dir"

# What every library's build is given: the cross toolchain, static, optimised, no debug information.
cmake_common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
              -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF
              "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG")

prefixes=()

# The version that `apt-get source $@` would fetch, from the name of its .dsc file (empty: none).
source_version() {
  local dsc
  dsc="$(cd /tmp && apt-get source --print-uris "$@" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $2; exit}')"
  dsc="${dsc%.dsc}"
  echo "${dsc#*_}"
}

# build_library PACKAGE RECIPE: takes the source package's candidate version, or when the mirror lacks it
# (a security update listed but not served) the release's own version, whichever is built already or can
# be fetched. A fetched one is unpacked into a work folder and RECIPE runs there with the install prefix as
# its argument; the prefix counts as built only once the recipe succeeded.
#
# With a third argument "orig-ok", a package whose Debian changes the mirror does not serve is built from
# its upstream archive alone (qrcodegen: Debian changes only its build files, which are not used here).
# A fourth names the install folder where one package gives two builds (default: the package's name).
build_library() {
  local package="$1" recipe_fn="$2" orig_ok="${3:-}" name="${4:-$1}" version prefix work src suite
  for suite in "" "-t bookworm"; do
    # shellcheck disable=SC2086
    version="$(source_version $suite "$package")"
    [[ -n $version ]] || continue
    prefix="$compiler_dir/$name-$version"
    if [[ -f $prefix/.complete ]]; then
      prefixes+=("$prefix")
      return
    fi
    work="$(mktemp -d "$compiler_dir/.work-$package-XXXXXX")"
    # shellcheck disable=SC2086
    if ! (cd "$work" && apt-get source -qq $suite "$package" >"$work/fetch.log" 2>&1); then
      local orig
      orig="$(find "$work" -maxdepth 1 -name '*.orig.tar.*' | head -n1)"
      if [[ $orig_ok != orig-ok || -z $orig ]] || ! tar -xf "$orig" -C "$work"; then
        rm -rf "$work"
        continue
      fi
    fi
    echo "windows-deps: building $package $version" >&2
    src="$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n1)"
    rm -rf "$prefix"
    if ! (cd "$src" && "$recipe_fn" "$prefix" >"$work/build.log" 2>&1); then
      tail -n 40 "$work/build.log" >&2
      echo "error: building $package $version for Windows failed" >&2
      exit 1
    fi
    touch "$prefix/.complete"
    rm -rf "$work"
    prefixes+=("$prefix")
    return
  done
  echo "error: the source package '$package' could not be fetched" \
    "(scripts/install-deps.sh windows adds the deb-src entry it needs)" >&2
  exit 1
}

cmake_install() {  # cmake_install PREFIX [options...]: configure, build and install the current source
  local prefix="$1"
  shift
  cmake_configure "$prefix" "$@"
  cmake --build _build -j "$jobs"
  cmake --install _build
}

cmake_configure() {  # cmake_configure PREFIX [options...]
  local prefix="$1"
  shift
  cmake -S . -B _build "${cmake_common[@]}" -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="$sysroot" "$@"
}

# Builds only the given targets of a configured source (the libraries the program links, not the
# encoders, tools and tests beside them), then copies their archives and the named headers into PREFIX.
# Usage: install_only PREFIX "TARGETS" "ARCHIVES" HEADER_FOLDER HEADERS...
install_only() {
  local prefix="$1" targets="$2" archives="$3" header_folder="$4"
  shift 4
  # shellcheck disable=SC2086
  cmake --build _build -j "$jobs" --target $targets
  mkdir -p "$prefix/lib" "$prefix/include/$header_folder"
  for a in $archives; do cp "_build/$a" "$prefix/lib/"; done
  cp "$@" "$prefix/include/$header_folder/"
}

recipe_re2() {
  # Debian's source leaves out the generated tables; they are made again from the system's Unicode data,
  # as Debian's own build does.
  perl re2/make_perl_groups.pl >re2/perl_groups.cc
  python3 re2/make_unicode_casefold.py >re2/unicode_casefold.cc
  python3 re2/make_unicode_groups.py >re2/unicode_groups.cc
  cmake_install "$1" -DRE2_BUILD_TESTING=OFF
}

recipe_brotli() {
  # Only the decoder runs in the program; the pages are compressed on the host.
  cmake_configure "$1" -DBROTLI_DISABLE_TESTS=ON -DBROTLI_BUNDLED_MODE=OFF
  install_only "$1" "brotlidec-static brotlicommon-static" "libbrotlidec-static.a libbrotlicommon-static.a" \
    brotli c/include/brotli/*.h
}

recipe_png() {
  cmake_configure "$1" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DZLIB_LIBRARY="$sysroot/lib/libz.a" -DZLIB_INCLUDE_DIR="$sysroot/include"
  install_only "$1" png_static "libpng16.a" . png.h pngconf.h _build/pnglibconf.h
}

recipe_jpeg() {
  # The SIMD parts need nasm; the plain C code does the same work.
  cmake_configure "$1" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF
  install_only "$1" jpeg-static "libjpeg.a" . jpeglib.h jmorecfg.h jerror.h _build/jconfig.h
}

recipe_webp() {
  # The decoder alone: the program reads WebP pictures and writes none.
  cmake_configure "$1" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  install_only "$1" webpdecoder "libwebpdecoder.a" webp src/webp/decode.h src/webp/types.h
}

recipe_webp_encoder() {
  # The whole library, encoder included, for the unit tests alone: they make their WebP samples with it.
  cmake_configure "$1" -DWEBP_BUILD_ANIM_UTILS=OFF -DWEBP_BUILD_CWEBP=OFF -DWEBP_BUILD_DWEBP=OFF \
    -DWEBP_BUILD_GIF2WEBP=OFF -DWEBP_BUILD_IMG2WEBP=OFF -DWEBP_BUILD_VWEBP=OFF -DWEBP_BUILD_WEBPINFO=OFF \
    -DWEBP_BUILD_WEBPMUX=OFF -DWEBP_BUILD_EXTRAS=OFF
  install_only "$1" webp "libwebp.a" webp src/webp/encode.h src/webp/types.h
}

recipe_curl() {
  # TLS through Schannel: the system's certificate store and its TLS versions. HTTP and HTTPS only.
  cmake_install "$1" -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF \
    -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_BROTLI=OFF \
    -DCURL_ZSTD=OFF -DCURL_ZLIB=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DHTTP_ONLY=ON \
    -DENABLE_MANUAL=OFF -DCURL_DISABLE_ALTSVC=ON
}

recipe_qrcodegen() {
  mkdir -p "$1/include" "$1/lib"
  $cxx -std=c++17 -O2 -DNDEBUG -c cpp/qrcodegen.cpp -o qrcodegen.o
  "$host-ar" rcs "$1/lib/libqrcodegencpp.a" qrcodegen.o
  cp cpp/qrcodegen.hpp "$1/include/"
}

build_library re2 recipe_re2
build_library brotli recipe_brotli
build_library libpng1.6 recipe_png
build_library libjpeg-turbo recipe_jpeg
build_library libwebp recipe_webp
build_library libwebp recipe_webp_encoder "" libwebp-encoder
build_library curl recipe_curl
build_library qr-code-generator recipe_qrcodegen orig-ok

(IFS=";"; echo "${prefixes[*]}")
