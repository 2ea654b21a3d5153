#!/usr/bin/env bash
# Packs one small tree with a Linux dravimont-cli and with dravimont-cli.exe and compares the two
# packages byte for byte: updates.lst and every archive. The Linux program must be built without
# libdeflate, so that both compress with zlib; both read local times in UTC here. Nothing may
# differ then. The tree has Cyrillic folder and file names, nested and empty folders, an empty
# file and a file that takes several deflate blocks.
# Then both sign the same build with the same minisign key at the same SOURCE_DATE_EPOCH: Ed25519
# is deterministic, so the lists, the .minisig files and the archives must again be the same, and
# minisign must accept what the Windows program signed. dravimont-cli.exe signs once more with the
# key under minisign's own password protection, the password in DRAVIMONT_KEY_PASSWORD.
# Usage: same_package_test.sh LINUX_CLI WINDOWS_CLI [COMMAND THAT RUNS A WINDOWS PROGRAM...]
set -euo pipefail
linux_cli=$1
windows_cli=$2
shift 2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clean=$work/clean
mkdir -p "$clean/Дані/Карти" "$clean/порожня" "$clean/sound/effects"
printf 'MZ the updater' > "$clean/Ostrivane.exe"
printf 'Ласкаво просимо\r\n' > "$clean/Прочитай.txt"
printf '[main]\r\nk=v\r\n' > "$clean/Дані/налаштування.ini"
: > "$clean/Дані/Карти/порожній.map"
for i in $(seq 1 4000); do echo "line $i of a file that compresses well, with words: alder birch cedar"; done \
  > "$clean/sound/effects/long.txt"
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(random.randbytes(300000))' \
  > "$clean/sound/noise.bin"
printf 'x' > "$clean/a.txt"

export TZ=UTC
mkdir "$work/linux" "$work/windows"
linux_out=$(cd "$work/linux" && "$linux_cli" ../clean)
windows_out=$(cd "$work/windows" && "$@" "$windows_cli" ../clean | tr -d '\r')
echo "Linux:   $linux_out"
echo "Windows: $windows_out"
[ "$linux_out" = "Done.7 files packed." ]
[ "$windows_out" = "$linux_out" ]

grep -q 'Дані\\Карти\\порожній.map' "$work/linux/Upload/updates.lst"
cmp "$work/linux/Upload/updates.lst" "$work/windows/Upload/updates.lst"
diff -r "$work/linux/Upload" "$work/windows/Upload"
echo "the packages are the same, byte for byte"

minisign -G -W -p "$work/operator.pub" -s "$work/operator.key" >/dev/null
cp "$work/operator.key" "$work/protected.key"
printf 'pass phrase\npass phrase\n' | minisign -C -s "$work/protected.key" >/dev/null 2>&1
export SOURCE_DATE_EPOCH=1700000000
mkdir "$work/linux-signed" "$work/windows-signed" "$work/windows-protected"
linux_out=$(cd "$work/linux-signed" &&
  "$linux_cli" ../clean --sign-key ../operator.key --valid-days 30)
windows_out=$(cd "$work/windows-signed" &&
  "$@" "$windows_cli" ../clean --sign-key ../operator.key --valid-days 30 | tr -d '\r')
protected_out=$(cd "$work/windows-protected" && DRAVIMONT_KEY_PASSWORD='pass phrase' \
  "$@" "$windows_cli" ../clean --sign-key ../protected.key --valid-days 30 | tr -d '\r')
echo "Linux, signed:              $linux_out"
echo "Windows, signed:            $windows_out"
echo "Windows, protected key:     $protected_out"
[ "$linux_out" = "Done.7 files packed." ]
[ "$windows_out" = "$linux_out" ]
[ "$protected_out" = "$linux_out" ]

for name in updates.lst.minisig Ostrivane.exe.zip.minisig; do
  [ -s "$work/windows-signed/Upload/$name" ]
done
grep -q '^\[release\]' "$work/windows-signed/Upload/updates.lst"
diff -r "$work/linux-signed/Upload" "$work/windows-signed/Upload"
diff -r "$work/linux-signed/Upload" "$work/windows-protected/Upload"
for name in updates.lst Ostrivane.exe.zip; do
  minisign -V -q -p "$work/operator.pub" -m "$work/windows-signed/Upload/$name"
done
echo "the signed packages are the same, byte for byte, and minisign accepts the Windows signatures"
