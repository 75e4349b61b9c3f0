#!/usr/bin/env bash
# Builds the library, the sample host libraries and the sample host, starts a loopback sample
# bank, and runs one whole request through the eight exported functions against it: Init,
# Login, Request, FreeBuffer, Logout, Release. Prints the answer and the deciphered log.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

build=build-sample
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNORVABANK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target norvabank samplehost samplebank nblogread \
  sample_sc sample_qvcom sample_qvcrypt

work=$(mktemp -d)
bank_pid=""
cleanup() {
  [ -n "$bank_pid" ] && kill "$bank_pid" 2>/dev/null && wait "$bank_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

hostlibs="$PWD/$build/hostlibs"
"$build/examples/host/samplebank/samplebank" "$work/port" &
bank_pid=$!
for _ in $(seq 1 50); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")
echo "sample bank listening on 127.0.0.1:$port"

# What the host's service library would hold: where its other libraries are, the log root, and
# the sample's settings (the message fields its log masks).
cat > "$work/sc.conf" <<CONF
BaseInfo.AppName=samplehost
ExtInfo.logPath=$work/logs/
Module.Application.QVCom=$hostlibs/QVCom.so
Module.Application.QVCrypt=$hostlibs/QVCrypt.so
CONF
cat examples/host/sc/sample-sc.conf >> "$work/sc.conf"
export NORVABANK_SAMPLE_SC_CONFIG="$work/sc.conf"
# A key for this run only, always eight digits; an operator keeps the real one secret.
NORVABANK_LOG_KEY=$(printf '%08d' $(( $(od -An -N4 -tu4 /dev/urandom) % 100000000 )))
export NORVABANK_LOG_KEY

# A bank code without an adapter of its own is served by the base adapter over HTTP.
printf 'BNKTYP=SMP ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=%s ;CMDSTR=/bank ;CTNTYP=text/xml ;HTTPOT=30' \
  "$port" > "$work/init.txt"
# Login checks that the bank's front end answers (a TCP connect to SERVIP:SENDPT).
printf 'BNKTYP=SMP ;SERVIP=127.0.0.1 ;SENDPT=%s ;LGNCHK=true' "$port" > "$work/login.txt"

rc=0
"$build/examples/host/samplehost/samplehost" --library "$PWD/$build/library/libnorvabank.so" \
  --service "$hostlibs/sc.so" --init "$work/init.txt" --login "$work/login.txt" || rc=$?

echo "--- log of this run (deciphered) ---"
for day in "$work"/logs/*/*/; do
  "$build/tools/nblogread" "$hostlibs/QVCrypt.so" "$day" | iconv -f GBK -t UTF-8 -c
done
exit $rc
