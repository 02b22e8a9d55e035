#!/bin/sh
# Installs what the build needs from Debian packages; does nothing when all
# of it is there.  apt-get update runs only when something is missing.
set -eu

packages="cmake g++ make libfst-dev libfst-tools libpoco-dev flex bison libgtest-dev nodejs clang libclang-rt-14-dev"
missing=""
for p in $packages; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  echo "setup: installing$missing"
  if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi

# The Node.js module is built against the headers of the nodejs package.
node_headers=""
for d in /usr/include/node /usr/local/include/node; do
  if [ -f "$d/node.h" ] && [ -f "$d/node_version.h" ]; then node_headers="$d"; break; fi
done
if [ -z "$node_headers" ]; then
  echo "setup: the nodejs package's headers (include/node/node.h) were not found" >&2
  exit 1
fi
