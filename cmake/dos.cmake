# The DOS image: the host g++ as a freestanding 32-bit compiler for a 486
# with a co-processor; ld, objcopy and nasm make MIRELDAN.EXE of it.
set(MIRELDAN_DOS_FLAGS
  -m32 -march=i486 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic -fno-pie -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-threadsafe-statics -fno-use-cxa-atexit -fno-builtin
  -fcf-protection=none -ffunction-sections -fdata-sections)

find_program(MIRELDAN_NASM nasm REQUIRED)
find_program(MIRELDAN_LD ld REQUIRED)
find_program(MIRELDAN_OBJCOPY objcopy REQUIRED)
find_program(MIRELDAN_OBJDUMP objdump REQUIRED)
find_program(MIRELDAN_NM nm REQUIRED)
