#!/usr/bin/env bash
# Makes a throwaway CA and two certificates it signs, one for a service and one for a client, to
# try ztchipsrvsat over TCP with mutual TLS. The CA key stays in DIR: anyone who has it can make
# certificates that the service accepts, so keep DIR private and use these for trying only.
#
#   scripts/make-certificates.sh DIR [HOST...]
#
# HOSTs are the service's addresses or names that clients connect to (default: 127.0.0.1 ::1
# localhost). Writes DIR/ca.crt, DIR/service.{crt,key}, DIR/client.{crt,key} (and DIR/ca.key),
# valid for 30 days, and prints each certificate's SHA-256 fingerprint.
set -euo pipefail

if [ $# -lt 1 ] || [ "${1:-}" = "--help" ]; then
  echo "usage: $0 DIR [HOST...]" >&2
  exit 2
fi
dir=$1
shift
hosts=("$@")
[ ${#hosts[@]} -eq 0 ] && hosts=(127.0.0.1 ::1 localhost)
command -v openssl >/dev/null || { echo "$0: openssl is not installed" >&2; exit 1; }
if [ -e "$dir/ca.key" ]; then
  echo "$0: $dir already holds a CA; remove it or choose another directory" >&2
  exit 1
fi

alt=""
for h in "${hosts[@]}"; do
  if [[ $h =~ ^[0-9.]+$ || $h == *:* ]]; then alt+="${alt:+,}IP:$h"; else alt+="${alt:+,}DNS:$h"; fi
done

umask 077
mkdir -p "$dir"
work=$(mktemp -d "${TMPDIR:-/tmp}/ztchip-certs.XXXXXX")
trap 'rm -rf "$work"' EXIT
key=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)

openssl req -x509 "${key[@]}" -keyout "$dir/ca.key" -out "$dir/ca.crt" -days 30 \
  -subj "/CN=ztchipsrvsat throwaway CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null

issue() {  # NAME SUBJECT-ALT-NAMES USAGE
  printf 'basicConstraints=CA:FALSE\nsubjectAltName=%s\nextendedKeyUsage=%s\n' "$2" "$3" \
    >"$work/$1.ext"
  openssl req "${key[@]}" -keyout "$dir/$1.key" -out "$work/$1.csr" -subj "/CN=$1" 2>/dev/null
  openssl x509 -req -in "$work/$1.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" \
    -set_serial "0x$(openssl rand -hex 16)" -days 30 -extfile "$work/$1.ext" \
    -out "$dir/$1.crt" 2>/dev/null
}
issue service "$alt" serverAuth
issue client "DNS:client" clientAuth
chmod 644 "$dir/ca.crt" "$dir/service.crt" "$dir/client.crt"

for c in ca service client; do
  printf '%-8s %s\n' "$c" "$(openssl x509 -in "$dir/$c.crt" -noout -fingerprint -sha256 |
    sed 's/.*=//; s/://g' | tr 'A-F' 'a-f')"
done
