/*
 * The eight built-in stream tables, made by the stream-tables generator at build
 * time and embedded here as one read-only block in table order. The path of the
 * generated file comes from the build (VELMARIN_STREAM_TABLES_FILE).
 */

#define VELMARIN_STREAM_TABLE_BYTES (16 + 65 * 65 * 65 * 4 * 4)

    .section .rodata.velmarin_stream_tables, "a", @progbits
    .balign 64
    .globl velmarin_stream_tables
    .hidden velmarin_stream_tables
    .type velmarin_stream_tables, @object
velmarin_stream_tables:
    .incbin VELMARIN_STREAM_TABLES_FILE
    .if (. - velmarin_stream_tables) - 8 * VELMARIN_STREAM_TABLE_BYTES
    .error "the generated stream tables do not have the embedded layout"
    .endif
    .size velmarin_stream_tables, . - velmarin_stream_tables

    /* No executable stack for the objects that link this file. */
    .section .note.GNU-stack, "", @progbits
