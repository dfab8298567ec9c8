/*
 * The two legend images of the false-colour monitor, drawn by the legend-images
 * generator at build time and embedded as PNG bytes. The paths of the generated
 * files come from the build; their byte lengths from the generated sizes header,
 * which the C++ tables read too, so both must agree with what is embedded here.
 */

#include "legend_image_sizes.h"

    .macro embed_png symbol, file, size
    .section .rodata.\symbol, "a", @progbits
    .globl \symbol
    .hidden \symbol
    .type \symbol, @object
\symbol:
    .incbin "\file"
    .if (. - \symbol) - (\size)
    .error "an embedded legend image does not have the length given by its sizes header"
    .endif
    .size \symbol, . - \symbol
    .endm

    embed_png velmarin_falsecolor_gradient_png, VELMARIN_FALSECOLOR_GRADIENT_FILE, VELMARIN_FALSECOLOR_GRADIENT_PNG_SIZE
    embed_png velmarin_falsecolor_scale_png, VELMARIN_FALSECOLOR_SCALE_FILE, VELMARIN_FALSECOLOR_SCALE_PNG_SIZE

    /* No executable stack for the objects that link this file. */
    .section .note.GNU-stack, "", @progbits
