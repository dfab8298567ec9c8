/*
 * The built-in gate frames, perforation strips and damage sprites, drawn by the
 * film-images generator at build time: one blob per distinct image set, its PNG
 * files one after the other. The generated include names each blob's file and
 * length; the generated table (film_image_table.h) says where each image lies.
 */

    .macro embed_blob symbol, file, size
    .section .rodata.\symbol, "a", @progbits
    .globl \symbol
    .hidden \symbol
    .type \symbol, @object
\symbol:
    .incbin "\file"
    .if (. - \symbol) - (\size)
    .error "an embedded image blob does not have the length the generator wrote down"
    .endif
    .size \symbol, . - \symbol
    .endm

#include "film_image_blobs.inc"

    /* No executable stack for the objects that link this file. */
    .section .note.GNU-stack, "", @progbits
