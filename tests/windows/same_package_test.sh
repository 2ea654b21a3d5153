#!/usr/bin/env bash
# Packs one small tree with a Linux dravimont-cli and with dravimont-cli.exe and compares the two
# packages byte for byte: updates.lst and every archive. The Linux program must be built without
# libdeflate, so that both compress with zlib; both read local times in UTC here. Nothing may
# differ then. The tree has Cyrillic folder and file names, nested and empty folders, an empty
# file and a file that takes several deflate blocks.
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
