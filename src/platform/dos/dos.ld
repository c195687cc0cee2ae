/* SPDX-FileCopyrightText: 2026 the 151TO300 authors */
/* SPDX-License-Identifier: MIT */
/* 151TO300.EXE: an MZ header of two paragraphs, then one segment image.
 *
 * DOS loads the image at PSP + 10h. The header's CS and SS of FFF0h are
 * relative to that, so the program starts at PSP:0100 with the PSP at
 * offset 0 of its one segment, as a .COM program would. Code, constants
 * and data come from the file; the zeroed data and the stack follow, and
 * the header asks DOS for exactly the memory up to the end of the segment,
 * so DOS refuses to start the program rather than give it less.
 */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(vantorel_entry)

/* Bytes kept free for the stack, below the top of the segment. */
__stack_reserve = 0x1000;
__stack_top = 0xFFFC;

SECTIONS
{
    .header 0 : AT(0)
    {
        SHORT(0x5A4D)                             /* "MZ" */
        SHORT(__file_size % 512)                  /* bytes in the last page */
        SHORT((__file_size + 511) / 512)          /* pages of 512 bytes */
        SHORT(0)                                  /* relocations */
        SHORT(2)                                  /* header paragraphs */
        SHORT(__extra_paragraphs)                 /* memory after the image, least */
        SHORT(__extra_paragraphs)                 /* and most */
        SHORT(0xFFF0)                             /* SS: the PSP's segment */
        SHORT(__stack_top)                        /* SP */
        SHORT(0)                                  /* checksum, unused */
        SHORT(vantorel_entry)                     /* IP */
        SHORT(0xFFF0)                             /* CS: the PSP's segment */
        SHORT(0x1C)                               /* relocation table */
        SHORT(0)                                  /* overlay */
        LONG(0)                                   /* up to 32 bytes */
    }

    /* Everything the file holds, in one piece right behind the header;
     * the link leaves out what nothing reaches (--gc-sections), such as
     * the commit plans of the systems that replace names. */
    .image 0x100 : AT(0x20)
    {
        KEEP(*(.text.start))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
    }
    __image_end = .;

    .bss (NOLOAD) : ALIGN(4)
    {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    }

    /* The program has no constructors to run; a table of them would be
     * ignored, so it must stay empty. */
    .init_array (NOLOAD) : { *(.init_array .init_array.* .ctors .ctors.*) }

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.fini_array*) *(.dtors*) }
}

__file_size = 0x20 + (__image_end - 0x100);
__extra_paragraphs = 0xFF0 - (__image_end - 0x100 + 15) / 16;

ASSERT(vantorel_entry == 0x100, "the entry must be the first byte of the image")
ASSERT(SIZEOF(.init_array) == 0, "static constructors are not supported")
ASSERT(__bss_end + __stack_reserve <= __stack_top,
       "151TO300.EXE does not fit in one 64 KiB segment with its stack")
