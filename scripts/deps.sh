# Debian packages that the build, the tests and the demo need. Sourced by test.sh and run.sh.
CB_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libpugixml-dev libcurl4-openssl-dev libcpp-httplib-dev
  unixodbc unixodbc-dev libsqliteodbc odbc-postgresql postgresql tdsodbc sqlite3 libsqlite3-dev
  qt6-base-dev libdbus-1-dev dbus dbus-daemon libglib2.0-bin python3-gi fonts-wqy-microhei
  libxml2-dev mono-mcs mono-runtime libmono-system-data4.0-cil libmono-system-xml4.0-cil
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686
  binutils-mingw-w64-x86-64 mingw-w64-tools wine wine64 wine64-tools libwine-dev
  qt6-translations-l10n libxcb1-dev locales xvfb xauth openbox trayer x11-utils imagemagick xdotool
)

cb_install_deps() {
  local missing=()
  local p
  for p in "${CB_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
