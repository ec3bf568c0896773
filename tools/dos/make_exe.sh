#!/usr/bin/env bash
# Links the DOS image, refuses instructions a 486 lacks and wraps the image
# in the loader: make_exe.sh OUT LINKER_SCRIPT LOADER OBJECT...
set -euo pipefail
here=$(dirname "$0")
out=$1 script=$2 loader=$3
shift 3
ld=${LD:-ld} objcopy=${OBJCOPY:-objcopy} objdump=${OBJDUMP:-objdump} nm=${NM:-nm} nasm=${NASM:-nasm}
work=$out.parts
mkdir -p "$work"
"$ld" -m elf_i386 -nostdlib --gc-sections --no-warn-rwx-segments -T "$script" -o "$work/image.elf" "$@"
"$here/check_486.sh" "$objdump" "$work/image.elf"
"$objcopy" -O binary "$work/image.elf" "$work/image.bin"
end=$("$nm" "$work/image.elf" | awk '$3 == "__image_end" { print $1 }')
"$nasm" -f bin -DIMAGE_BIN="'$work/image.bin'" -DIMAGE_END=0x"$end" -o "$out" "$loader"
